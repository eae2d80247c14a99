#include "imaging/source.hpp"

#include "imaging/decode_error.hpp"

#include <dlfcn.h>
#include <gmodule.h>

#include <array>
#include <filesystem>
#include <mutex>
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

// The reader starts libvips without its modules (see keep_unused_modules_out):
// of the formats they bring, only HEIF is accepted. Its files, AVIF among
// them, begin with an ISO media "ftyp" box; the first such picture loads the
// HEIF module, and libvips' own sniffing then decides as before.
void load_heif_module_for(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(4, 4) != "ftyp")
        return;
    static std::once_flag once;
    std::call_once(once, [] {
        if (g_type_from_name("VipsForeignLoadHeifBuffer") != 0)
            return;  // libvips loaded its modules as it started
        // Where libvips itself looks: <its libdir>/vips-modules-<major>.<minor>.
        Dl_info library{};
        if (dladdr(reinterpret_cast<void*>(&vips_init), &library) == 0 || !library.dli_fname)
            return;
        const std::string module = (std::filesystem::path(library.dli_fname).parent_path() /
                                    ("vips-modules-" + std::to_string(vips_version(0)) + "." +
                                     std::to_string(vips_version(1))) /
                                    ("vips-heif." G_MODULE_SUFFIX))
                                       .string();
        // Loaded as libvips loads its modules, and kept: it registers types.
        if (GModule* heif = g_module_open(module.c_str(), G_MODULE_BIND_LAZY))
            g_module_make_resident(heif);
    });
}

}  // namespace

Source open_source(std::string_view bytes, int width, int height) {
    if (bytes.empty()) {
        throw DecodeError("empty image data");
    }
    if (bytes.size() > MAX_IMAGE_BYTES) {
        throw DecodeError("image data too large (" + std::to_string(bytes.size()) + " bytes)");
    }
    load_heif_module_for(bytes);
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
