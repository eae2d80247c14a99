// The reader's imaging functions. libvips brings about a hundred shared
// libraries; mapping and relocating them before main took longer than Tk
// needs for a window. So the reader is not linked to it: the imaging module
// (imaging/module_entry.cpp) is loaded with dlopen on first use, normally by
// init_in_background as the program starts.
#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "imaging/module_api.hpp"
#include "imaging/thumbnail.hpp"

namespace imaging {
namespace {

std::atomic<const detail::ModuleApi*> module{nullptr};

// <prefix>/bin/news_reader loads <prefix>/NR_IMAGING_MODULE; the build tree
// has the same layout.
std::filesystem::path module_path() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return exe.parent_path().parent_path() / NR_IMAGING_MODULE;
}

}  // namespace

void init() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string path = module_path().string();
        // Never unloaded: workers may hold its code until the process ends.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error(std::string("imaging: ") + dlerror());
        using Entry = const detail::ModuleApi* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(handle, "nr_imaging_module_api"));
        if (!entry)
            throw std::runtime_error("imaging: " + path + " has no entry");
        const detail::ModuleApi* api = entry();
        api->init();
        module.store(api);
    });
}

void init_in_background() {
    std::thread([] {
        try {
            init();
        } catch (const std::exception&) {
            // The first decode tries again and reports the failure.
        }
        thread_shutdown();
    }).detach();
}

void thread_shutdown() {
    if (const detail::ModuleApi* api = module.load())
        api->thread_shutdown();
}

Rgba make_thumbnail(std::string_view bytes, int width, int height) {
    init();
    return module.load()->make_thumbnail(bytes, width, height);
}

}  // namespace imaging
