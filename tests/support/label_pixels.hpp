// What a label shows on the X display, and what Pango draws for the same
// text with the same font, colours, wrap width and padding: two pictures to
// compare pixel by pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row by row

    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y * width + x)]; }
};

// The pixels of Tk widget `path` as the X server has them now. The widget
// must be mapped, wholly on screen and not covered by another window;
// throws when it is not on screen.
Image window_image(const std::string& path);

// Label `path`'s text drawn by Pango offscreen, at the label's size, with
// its -font (as tk::shaped_font_description gives it), -foreground,
// -background, -wraplength, -borderwidth, -padx and -pady. A line whose
// paragraph runs left to right stands at the label's left inner edge, one
// that runs right to left at its right inner edge; with -anchor center and
// -justify center every line is centred. The block of lines is centred
// vertically (anchors w, e and center).
Image pango_image(const std::string& path);

struct Difference {
    long ink = 0;        // pixels of `expected` that are not its background
    long differing = 0;  // pixels where a channel differs by more than the tolerance
};
// `background` is expected's colour where nothing is drawn.
Difference compare(const Image& shown, const Image& expected, std::uint32_t background,
                   int tolerance = 48);

}  // namespace test_support
