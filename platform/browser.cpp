#include "platform/browser.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

namespace platform {
namespace {

// xdg-open has no tab/window choice; the browser decides.
void spawn_xdg_open(const std::string& url, BrowserTarget /*target*/) {
    char program[] = "xdg-open";
    std::string arg = url;
    char* argv[] = {program, arg.data(), nullptr};
    // Double fork: the browser's process is reparented to init, so the
    // reader never waits for it and leaves no zombie behind.
    pid_t child = ::fork();
    if (child < 0)
        return;
    if (child == 0) {
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execvp(program, argv);
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

BrowserLauncher& launcher() {
    static BrowserLauncher current = spawn_xdg_open;
    return current;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

bool is_web_address(const std::string& url) {
    std::string_view rest;
    if (starts_with_nocase(url, "https://")) {
        rest = std::string_view(url).substr(8);
    } else if (starts_with_nocase(url, "http://")) {
        rest = std::string_view(url).substr(7);
    } else {
        return false;
    }
    // A host is required, and no control characters or blanks anywhere.
    if (rest.empty() || rest.front() == '/')
        return false;
    return std::none_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

std::optional<std::string> browser_address(std::string_view url) {
    // As a browser reads a link: blanks and control characters around it
    // dropped, tabs and line breaks inside it too.
    const auto outer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!url.empty() && outer(url.front()))
        url.remove_prefix(1);
    while (!url.empty() && outer(url.back()))
        url.remove_suffix(1);
    std::string address;
    for (char c : url) {
        if (c != '\t' && c != '\n' && c != '\r')
            address += c;
    }
    const bool mail = starts_with_nocase(address, "mailto:");
    // A blank after the host (or in a mail address) is encoded; one in the
    // host names no host.
    std::size_t host_end = 0;
    if (!mail) {
        const std::size_t scheme_end = address.find("://");
        if (scheme_end == std::string::npos)
            return std::nullopt;
        host_end = std::min(address.find_first_of("/?#", scheme_end + 3), address.size());
    }
    std::string encoded;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (address[i] == ' ' && i >= host_end) {
            encoded += "%20";
        } else {
            encoded += address[i];
        }
    }
    if (mail) {
        const bool clean = std::none_of(encoded.begin(), encoded.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
        });
        if (encoded.size() > 7 && clean)
            return encoded;
        return std::nullopt;
    }
    if (!is_web_address(encoded))
        return std::nullopt;
    return encoded;
}

bool open_browser(const std::string& url, BrowserTarget target) {
    const auto address = browser_address(url);
    if (!address)
        return false;
    launcher()(*address, target);
    return true;
}

BrowserLauncher set_browser_launcher(BrowserLauncher next) {
    return std::exchange(launcher(), std::move(next));
}

}  // namespace platform
