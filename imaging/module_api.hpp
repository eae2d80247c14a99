// The entry of the imaging module that the reader loads at run time (see
// loaded_imaging.cpp): the library's functions, looked up by one C name.
#pragma once

#include <string_view>

#include "imaging/thumbnail.hpp"

namespace imaging::detail {

struct ModuleApi {
    void (*init)();
    Rgba (*make_thumbnail)(std::string_view bytes, int width, int height);
};

}  // namespace imaging::detail

// The one symbol the module exports.
extern "C" const imaging::detail::ModuleApi* nr_imaging_module_api();
