/*
 * Names the operating system: fixed at compile time on Windows, elsewhere taken from uname, empty
 * if that fails.
 */
#include "platform/os_name.hpp"

#ifdef _WIN32
namespace platform {
std::string os_name() {
    return "Windows";
}
}  // namespace platform
#else
#include <sys/utsname.h>

namespace platform {

std::string os_name() {
    utsname info{};
    if (uname(&info) != 0)
        return {};
    return info.sysname;
}

}  // namespace platform
#endif
