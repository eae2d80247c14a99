#include "platform/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <type_traits>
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

// Owns one descriptor. Move-only: a copy would close it twice.
class Fd {
  public:
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }

    int get() const noexcept { return fd_; }
    bool is_open() const noexcept { return fd_ >= 0; }
    // Closes now; a failed close can mean the data never reached the disk.
    bool close() noexcept { return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0; }

  private:
    int fd_;
};
static_assert(!std::is_copy_constructible_v<Fd> && !std::is_copy_assignable_v<Fd>);
static_assert(std::is_nothrow_move_constructible_v<Fd> && std::is_nothrow_move_assignable_v<Fd>);

// The file `path` names, its symbolic links followed as the system follows
// them, and kept relative where they are: unlike canonical(), this needs no
// search permission on the folders above the working folder, so Save works
// wherever the read did. A relative link counts from the link's own folder,
// joined without lexical clean-up ("a/../b" must pass through a's target).
std::filesystem::path real_target(const std::filesystem::path& path) {
    constexpr int MAX_LINKS = 40;  // as the kernel allows before ELOOP
    std::filesystem::path target = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0)
            throw FileError(describe(target, std::strerror(errno)));
        if (!S_ISLNK(st.st_mode))
            return target;
        if (links == MAX_LINKS)
            throw FileError(describe(path, std::strerror(ELOOP)));
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec)
            throw FileError(describe(target, ec.message()));
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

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
    Fd out(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!out.is_open())
        throw FileError(describe(target, std::strerror(errno)));
    write_all(out.get(), data, target);
    if (::fsync(out.get()) != 0 || !out.close())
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
    // Write beside the real target so that a symbolic link stays a link.
    const std::filesystem::path target = real_target(path);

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
    Fd out(::mkstemp(temp.data()));
    if (!out.is_open()) {
        // A writable file in a folder we may not write: rewritten in place,
        // which keeps its inode, owner and links but is not atomic.
        if (errno == EACCES || errno == EPERM) {
            rewrite_in_place(target, data);
            return;
        }
        throw FileError(describe(target, std::strerror(errno)));
    }
    try {
        write_all(out.get(), data, target);
        if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::fsync(out.get()) != 0) {
            throw FileError(describe(target, std::strerror(errno)));
        }
        if (!out.close()) {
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
    Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits));
    if (!out.is_open())
        throw FileError(describe(path, std::strerror(errno)));
    try {
        write_all(out.get(), with_platform_line_breaks(text), path);
        // The mode as given, whatever the umask.
        if (::fchmod(out.get(), bits) != 0 || ::fsync(out.get()) != 0)
            throw FileError(describe(path, std::strerror(errno)));
        if (!out.close())
            throw FileError(describe(path, std::strerror(errno)));
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
}

}  // namespace platform
