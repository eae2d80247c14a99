// Parts of the program that bring many shared libraries live in modules of
// their own, loaded when first needed, so the window does not wait for them.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Loads the module at <prefix>/`relative`, where the executable is
// <prefix>/bin/<name> (the build tree has the same layout), and returns its
// entry `symbol`. The module is never unloaded: its code may run until the
// process ends. Throws std::runtime_error with the loader's reason.
void* load_module_entry(const std::filesystem::path& relative, const char* symbol);

// The table of functions that a module's entry `symbol` returns: every
// module's entry takes no arguments and returns its table.
template <typename Api>
const Api* load_module_api(const std::filesystem::path& relative, const char* symbol) {
    using Entry = const Api* (*)();
    return reinterpret_cast<Entry>(load_module_entry(relative, symbol))();
}

// A library of the system, found where the system's loader looks, by the
// name its package gives it: library_file_name("heif", 1) is libheif.so.1.
std::string library_file_name(const char* name, int major_version);

// Loads it, or returns null when it is not installed. Never unloaded.
void* open_library(const char* file_name);

// One of its functions, or null.
void* library_symbol(void* library, const char* name);

}  // namespace platform
