#pragma once

#include <string>

namespace platform {

// The operating system's name as the platform reports it: "Linux", "Darwin", "Windows"...
std::string os_name();

}  // namespace platform
