/*
 * Copies raw RGB pixels into libvips images, stacks such images into one tall picture marked as an
 * animation, and writes either kind to bytes in a chosen format.
 */
#include "encode.hpp"

#include <memory>

namespace imaging_test {
namespace {

struct GFree {
    void operator()(void* memory) const noexcept { g_free(memory); }
};

}  // namespace

vips::VImage to_image(const Picture& picture) {
    // copy_memory() would not copy: it keeps a memory image as it is.
    return vips::VImage(vips_image_new_from_memory_copy(picture.rgb.data(), picture.rgb.size(),
                                                        picture.width, picture.height, 3,
                                                        VIPS_FORMAT_UCHAR));
}

std::string encode(const vips::VImage& image, const std::string& format) {
    void* data = nullptr;
    std::size_t size = 0;
    image.write_to_buffer(format.c_str(), &data, &size);
    // The buffer comes from GLib's allocator, so g_free must release it, also when building the
    // string throws.
    const std::unique_ptr<void, GFree> owned(data);
    return {static_cast<const char*>(data), size};
}

vips::VImage animation(const std::vector<vips::VImage>& frames) {
    vips::VImage stacked =
        vips::VImage::arrayjoin(frames, vips::VImage::option()->set("across", 1)).copy_memory();
    // Three frames 40 high give a strip 120 high with page-height 40 and n-pages 3. The list must
    // not be empty, since front() is read.
    stacked.set("page-height", frames.front().height());
    stacked.set("n-pages", static_cast<int>(frames.size()));
    return stacked;
}

}  // namespace imaging_test
