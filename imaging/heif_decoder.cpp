// HEIF and AVIF through libheif, which brings HEVC and AV1 decoders with it:
// loaded with the first picture that is one, so that no other decode and
// no start of the reader pays for it.
#include "imaging/decode_error.hpp"
#include "imaging/decoder.hpp"
#include "platform/module.hpp"

#include <libheif/heif.h>

#include <memory>

namespace imaging::detail {
namespace {

// The functions we call, looked up in the library by name.
struct Libheif {
    // decltype takes only the type from libheif's header and never uses the function itself, so
    // these members create no link-time dependency on the library.
    decltype(&heif_init) init;
    decltype(&heif_context_alloc) context_alloc;
    decltype(&heif_context_free) context_free;
    decltype(&heif_context_set_maximum_image_size_limit) set_maximum_image_size_limit;
    decltype(&heif_context_read_from_memory_without_copy) read_from_memory;
    decltype(&heif_context_get_primary_image_handle) primary_image_handle;
    decltype(&heif_image_handle_release) handle_release;
    decltype(&heif_image_handle_get_width) handle_width;
    decltype(&heif_image_handle_get_height) handle_height;
    decltype(&heif_image_handle_has_alpha_channel) handle_has_alpha;
    decltype(&heif_decoding_options_alloc) options_alloc;
    decltype(&heif_decoding_options_free) options_free;
    decltype(&heif_decode_image) decode_image;
    decltype(&heif_image_get_width) image_width;
    decltype(&heif_image_get_height) image_height;
    decltype(&heif_image_get_plane_readonly) plane;
    decltype(&heif_image_release) image_release;
};

// Null when libheif is not installed or lacks a function.
std::unique_ptr<Libheif> load_libheif() {
    // The pointers found below are good only while the library stays loaded; nothing here unloads
    // it.
    void* library = platform::open_library(platform::library_file_name("heif", 1).c_str());
    if (!library)
        return nullptr;
    auto api = std::make_unique<Libheif>();
    bool complete = true;
    // `auto&` binds to one member at a time, so each address is cast to that member's own function
    // type. One failed lookup leaves `complete` false for good.
    const auto find = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
            platform::library_symbol(library, name));
        complete = complete && function != nullptr;
    };
    find(api->init, "heif_init");
    find(api->context_alloc, "heif_context_alloc");
    find(api->context_free, "heif_context_free");
    find(api->set_maximum_image_size_limit, "heif_context_set_maximum_image_size_limit");
    find(api->read_from_memory, "heif_context_read_from_memory_without_copy");
    find(api->primary_image_handle, "heif_context_get_primary_image_handle");
    find(api->handle_release, "heif_image_handle_release");
    find(api->handle_width, "heif_image_handle_get_width");
    find(api->handle_height, "heif_image_handle_get_height");
    find(api->handle_has_alpha, "heif_image_handle_has_alpha_channel");
    find(api->options_alloc, "heif_decoding_options_alloc");
    find(api->options_free, "heif_decoding_options_free");
    find(api->decode_image, "heif_decode_image");
    find(api->image_width, "heif_image_get_width");
    find(api->image_height, "heif_image_get_height");
    find(api->plane, "heif_image_get_plane_readonly");
    find(api->image_release, "heif_image_release");
    // `complete` is tested first, so init is not called through a null pointer.
    if (!complete || api->init(nullptr).code != heif_error_Ok)
        return nullptr;
    return api;
}

const Libheif* libheif() {
    // Loaded once, by whichever thread first needs it, and kept.
    static const std::unique_ptr<Libheif> api = load_libheif();
    return api.get();
}

// The release functions are known only at run time, so the deleter carries a pointer to one, and
// every Owned must be given it on construction. unique_ptr skips the deleter when it holds null.
template <typename T>
struct Release {
    void (*release)(T*);
    void operator()(T* object) const noexcept { release(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, Release<T>>;

void check(heif_error error) {
    if (error.code != heif_error_Ok)
        throw DecodeError("corrupt or truncated image data");
}

}  // namespace

void decode_heif(std::string_view bytes, RowSink& sink) {
    const Libheif* heif = libheif();
    if (!heif)
        throw DecodeError("unsupported image format (heif: libheif is not installed)");
    // The owners below are destroyed in reverse order, so the image, options and handle are
    // released before the context they came from.
    const Owned<heif_context> context(heif->context_alloc(), {heif->context_free});
    if (!context)
        throw std::bad_alloc();
    // Set before reading, so that the limit already holds while the container is parsed.
    heif->set_maximum_image_size_limit(context.get(), MAX_SIDE);
    // libheif keeps pointing into the caller's buffer, so `bytes` must stay valid until the
    // context is freed at the end of this function.
    check(heif->read_from_memory(context.get(), bytes.data(), bytes.size(), nullptr));
    heif_image_handle* raw_handle = nullptr;
    check(heif->primary_image_handle(context.get(), &raw_handle));
    // const matches the parameter of libheif's release function, which the deleter's type has to
    // repeat exactly.
    const Owned<const heif_image_handle> handle(raw_handle, {heif->handle_release});
    // Its size after the container's rotation and mirroring, which libheif
    // applies as it decodes.
    check_declared_size(heif->handle_width(handle.get()), heif->handle_height(handle.get()));

    // This one flag picks the decoded format, the bytes per pixel in the stride test and the
    // layout told to the sink; the three must agree.
    const bool alpha = heif->handle_has_alpha(handle.get()) != 0;
    // Allocated by libheif, which fills in its defaults, so only the field that differs is set
    // here.
    const Owned<heif_decoding_options> options(heif->options_alloc(), {heif->options_free});
    if (!options)
        throw std::bad_alloc();
    // Rows are handed on as one byte per sample, so deeper pictures have to be reduced to 8 bits
    // first.
    options->convert_hdr_to_8bit = 1;
    heif_image* raw_image = nullptr;
    check(heif->decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                             alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                             options.get()));
    const Owned<const heif_image> image(raw_image, {heif->image_release});
    int stride = 0;
    const std::uint8_t* pixels = heif->plane(image.get(), heif_channel_interleaved, &stride);
    const int width = heif->image_width(image.get(), heif_channel_interleaved);
    const int height = heif->image_height(image.get(), heif_channel_interleaved);
    // The stride may include padding but must cover a whole row: 101 RGB pixels need 303 bytes, so
    // 304 passes and 300 is refused. A smaller stride would let the last row be read past the end
    // of the plane.
    if (!pixels || width <= 0 || height <= 0 || stride < width * (alpha ? 4 : 3))
        throw DecodeError("corrupt or truncated image data");
    // Checked again because the rows sent on follow the decoded image's size, not the one the
    // handle declared.
    check_declared_size(width, height);

    // Orientation stays 1 because libheif has already turned the picture; any other value would
    // turn it twice.
    sink.begin(Header{width, height, static_cast<double>(width), static_cast<double>(height), 1,
                      alpha ? PixelLayout::rgba : PixelLayout::rgb});
    // Each row points straight into libheif's image, which is released on return, so a sink that
    // needs the pixels later must copy them.
    for (int y = 0; y < height; ++y)
        sink.row(pixels + static_cast<std::size_t>(y) * stride);
}

}  // namespace imaging::detail
