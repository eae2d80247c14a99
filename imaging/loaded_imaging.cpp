// The reader's imaging functions. libvips brings about a hundred shared
// libraries; mapping and relocating them before main took longer than Tk
// needs for a window. So the reader is not linked to it: the imaging module
// (imaging/module_entry.cpp) is loaded with dlopen on first use, normally by
// init_in_background once the window is on screen.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "imaging/module_api.hpp"
#include "imaging/thumbnail.hpp"
#include "platform/module.hpp"

namespace imaging {
namespace {

std::atomic<const detail::ModuleApi*> module{nullptr};

}  // namespace

void init() {
    static std::once_flag once;
    std::call_once(once, [] {
        const detail::ModuleApi* api = nullptr;
        try {
            // Workers may hold its code until the process ends.
            api = platform::load_module_api<detail::ModuleApi>(NR_IMAGING_MODULE,
                                                               "nr_imaging_module_api");
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(std::string("imaging: ") + e.what());
        }
        api->init();
        module.store(api);
    });
}

void keep_unused_modules_out() {
    // libvips takes VIPSHOME as its install prefix and loads every module under
    // <prefix>/<libdir>/vips-modules-<version>. Our own library directory has
    // none.
    std::error_code ec;
    const auto prefix =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
    const auto own = prefix / std::filesystem::path(NR_IMAGING_MODULE).parent_path().parent_path();
    ::setenv("VIPSHOME", own.c_str(), 1);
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
