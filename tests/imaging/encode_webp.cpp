// WebP through libwebp; animations through libwebpmux's WebPAnimEncoder.
#include "encode.hpp"

#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>

namespace imaging_test {
namespace {

// Gap between frame start times in milliseconds. Three frames start at 0, 100 and 200, and the
// animation ends at 300.
constexpr int FRAME_MS = 100;

// Owns a WebPPicture and the pixel planes libwebp allocates for it. Copying is deleted because two
// copies would hold the same plane pointers and free them twice.
struct WebpPicture {
    WebPPicture picture{};
    WebpPicture() {
        if (!WebPPictureInit(&picture)) {
            throw EncodeError("libwebp: version mismatch");
        }
    }
    WebpPicture(const WebpPicture&) = delete;
    WebpPicture& operator=(const WebpPicture&) = delete;
    ~WebpPicture() { WebPPictureFree(&picture); }
};

// Owns the buffer that WebPMemoryWrite grows during encoding. The bytes are gone once this object
// dies, so callers copy them out first.
struct MemoryWriter {
    WebPMemoryWriter writer{};
    MemoryWriter() { WebPMemoryWriterInit(&writer); }
    MemoryWriter(const MemoryWriter&) = delete;
    MemoryWriter& operator=(const MemoryWriter&) = delete;
    ~MemoryWriter() { WebPMemoryWriterClear(&writer); }
};

struct DeleteAnimEncoder {
    void operator()(WebPAnimEncoder* encoder) const noexcept { WebPAnimEncoderDelete(encoder); }
};

// Owns the finished file that WebPAnimEncoderAssemble allocates. WebPDataInit leaves it empty, so
// the destructor is harmless when assembling never happens.
struct AssembledData {
    WebPData data{};
    AssembledData() { WebPDataInit(&data); }
    AssembledData(const AssembledData&) = delete;
    AssembledData& operator=(const AssembledData&) = delete;
    ~AssembledData() { WebPDataClear(&data); }
};

// Starts from libwebp's defaults, overrides quality and losslessness, and has the result
// validated, so a quality outside 0 to 100 throws here rather than during encoding.
WebPConfig config_for(const WebpOptions& options) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) {
        throw EncodeError("libwebp: version mismatch");
    }
    config.quality = static_cast<float>(options.quality);
    config.lossless = options.lossless ? 1 : 0;
    if (!WebPValidateConfig(&config)) {
        throw EncodeError("libwebp: invalid options");
    }
    return config;
}

// Fills a freshly initialised picture from an Image. Grey, CMYK and 16-bit input throws, as the
// two import calls below read packed 8-bit RGB or RGBA only.
void import(const Image& image, bool lossless, WebpPicture& into) {
    if (image.depth != 8 || (image.layout != Layout::rgb && image.layout != Layout::rgba)) {
        throw EncodeError("WebP takes 8-bit RGB or RGBA");
    }
    WebPPicture& picture = into.picture;
    picture.width = image.width;
    picture.height = image.height;
    // Size and use_argb must be set before the import call, which allocates planes to match: ARGB
    // for lossless, YUV for lossy.
    picture.use_argb = lossless ? 1 : 0;
    const std::vector<std::uint8_t> bytes = image.bytes();
    // Bytes per row, with no padding: a 300-pixel RGBA row takes 1200.
    const int stride = image.width * image.channels();
    const int imported = image.layout == Layout::rgba
                             ? WebPPictureImportRGBA(&picture, bytes.data(), stride)
                             : WebPPictureImportRGB(&picture, bytes.data(), stride);
    if (!imported) {
        throw EncodeError("libwebp: out of memory");
    }
}

}  // namespace

std::string encode_webp(const Image& image, const WebpOptions& options) {
    const WebPConfig config = config_for(options);
    WebpPicture picture;
    import(image, options.lossless, picture);
    MemoryWriter out;
    // The writer callback and custom_ptr go together: WebPMemoryWrite casts custom_ptr to a
    // WebPMemoryWriter and appends each piece of output there.
    picture.picture.writer = WebPMemoryWrite;
    picture.picture.custom_ptr = &out.writer;
    if (!WebPEncode(&config, &picture.picture)) {
        throw EncodeError("libwebp: encoding error " + std::to_string(picture.picture.error_code));
    }
    // The explicit size matters because the data holds zero bytes. The string copies it before the
    // writer is destroyed.
    return {reinterpret_cast<const char*>(out.writer.mem), out.writer.size};
}

std::string encode_animated_webp(const std::vector<Image>& frames, const WebpOptions& options) {
    if (frames.empty()) {
        throw EncodeError("an animation needs a frame");
    }
    const WebPConfig config = config_for(options);
    WebPAnimEncoderOptions anim_options;
    if (!WebPAnimEncoderOptionsInit(&anim_options)) {
        throw EncodeError("libwebpmux: version mismatch");
    }
    // The canvas takes the size of the first frame, so the other frames must have that size too.
    const std::unique_ptr<WebPAnimEncoder, DeleteAnimEncoder> encoder(
        WebPAnimEncoderNew(frames.front().width, frames.front().height, &anim_options));
    if (!encoder) {
        throw EncodeError("libwebpmux: cannot start an animation");
    }
    int timestamp = 0;
    for (const Image& frame : frames) {
        WebpPicture picture;
        import(frame, options.lossless, picture);
        // The timestamp is the frame's start, so it is advanced only after the frame has been
        // added.
        if (!WebPAnimEncoderAdd(encoder.get(), &picture.picture, timestamp, &config)) {
            throw EncodeError(std::string("libwebpmux: ") + WebPAnimEncoderGetError(encoder.get()));
        }
        timestamp += FRAME_MS;
    }
    AssembledData assembled;
    // A null frame marks the end and gives the last frame its duration. It has to come after the
    // real frames and before assembling.
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr) ||
        !WebPAnimEncoderAssemble(encoder.get(), &assembled.data)) {
        throw EncodeError(std::string("libwebpmux: ") + WebPAnimEncoderGetError(encoder.get()));
    }
    return {reinterpret_cast<const char*>(assembled.data.bytes), assembled.data.size};
}

}  // namespace imaging_test
