#include "imaging/source.hpp"

#include "imaging/decode_error.hpp"

#include <array>
#include <string>

namespace imaging::detail {
namespace {

// A 16-bit RGBA pixel. More (float TIFFs, many extra channels) would only
// multiply what one decode can hold in memory.
constexpr std::size_t MAX_BYTES_PER_PIXEL = 8;

struct AllowedLoader {
    std::string_view class_name;
    bool shrinks_on_load;  // takes the "shrink" option (JPEG DCT scaling)
};

// Raster loaders built on dedicated codecs. Everything else (SVG, PDF,
// ImageMagick, ...) drags in a large parser for no benefit to a thumbnail.
constexpr std::array ALLOWED_LOADERS{
    AllowedLoader{"VipsForeignLoadJpegBuffer", true},
    AllowedLoader{"VipsForeignLoadPngBuffer", false},
    AllowedLoader{"VipsForeignLoadNsgifBuffer", false},
    AllowedLoader{"VipsForeignLoadWebpBuffer", false},
    AllowedLoader{"VipsForeignLoadTiffBuffer", false},
    AllowedLoader{"VipsForeignLoadHeifBuffer", false},
};

const char* nickname_of(const char* class_name) {
    const char* nickname = vips_nickname_find(g_type_from_name(class_name));
    return nickname ? nickname : class_name;
}

// Calls the loader itself rather than new_from_buffer, which would sniff again
// and could in principle pick another loader than the one checked here.
VipsImagePtr load(const char* loader, VipsBlob* blob, int shrink) {
    return vips_out([&](VipsImage** out) {
        if (shrink > 1) {
            return vips_call(loader, blob, out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                             VIPS_FAIL_ON_ERROR, "shrink", shrink, nullptr);
        }
        return vips_call(loader, blob, out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                         VIPS_FAIL_ON_ERROR, nullptr);
    });
}

// libjpeg can decode straight to 1/2, 1/4 or 1/8 scale. Keeping at least twice
// the target on each axis leaves the Lanczos pass enough detail to stay close
// to a full-resolution result.
int jpeg_shrink(int image_width, int image_height, int width, int height) {
    for (const int shrink : {8, 4, 2}) {
        if (image_width / shrink >= 2 * width && image_height / shrink >= 2 * height) {
            return shrink;
        }
    }
    return 1;
}

}  // namespace

Source open_source(std::string_view bytes, int width, int height) {
    if (bytes.empty()) {
        throw DecodeError("empty image data");
    }
    if (bytes.size() > MAX_IMAGE_BYTES) {
        throw DecodeError("image data too large (" + std::to_string(bytes.size()) + " bytes)");
    }
    const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
    if (!loader) {
        throw DecodeError("unrecognised image format");
    }
    const AllowedLoader* allowed = nullptr;
    for (const AllowedLoader& candidate : ALLOWED_LOADERS) {
        if (candidate.class_name == loader) {
            allowed = &candidate;
        }
    }
    if (!allowed) {
        throw DecodeError(std::string("unsupported image format (") + nickname_of(loader) + ")");
    }

    // The blob borrows the caller's bytes; everything built on it is released
    // before make_thumbnail returns.
    const VipsAreaPtr<VipsBlob> blob(vips_blob_new(nullptr, bytes.data(), bytes.size()));
    Source source;
    source.image = load(loader, blob.get(), 1);
    if (!source.image) {
        throw DecodeError("cannot read image header");
    }
    const int image_width = source.image->Xsize;
    const int image_height = source.image->Ysize;
    if (image_width > MAX_SIDE || image_height > MAX_SIDE ||
        static_cast<long long>(image_width) * image_height > MAX_PIXELS) {
        throw DecodeError("image too large (" + std::to_string(image_width) + " x " +
                          std::to_string(image_height) + " pixels)");
    }
    const std::size_t pixel_bytes = VIPS_IMAGE_SIZEOF_PEL(source.image.get());
    if (pixel_bytes > MAX_BYTES_PER_PIXEL || vips_band_format_iscomplex(source.image->BandFmt)) {
        throw DecodeError("unsupported pixel layout (" + std::to_string(source.image->Bands) +
                          " bands, " + std::to_string(pixel_bytes) + " bytes a pixel)");
    }
    source.orientation = vips_image_get_orientation(source.image.get());
    source.extent_x = image_width;
    source.extent_y = image_height;

    if (allowed->shrinks_on_load) {
        const bool swap = vips_image_get_orientation_swap(source.image.get());
        const int shrink = swap ? jpeg_shrink(image_width, image_height, height, width)
                                : jpeg_shrink(image_width, image_height, width, height);
        if (shrink > 1) {
            source.image = load(loader, blob.get(), shrink);
            if (!source.image) {
                throw DecodeError("cannot read image header");
            }
            source.extent_x = static_cast<double>(image_width) / shrink;
            source.extent_y = static_cast<double>(image_height) / shrink;
        }
    }
    return source;
}

}  // namespace imaging::detail
