#include "imaging/row_reader.hpp"

#include <algorithm>

namespace imaging::detail {
namespace {

// Tall enough that per-request overhead vanishes, short enough that the
// strip stays in cache.
constexpr int STRIP_ROWS = 32;

}  // namespace

bool read_rows(VipsImage* image, const std::function<void(const std::uint8_t*)>& on_row) {
    const GObjectPtr<VipsRegion> region(vips_region_new(image));
    if (!region) {
        return false;
    }
    for (int top = 0; top < image->Ysize; top += STRIP_ROWS) {
        VipsRect strip{0, top, image->Xsize, std::min(STRIP_ROWS, image->Ysize - top)};
        if (vips_region_prepare(region.get(), &strip) != 0) {
            return false;
        }
        for (int y = strip.top; y < strip.top + strip.height; ++y) {
            on_row(reinterpret_cast<const std::uint8_t*>(VIPS_REGION_ADDR(region.get(), 0, y)));
        }
    }
    return true;
}

}  // namespace imaging::detail
