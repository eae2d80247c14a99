/*
 * Loads shared objects at run time: modules by a path derived from the executable's place, system
 * libraries by bare file name, which leaves the search to the loader.
 */
#include "platform/module.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace platform {

void* load_module_entry(const std::filesystem::path& relative, const char* symbol) {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string path = (exe.parent_path().parent_path() / relative).string();
    // RTLD_NOW resolves the module's undefined symbols here, so a missing one throws now instead
    // of failing at a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw std::runtime_error(dlerror());
    void* entry = dlsym(handle, symbol);
    if (!entry)
        throw std::runtime_error(path + " has no entry");
    return entry;
}

std::string library_file_name(const char* name, int major_version) {
    return "lib" + std::string(name) + ".so." + std::to_string(major_version);
}

void* open_library(const char* file_name) {
    return dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
}

void* library_symbol(void* library, const char* name) {
    return dlsym(library, name);
}

}  // namespace platform
