#include "platform/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/c_file.hpp"
#include "text/text_helpers.hpp"

namespace platform {
namespace {

std::string describe(const std::filesystem::path& path, const std::string& reason) {
    return path.string() + ": " + reason;
}

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

bool starts_with_byte_order_mark(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char head[3] = {};
    in.read(head, sizeof head);
    return in.gcount() == 3 && std::string_view(head, 3) == BYTE_ORDER_MARK;
}

#ifdef _WIN32
constexpr std::string_view LINE_BREAK = "\r\n";
#else
constexpr std::string_view LINE_BREAK = "\n";
#endif

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

void write_all(int fd, const std::string& data, const std::filesystem::path& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(describe(path, std::strerror(errno)));
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string with_platform_line_breaks(const std::string& text) {
    std::string data;
    data.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            data += LINE_BREAK;
        } else {
            data += c;
        }
    }
    return data;
}

void rewrite_in_place(const std::filesystem::path& target, const std::string& data) {
    Fd out;
    out.fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out.fd < 0)
        throw FileError(describe(target, std::strerror(errno)));
    write_all(out.fd, data, target);
    if (::fsync(out.fd) != 0 || ::close(std::exchange(out.fd, -1)) != 0)
        throw FileError(describe(target, std::strerror(errno)));
}

}  // namespace

bool is_writable_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0 &&
           ::access(path.c_str(), W_OK) == 0;
}

bool is_regular_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::string read_file_bytes(const std::filesystem::path& path) {
    UniqueFile file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw FileError(describe(path, std::strerror(errno)));
    // A regular file is read straight into a string of its size; one byte
    // more shows whether it grew meanwhile.
    std::string bytes;
    struct stat st {};
    if (::fstat(::fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    }
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        bytes.append(buffer, count);
    // Reading a directory fails here (EISDIR), not at fopen.
    if (std::ferror(file.get()))
        throw FileError(describe(path, std::strerror(errno)));
    return bytes;
}

std::string read_text_file(const std::filesystem::path& path) {
    const std::string raw = read_file_bytes(path);
    if (!txt::is_valid_utf8(raw))
        throw FileError(describe(path, "not valid UTF-8 text"));

    std::string text;
    text.reserve(raw.size());
    const std::size_t start = raw.starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
    for (std::size_t i = start; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            text += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else {
            text += raw[i];
        }
    }
    return text;
}

void write_text_file_atomic(const std::filesystem::path& path, const std::string& text) {
    std::error_code ec;
    // Write beside the real target so that a symbolic link stays a link.
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec)
        throw FileError(describe(path, ec.message()));

    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
        throw FileError(describe(target, std::strerror(errno)));
    // Renaming over a file we may not write would bypass its permissions;
    // a file without any write bit counts as read-only even for root.
    if ((st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
        throw FileError(describe(target, "file is read-only"));
    }

    std::string data;
    data.reserve(text.size() + BYTE_ORDER_MARK.size());
    if (starts_with_byte_order_mark(target))
        data += BYTE_ORDER_MARK;
    data += with_platform_line_breaks(text);

    std::string temp =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    Fd out;
    out.fd = ::mkstemp(temp.data());
    if (out.fd < 0) {
        // A writable file in a folder we may not write: rewritten in place,
        // which keeps its inode, owner and links but is not atomic.
        if (errno == EACCES || errno == EPERM) {
            rewrite_in_place(target, data);
            return;
        }
        throw FileError(describe(target, std::strerror(errno)));
    }
    try {
        write_all(out.fd, data, target);
        if (::fchmod(out.fd, st.st_mode & 07777) != 0 || ::fsync(out.fd) != 0) {
            throw FileError(describe(target, std::strerror(errno)));
        }
        if (::close(std::exchange(out.fd, -1)) != 0) {
            throw FileError(describe(target, std::strerror(errno)));
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            throw FileError(describe(target, std::strerror(errno)));
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

void create_text_file(const std::filesystem::path& path, const std::string& text,
                      std::filesystem::perms mode) {
    // Missing folders are made private, as configuration folders should be.
    std::filesystem::path folder;
    for (const auto& part : path.parent_path()) {
        folder /= part;
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw FileError(describe(folder, std::strerror(errno)));
    }
    const auto bits = static_cast<mode_t>(mode) & 07777;
    Fd out;
    out.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
    if (out.fd < 0)
        throw FileError(describe(path, std::strerror(errno)));
    try {
        write_all(out.fd, with_platform_line_breaks(text), path);
        // The mode as given, whatever the umask.
        if (::fchmod(out.fd, bits) != 0 || ::fsync(out.fd) != 0)
            throw FileError(describe(path, std::strerror(errno)));
        if (::close(std::exchange(out.fd, -1)) != 0)
            throw FileError(describe(path, std::strerror(errno)));
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
}

}  // namespace platform
