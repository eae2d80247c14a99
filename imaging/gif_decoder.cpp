// GIF through giflib: the first frame, placed on the logical screen with its
// transparency; the screen around it is transparent.
#include "imaging/decode_error.hpp"
#include "imaging/decoder.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging::detail {
namespace {

// The read position shared with giflib. `at` never passes bytes.size(), so the subtraction in
// read_input cannot wrap around.
struct Input {
    std::string_view bytes;
    std::size_t at = 0;
};

int read_input(GifFileType* gif, GifByteType* out, int length) {
    auto* input = static_cast<Input*>(gif->UserData);
    // A negative length counts as zero, and a request past the end is cut to what is left: with 10
    // bytes remaining, asking for 16 gives 10. giflib takes a short count as a failed read, which
    // is how truncated data ends up in corrupt().
    const std::size_t n =
        std::min(static_cast<std::size_t>(std::max(length, 0)), input->bytes.size() - input->at);
    std::memcpy(out, input->bytes.data() + input->at, n);
    input->at += n;
    return static_cast<int>(n);
}

struct CloseGif {
    void operator()(GifFileType* gif) const noexcept {
        // giflib reports failure through this variable; a deleter has nobody to tell, so it is
        // dropped.
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

[[noreturn]] void corrupt() {
    throw DecodeError("corrupt or truncated image data");
}

void check(int status) {
    if (status != GIF_OK)
        corrupt();
}

// Rows of an interlaced frame arrive in four passes: every 8th row from 0,
// every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<int> row_order(int height, bool interlaced) {
    // Entry n is the row of the frame where the nth arriving line belongs. An interlaced frame 10
    // rows high gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    constexpr int START[] = {0, 4, 2, 1};
    constexpr int STEP[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = START[pass]; y < height; y += STEP[pass])
            order.push_back(y);
    }
    return order;
}

}  // namespace

void decode_gif(std::string_view bytes, RowSink& sink) {
    // Declared before `gif`, so it is destroyed after it: giflib holds a pointer to it until the
    // file is closed.
    Input input{bytes};
    int error = 0;
    const std::unique_ptr<GifFileType, CloseGif> gif(DGifOpen(&input, read_input, &error));
    if (!gif)
        corrupt();
    check_declared_size(gif->SWidth, gif->SHeight);

    // This constant is negative, so it matches no colour index until a graphics control block
    // names one.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record{};
        check(DGifGetRecordType(gif.get(), &record));
        if (record == TERMINATE_RECORD_TYPE)
            corrupt();  // no frame at all
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            check(DGifGetExtension(gif.get(), &code, &block));
            // block[0] is the length of the data that starts at block + 1; a shorter block has no
            // complete control record to read.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control{};
                check(DGifExtensionToGCB(block[0], block + 1, &control));
                transparent = control.TransparentColor;
            }
            // The rest of the extension has to be read up to its null end, or the next record type
            // would be taken from the middle of it.
            while (block)
                check(DGifGetExtensionNext(gif.get(), &block));
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;

        check(DGifGetImageDesc(gif.get()));
        const GifImageDesc& frame = gif->Image;
        // The frame's own colour table wins over the screen's.
        const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        if (!colours || frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0)
            corrupt();
        // A frame larger than the logical screen enlarges it, as browsers do;
        // its offset does not, or a few bytes could ask for an empty canvas of
        // millions of pixels. What lies outside the canvas is clipped.
        const int width = std::max(gif->SWidth, frame.Width);
        const int height = std::max(gif->SHeight, frame.Height);
        check_declared_size(width, height);

        std::vector<GifPixelType> indices(static_cast<std::size_t>(frame.Width) * frame.Height);
        // Lines are stored where they belong rather than as they arrive, because the sink takes
        // rows from the top down.
        for (const int y : row_order(frame.Height, frame.Interlace)) {
            check(DGifGetLine(gif.get(), &indices[static_cast<std::size_t>(y) * frame.Width],
                              frame.Width));
        }

        sink.begin(Header{width, height, static_cast<double>(width), static_cast<double>(height), 1,
                          PixelLayout::rgba});
        std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4);
        for (int y = 0; y < height; ++y) {
            // The buffer is reused for each row; zero bytes mean alpha 0, so whatever the frame
            // leaves untouched stays transparent.
            std::fill(row.begin(), row.end(), 0);
            if (y >= frame.Top && y - frame.Top < frame.Height) {
                const GifPixelType* line =
                    &indices[static_cast<std::size_t>(y - frame.Top) * frame.Width];
                // The second bound clips at the right edge: on a canvas 100 wide, a frame 20 wide
                // at Left 90 stops after 10 pixels. With Left beyond the canvas the bound is
                // negative and nothing is drawn.
                for (int x = 0; x < frame.Width && x < width - frame.Left; ++x) {
                    const int index = line[x];
                    // An index past the end of the colour table is left transparent instead of
                    // being looked up.
                    if (index == transparent || index >= colours->ColorCount)
                        continue;
                    const GifColorType& colour = colours->Colors[index];
                    std::uint8_t* pixel = &row[static_cast<std::size_t>(frame.Left + x) * 4];
                    pixel[0] = colour.Red;
                    pixel[1] = colour.Green;
                    pixel[2] = colour.Blue;
                    pixel[3] = 255;
                }
            }
            sink.row(row.data());
        }
        return;
    }
}

}  // namespace imaging::detail
