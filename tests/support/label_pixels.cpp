/*
 * Produces two pictures of the same label and counts where they differ. window_image() reads the
 * widget's pixels back from the X server, while pango_image() asks the toolkit for the label's
 * options and size and repeats the drawing with Pango on a pixmap. Both end in read_back(), so
 * compare() gets images in the same pixel format. The toolkit draws over its own connection and
 * this code reads over another, so the toolkit must be settled before its window is read.
 */
#include "tests/support/label_pixels.hpp"

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pango/pangoxft.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "tk/interp.hpp"
#include "tk/shaped_label.hpp"

namespace test_support {
namespace {

// A connection of the test's own to the display the toolkit uses.
Display* display() {
    // Opened on first use and kept until the process ends. If opening throws, the static stays
    // uninitialised and the next call tries again.
    static Display* const dpy = [] {
        Display* d = XOpenDisplay(nullptr);
        if (!d)
            throw std::runtime_error("cannot open the X display");
        return d;
    }();
    return dpy;
}

std::string get(const std::string& path, const char* option) {
    return tk::call({path, "cget", option});
}

// Turns a Tk distance, which may carry a unit as in "3p", into whole pixels for this widget's
// screen.
int pixels(const std::string& path, const std::string& distance) {
    return std::stoi(tk::call({"winfo", "pixels", path, distance}));
}

int window_size(const std::string& path, const char* what) {
    return std::stoi(tk::call({"winfo", what, path}));
}

// Tk answers with three decimal channels from 0 to 65535, the range XRenderColor uses, so they
// need no scaling; alpha is set to opaque.
XRenderColor color_of(const std::string& path, const std::string& name) {
    std::istringstream in(tk::call({"winfo", "rgb", path, name}));
    unsigned r = 0, g = 0, b = 0;
    in >> r >> g >> b;
    return {static_cast<unsigned short>(r), static_cast<unsigned short>(g),
            static_cast<unsigned short>(b), 0xFFFF};
}

// Every drawing request of the toolkit has reached the server and been
// answered by its redraws: idle tasks run, then a round trip (pointer query).
void settle_toolkit() {
    // The server does not order requests across connections, so a reply on the toolkit's own
    // connection is what shows that its earlier drawing was processed. Further rounds pick up
    // redraws triggered by events from the round before.
    for (int i = 0; i < 3; ++i) {
        tk::call({"update"});
        tk::call({"winfo", "pointerxy", "."});
    }
}

Image read_back(Drawable drawable, int width, int height) {
    Display* dpy = display();
    XSync(dpy, False);
    XImage* image = XGetImage(dpy, drawable, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        throw std::runtime_error("XGetImage failed");
    Image out{width, height, {}};
    // Pixels are taken as 0xRRGGBB, which assumes a visual with 8-bit channels in that order; the
    // mask drops bits above them.
    out.rgb.reserve(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            out.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    }
    XDestroyImage(image);
    return out;
}

}  // namespace

Image window_image(const std::string& path) {
    settle_toolkit();
    // The X server answers only for a window wholly on screen.
    const int x = window_size(path, "rootx");
    const int y = window_size(path, "rooty");
    const int width = window_size(path, "width");
    const int height = window_size(path, "height");
    // XGetImage on a window partly off screen raises an X error, and Xlib's default handler would
    // end the whole process. Checking first turns that into an exception the test can report.
    if (tk::call({"winfo", "viewable", path}) != "1" || x < 0 || y < 0 ||
        x + width > window_size(path, "screenwidth") ||
        y + height > window_size(path, "screenheight")) {
        throw std::runtime_error(path + " is not wholly on screen");
    }
    // The id comes as hexadecimal text with a 0x prefix, which stoul accepts in base 16.
    const Window id = std::stoul(tk::call({"winfo", "id", path}), nullptr, 16);
    return read_back(id, width, height);
}

// The size is read from the live widget, so the label must already be laid out: Tk reports a width
// and height of 1 before that.
Image pango_image(const std::string& path) {
    Display* dpy = display();
    const int screen = DefaultScreen(dpy);
    const int width = window_size(path, "width");
    const int height = window_size(path, "height");
    const int border = pixels(path, get(path, "-borderwidth"));
    const int inner_x = border + pixels(path, get(path, "-padx"));
    const int inner_y = border + pixels(path, get(path, "-pady"));
    const int wrap = pixels(path, get(path, "-wraplength"));
    const bool centred = get(path, "-anchor") == "center" && get(path, "-justify") == "center";

    Pixmap pixmap = XCreatePixmap(dpy, RootWindow(dpy, screen), static_cast<unsigned>(width),
                                  static_cast<unsigned>(height),
                                  static_cast<unsigned>(DefaultDepth(dpy, screen)));
    Visual* visual = DefaultVisual(dpy, screen);
    Colormap colormap = DefaultColormap(dpy, screen);
    XftDraw* draw = XftDrawCreate(dpy, pixmap, visual, colormap);
    XftColor background;
    XftColor foreground;
    const XRenderColor bg = color_of(path, get(path, "-background"));
    const XRenderColor fg = color_of(path, get(path, "-foreground"));
    XftColorAllocValue(dpy, visual, colormap, &bg, &background);
    XftColorAllocValue(dpy, visual, colormap, &fg, &foreground);
    // A new pixmap has undefined contents, so the background has to be painted before any text.
    XftDrawRect(draw, &background, 0, 0, static_cast<unsigned>(width),
                static_cast<unsigned>(height));

    PangoContext* context = pango_font_map_create_context(pango_xft_get_font_map(dpy, screen));
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* font =
        pango_font_description_from_string(tk::shaped_font_description(get(path, "-font")).c_str());
    pango_layout_set_font_description(layout, font);
    const std::string text = get(path, "-text");
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    // Without a wrap length the layout keeps its default of unlimited width, and lines break just
    // at the text's own line ends.
    if (wrap > 0) {
        pango_layout_set_width(layout, wrap * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    PangoRectangle whole;
    pango_layout_get_extents(layout, nullptr, &whole);
    // Centres the block between the vertical insets, in pixels: height 40, inner_y 3 and text 20
    // high give 3 + (40 - 6 - 20) / 2 = 10. The horizontal bounds below are in Pango units
    // instead, PANGO_SCALE to the pixel.
    const int top = inner_y + (height - 2 * inner_y - PANGO_PIXELS_CEIL(whole.height)) / 2;
    const int left = inner_x * PANGO_SCALE;
    const int right = (width - inner_x) * PANGO_SCALE;

    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    // Lines are placed one at a time because each may run in its own direction. A layout has at
    // least one line even for empty text, so the do loop has a line to start with.
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle logical;
        pango_layout_line_get_extents(line, nullptr, &logical);
        int x = line->resolved_dir == PANGO_DIRECTION_RTL ? right - logical.width : left;
        if (centred)
            x = left + (right - left - logical.width) / 2;
        // The render call takes the baseline, not the top of the line. Subtracting logical.x makes
        // the logical box, rather than the origin, start at x.
        pango_xft_render_layout_line(draw, &foreground, line, x - logical.x,
                                     top * PANGO_SCALE + pango_layout_iter_get_baseline(iter));
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);

    pango_font_description_free(font);
    g_object_unref(layout);
    g_object_unref(context);
    XftColorFree(dpy, visual, colormap, &background);
    XftColorFree(dpy, visual, colormap, &foreground);
    XftDrawDestroy(draw);
    // The pixels are copied out before the pixmap is freed, so the returned image does not depend
    // on it.
    Image out = read_back(pixmap, width, height);
    XFreePixmap(dpy, pixmap);
    return out;
}

Difference compare(const Image& shown, const Image& expected, std::uint32_t background,
                   int tolerance) {
    Difference d;
    if (shown.width != expected.width || shown.height != expected.height) {
        // Pictures of different size cannot be matched pixel by pixel, so all pixels of the larger
        // one count as differing and ink stays 0.
        d.differing = static_cast<long>(std::max(shown.rgb.size(), expected.rgb.size()));
        return d;
    }
    for (std::size_t i = 0; i < expected.rgb.size(); ++i) {
        const std::uint32_t a = shown.rgb[i];
        const std::uint32_t b = expected.rgb[i];
        // Ink is counted whether or not the pixel matches, so a caller can tell a good match from
        // two blank pictures.
        d.ink += b != background;
        for (int shift : {0, 8, 16}) {
            const int ca = static_cast<int>((a >> shift) & 0xFF);
            const int cb = static_cast<int>((b >> shift) & 0xFF);
            // The limit is inclusive: at tolerance 48, channels 128 and 176 still match, while 128
            // and 177 do not. Leaving the channel loop at the first mismatch counts a pixel once.
            if (std::abs(ca - cb) > tolerance) {
                ++d.differing;
                break;
            }
        }
    }
    return d;
}

}  // namespace test_support
