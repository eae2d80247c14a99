// Runs a piece of a test as an ordinary user, for what root may always do
// (write a 0644 file it does not own, make files in a 0555 folder).
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

namespace test_support {

// The user that stands in for an ordinary one when the tests run as root.
inline const passwd* stand_in_user() {
    return ::getpwnam("nobody");
}

// Runs `task` as an ordinary user and returns what it returns ("" for
// success, else what went wrong): in this process when the tests do not run
// as root; as the stand-in user in a child process when they do. None when
// running as root without such a user. Files the task must reach need to be
// open to that user.
inline std::optional<std::string> as_ordinary_user(const std::function<std::string()>& task) {
    if (::geteuid() != 0)
        return task();
    const passwd* user = stand_in_user();
    if (user == nullptr)
        return std::nullopt;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        std::string result = "cannot become " + std::string(user->pw_name);
        if (::setgroups(0, nullptr) == 0 && ::setgid(user->pw_gid) == 0 &&
            ::setuid(user->pw_uid) == 0) {
            result = task();
        }
        for (std::size_t done = 0; done < result.size();) {
            const ssize_t n = ::write(pipe_fds[1], result.data() + done, result.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string result;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        result.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

}  // namespace test_support
