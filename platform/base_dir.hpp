#pragma once

#include <filesystem>

namespace platform {

// The directory the program's data lives in: the resource directory when
// the program runs from its installed (packaged) form, otherwise the empty
// path, which stands for the current working directory.
//
// Packaged means: the executable lies in <prefix>/bin and the resource
// directory <prefix>/share/news_reader exists (installation creates it).
std::filesystem::path base_dir();

// The resource directory that belongs to an executable at `exe`, whether or
// not it exists.
std::filesystem::path resource_dir_for(const std::filesystem::path& exe);

}  // namespace platform
