// Owners for libvips objects, so no call site releases one by hand.
#pragma once

#include <vips/vips.h>

#include <memory>

namespace imaging::detail {

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

// VipsBlob and the other VipsArea types are reference-counted, not GObjects.
struct AreaUnref {
    void operator()(void* area) const noexcept { vips_area_unref(static_cast<VipsArea*>(area)); }
};

template <typename Object>
using GObjectPtr = std::unique_ptr<Object, GObjectUnref>;
using VipsImagePtr = GObjectPtr<VipsImage>;
template <typename Area>
using VipsAreaPtr = std::unique_ptr<Area, AreaUnref>;

inline VipsImagePtr add_ref(VipsImage* image) {
    return VipsImagePtr(VIPS_IMAGE(g_object_ref(image)));
}

// Runs a libvips call that returns an image through an out-parameter.
// Returns null when the call fails; the out-image is owned either way.
template <typename Call>
VipsImagePtr vips_out(Call&& call) {
    VipsImage* out = nullptr;
    const int rc = call(&out);
    VipsImagePtr owned(out);
    if (rc != 0) {
        owned.reset();
    }
    return owned;
}

}  // namespace imaging::detail
