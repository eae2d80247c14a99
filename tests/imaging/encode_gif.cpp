// GIF through giflib: each frame with a local colour table, the exact
// colours when a frame has at most 256, else giflib's median cut.
#include "encode.hpp"

#include <gif_lib.h>

#include <array>
#include <map>
#include <memory>

namespace imaging_test {
namespace {

// Serves the error paths, where an exception is already on its way and the result of closing is of
// no use. On success encode_gif closes the file itself to see that result.
struct CloseGif {
    void operator()(GifFileType* gif) const noexcept { EGifCloseFile(gif, nullptr); }
};
using GifPtr = std::unique_ptr<GifFileType, CloseGif>;

struct FreeColourMap {
    void operator()(ColorMapObject* map) const noexcept { GifFreeMapObject(map); }
};
using ColourMapPtr = std::unique_ptr<ColorMapObject, FreeColourMap>;

// giflib's OutputFunc: a short count tells giflib that writing failed.
int append(GifFileType* gif, const GifByteType* data, int size) {
    // UserData is the first argument of EGifOpen, the output string in encode_gif.
    auto* out = static_cast<std::string*>(gif->UserData);
    try {
        out->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
        return size;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// Reads the reason from gif->Error, so it can only be used while the file is open.
void check(int result, const char* what, const GifFileType* gif) {
    if (result != GIF_OK) {
        throw EncodeError(std::string("giflib: ") + what + ": " + GifErrorString(gif->Error));
    }
}

// The indices run row by row, one per pixel, and are meaningful only with the map beside them.
struct IndexedFrame {
    ColourMapPtr map;
    std::vector<GifPixelType> indices;
};

// Numbers the colours in order of appearance and keeps them exactly if they fit. The first colour
// past 256 ends that attempt, and the quantiser then replaces both the map and the indices.
IndexedFrame index_colours(const Image& frame) {
    // giflib wants a power of two for the size of a map. It is 256 even for a frame of three
    // colours; the entries left over are not referred to by any index.
    ColourMapPtr map(GifMakeMapObject(256, nullptr));
    if (!map) {
        throw EncodeError("giflib: out of memory");
    }
    const std::vector<std::uint8_t> rgb = frame.bytes();
    const std::size_t pixels = rgb.size() / 3;
    std::vector<GifPixelType> indices(pixels);
    std::map<std::array<std::uint8_t, 3>, GifPixelType> index_of;
    for (std::size_t i = 0; i < pixels && index_of.size() <= 256; ++i) {
        const std::array<std::uint8_t, 3> colour{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
        // The size is taken before the insertion, so the first colour gets 0 and the 256th gets
        // 255. For a 257th the cast wraps to 0, which is why the next test keeps it from
        // overwriting entry 0.
        const auto [found, added] =
            index_of.try_emplace(colour, static_cast<GifPixelType>(index_of.size()));
        if (added && index_of.size() <= 256) {
            map->Colors[found->second] = {colour[0], colour[1], colour[2]};
        }
        indices[i] = found->second;
    }
    if (index_of.size() > 256) {
        // GifQuantizeBuffer reads red, green and blue from separate arrays, so the interleaved
        // pixels are split first: pixel 2 takes bytes 6, 7 and 8.
        std::array<std::vector<GifByteType>, 3> planes;
        for (int c = 0; c < 3; ++c) {
            planes[c].resize(pixels);
            for (std::size_t i = 0; i < pixels; ++i) {
                planes[c][i] = rgb[3 * i + c];
            }
        }
        // On entry the most colours allowed, on return the number used.
        int size = 256;
        if (GifQuantizeBuffer(static_cast<unsigned>(frame.width),
                              static_cast<unsigned>(frame.height), &size, planes[0].data(),
                              planes[1].data(), planes[2].data(), indices.data(),
                              map->Colors) != GIF_OK) {
            throw EncodeError("giflib: cannot quantise the colours");
        }
    }
    return {std::move(map), std::move(indices)};
}

}  // namespace

// The order of the calls is the order of the blocks in the file: screen, loop extension, then for
// each frame its control block, descriptor and rows.
std::string encode_gif(const std::vector<Image>& frames, const GifOptions& options) {
    if (frames.empty()) {
        throw EncodeError("a GIF needs a frame");
    }
    const int width = frames.front().width;
    const int height = frames.front().height;
    for (const Image& frame : frames) {
        if (frame.layout != Layout::rgb || frame.depth != 8 || frame.width != width ||
            frame.height != height) {
            throw EncodeError("GIF frames are 8-bit RGB of one size");
        }
    }
    // Declared before gif so that it outlives it: when an exception makes CloseGif run, giflib may
    // still write through append into this string.
    std::string out;
    int error = 0;
    GifPtr gif(EGifOpen(&out, append, &error));
    if (!gif) {
        throw EncodeError(std::string("giflib: ") + GifErrorString(error));
    }
    // Selects GIF89a, which has the extension blocks used below. It must precede the screen
    // descriptor, because the version is written along with it.
    EGifSetGifVersion(gif.get(), true);
    check(EGifPutScreenDesc(gif.get(), options.screen_width > 0 ? options.screen_width : width,
                            options.screen_height > 0 ? options.screen_height : height, 8, 0,
                            nullptr),
          "screen", gif.get());
    if (frames.size() > 1) {
        // loop forever, as browsers expect of an animation
        const GifByteType loop[] = {1, 0, 0};
        check(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE), "loop", gif.get());
        check(EGifPutExtensionBlock(gif.get(), 11, "NETSCAPE2.0"), "loop", gif.get());
        // The three bytes are the sub-block's number, 1, and a 16-bit little-endian loop count,
        // where 0 means without end.
        check(EGifPutExtensionBlock(gif.get(), 3, loop), "loop", gif.get());
        check(EGifPutExtensionTrailer(gif.get()), "loop", gif.get());
    }
    for (const Image& frame : frames) {
        // The delay counts hundredths of a second, so 10 shows each frame for 0.1 s. The frame
        // stays in place when the next one is drawn.
        const GraphicsControlBlock control{DISPOSE_DO_NOT, false, 10, NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        const std::size_t size = EGifGCBToExtension(&control, extension);
        check(
            EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), extension),
            "frame delay", gif.get());
        IndexedFrame indexed = index_colours(frame);
        check(EGifPutImageDesc(gif.get(), options.left, options.top, width, height, false,
                               indexed.map.get()),
              "frame", gif.get());
        // giflib expects exactly width times height pixels after a descriptor and refuses the next
        // frame before it has them.
        for (int y = 0; y < height; ++y) {
            check(EGifPutLine(gif.get(), &indexed.indices[static_cast<std::size_t>(y) * width],
                              width),
                  "frame", gif.get());
        }
    }
    // Closing writes the trailer.
    if (EGifCloseFile(gif.release(), &error) != GIF_OK) {
        // The unique_ptr has given gif up, so the reason comes from the out parameter and not from
        // gif->Error.
        throw EncodeError(std::string("giflib: ") + GifErrorString(error));
    }
    return out;
}

}  // namespace imaging_test
