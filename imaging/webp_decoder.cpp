// WebP through libwebp: lossy, lossless and alpha; of an animation the first
// frame as the animation decoder composes it on its canvas.
#include "imaging/decode_error.hpp"
#include "imaging/decoder.hpp"
#include "imaging/orientation.hpp"

#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

namespace imaging::detail {
namespace {

// Each libwebp failure that stops decode_webp ends in this one message, so it does not tell which
// step failed.
[[noreturn]] void corrupt() {
    throw DecodeError("corrupt or truncated image data");
}

struct DeleteDemuxer {
    void operator()(WebPDemuxer* demuxer) const noexcept { WebPDemuxDelete(demuxer); }
};
struct DeleteAnimationDecoder {
    void operator()(WebPAnimDecoder* decoder) const noexcept { WebPAnimDecoderDelete(decoder); }
};
// Releases the pixel memory libwebp attached to the buffer, not the struct itself, which sits
// inside a config on the stack.
struct FreeDecodeBuffer {
    void operator()(WebPDecBuffer* buffer) const noexcept { WebPFreeDecBuffer(buffer); }
};

// EXIF lives in a chunk of its own in the extended format.
int orientation_of(const WebPDemuxer* demuxer) {
    // Zeroed because the release below runs even when the demuxer is null or holds no EXIF chunk.
    WebPChunkIterator chunk{};
    int orientation = 1;
    // libwebp counts chunks from 1. Without a demuxer or chunk the result stays 1, EXIF's value
    // for an upright image.
    if (demuxer && WebPDemuxGetChunk(demuxer, "EXIF", 1, &chunk)) {
        orientation =
            exif_orientation({reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size});
    }
    WebPDemuxReleaseChunkIterator(&chunk);
    return orientation;
}

// Rows go out top to bottom as stored; nothing is rotated here, the orientation only travels in
// the header. The stride is in bytes.
void send_rows(const std::uint8_t* pixels, int width, int height, std::size_t stride,
               int orientation, PixelLayout layout, RowSink& sink) {
    sink.begin(Header{width, height, static_cast<double>(width), static_cast<double>(height),
                      orientation, layout});
    for (int y = 0; y < height; ++y)
        sink.row(pixels + static_cast<std::size_t>(y) * stride);
}

}  // namespace

void decode_webp(std::string_view bytes, RowSink& sink) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK)
        corrupt();
    // For an animation this is the canvas, which every frame lies within.
    check_declared_size(features.width, features.height);
    const WebPData whole{data, bytes.size()};
    // A null demuxer is no error: it costs only the orientation, and decoding goes on. The demuxer
    // reads from the caller's bytes without copying them.
    const std::unique_ptr<WebPDemuxer, DeleteDemuxer> demuxer(WebPDemux(&whole));
    const int orientation = orientation_of(demuxer.get());

    if (features.has_animation) {
        WebPAnimDecoderOptions options{};
        if (!WebPAnimDecoderOptionsInit(&options))
            corrupt();
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        const std::unique_ptr<WebPAnimDecoder, DeleteAnimationDecoder> decoder(
            WebPAnimDecoderNew(&whole, &options));
        WebPAnimInfo info{};
        if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
            corrupt();
        // Checked before the casts to int below, since these sizes are the animation decoder's
        // own.
        check_declared_size(info.canvas_width, info.canvas_height);
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        // The canvas belongs to the decoder, so its rows must be sent before the decoder is
        // destroyed. They are tightly packed RGBA: 100 pixels wide gives a stride of 400 bytes.
        if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
            corrupt();
        const int width = static_cast<int>(info.canvas_width);
        send_rows(canvas, width, static_cast<int>(info.canvas_height),
                  static_cast<std::size_t>(width) * 4, orientation, PixelLayout::rgba, sink);
        return;
    }

    WebPDecoderConfig config{};
    if (!WebPInitDecoderConfig(&config))
        corrupt();
    // This choice must match the layout given to send_rows below: four bytes a pixel with alpha,
    // three without.
    config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
    config.options.use_threads = 0;
    // Takes charge before decoding, so the pixels are freed on failure too, and is destroyed
    // before the config it points into.
    const std::unique_ptr<WebPDecBuffer, FreeDecodeBuffer> decoded(&config.output);
    if (WebPDecode(data, bytes.size(), &config) != VP8_STATUS_OK)
        corrupt();
    const WebPRGBABuffer& rgba = config.output.u.RGBA;
    send_rows(rgba.rgba, config.output.width, config.output.height,
              static_cast<std::size_t>(rgba.stride), orientation,
              features.has_alpha ? PixelLayout::rgba : PixelLayout::rgb, sink);
}

}  // namespace imaging::detail
