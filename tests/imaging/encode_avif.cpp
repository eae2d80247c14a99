// AVIF through libheif and whichever AV1 encoder it was built with.
#include "encode.hpp"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace imaging_test {
namespace {

// Once for the process, never undone: a heif_deinit that brought libheif's
// count to zero would unregister the decoders the thumbnailer still uses.
void init_libheif_once() {
    // The function-local static calls heif_init on the first use only, so libheif's count rises by
    // one however many pictures are encoded.
    static const heif_error initialised = heif_init(nullptr);
    (void)initialised;
}

struct FreeContext {
    void operator()(heif_context* context) const noexcept { heif_context_free(context); }
};
struct ReleaseEncoder {
    void operator()(heif_encoder* encoder) const noexcept { heif_encoder_release(encoder); }
};
struct ReleaseImage {
    void operator()(heif_image* image) const noexcept { heif_image_release(image); }
};
struct ReleaseHandle {
    void operator()(heif_image_handle* handle) const noexcept { heif_image_handle_release(handle); }
};

// Turns libheif's returned error into an exception; the text is copied into it, so it does not
// depend on libheif's storage afterwards.
void check(const heif_error& error) {
    if (error.code != heif_error_Ok) {
        throw EncodeError(std::string("libheif: ") + error.message);
    }
}

// libheif's writer: a C callback, so a failed append becomes an error code.
heif_error append(heif_context*, const void* data, size_t size, void* userdata) {
    try {
        static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
        return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
    } catch (const std::bad_alloc&) {
        return {heif_error_Encoding_error, heif_suberror_Unspecified, "out of memory"};
    }
}

}  // namespace

// The pixels go into a libheif image, the context encodes that image, and heif_context_write then
// hands the finished file to append. The owners are declared in the order of creation, so the
// context, made first, is released last.
std::string encode_avif(const Image& image, int quality) {
    if (image.layout != Layout::rgb || image.depth != 8) {
        throw EncodeError("this AVIF writer takes 8-bit RGB");
    }
    init_libheif_once();
    const std::unique_ptr<heif_context, FreeContext> context(heif_context_alloc());
    if (!context) {
        throw EncodeError("libheif: out of memory");
    }
    heif_encoder* found = nullptr;
    // Failure here has its own exception type, so that a caller can tell a missing encoder from a
    // picture that could not be encoded.
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &found).code !=
        heif_error_Ok) {
        throw NoEncoder("libheif has no AV1 encoder");
    }
    const std::unique_ptr<heif_encoder, ReleaseEncoder> encoder(found);
    check(heif_encoder_set_lossy_quality(encoder.get(), quality));

    heif_image* created = nullptr;
    check(heif_image_create(image.width, image.height, heif_colorspace_RGB,
                            heif_chroma_interleaved_RGB, &created));
    const std::unique_ptr<heif_image, ReleaseImage> picture(created);
    check(heif_image_add_plane(picture.get(), heif_channel_interleaved, image.width, image.height,
                               8));
    // libheif may pad its rows, so the stride can exceed the row's bytes: a picture 5 wide has
    // rows of 15 bytes, perhaps 16 or more apart. Copying row by row keeps the padding out of the
    // pixels.
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    const std::vector<std::uint8_t> rgb = image.bytes();
    const std::size_t row = static_cast<std::size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(plane + static_cast<std::size_t>(y) * stride, &rgb[y * row], row);
    }

    heif_image_handle* handle = nullptr;
    check(heif_context_encode_image(context.get(), picture.get(), encoder.get(), nullptr, &handle));
    // The handle is not needed for writing, but the caller of heif_context_encode_image owns it
    // and has to release it.
    const std::unique_ptr<heif_image_handle, ReleaseHandle> owned_handle(handle);
    std::string out;
    // The 1 is the version of the writer structure. The address of out passed below comes back to
    // append as userdata.
    heif_writer writer{1, append};
    check(heif_context_write(context.get(), &writer, &out));
    return out;
}

}  // namespace imaging_test
