// The imaging library as a module of its own, linked to the codec libraries,
// for the reader to load on a background thread.
#include "imaging/module_api.hpp"

extern "C" __attribute__((visibility("default"))) const imaging::detail::ModuleApi*
nr_imaging_module_api() {
    static constexpr imaging::detail::ModuleApi api{imaging::init, imaging::make_thumbnail};
    return &api;
}
