// The reader's imaging functions. The codec libraries and theirs (libtiff
// alone brings five compressors) need not be mapped and relocated before the
// window: the imaging module (imaging/module_entry.cpp) is loaded on first
// use, normally by init_in_background once the window is on screen.
#include <atomic>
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

void init_in_background() {
    std::thread([] {
        try {
            init();
        } catch (const std::exception&) {
            // The first decode tries again and reports the failure.
        }
    }).detach();
}

Rgba make_thumbnail(std::string_view bytes, int width, int height) {
    init();
    return module.load()->make_thumbnail(bytes, width, height);
}

}  // namespace imaging
