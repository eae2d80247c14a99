// Images kept on the X server: what a canvas shows, what `get` answers, and
// that nothing outlives its owner.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/label_pixels.hpp"
#include "tests/support/uncovered_window.hpp"
#include "tk/interp.hpp"
#include "tk/server_image.hpp"
#include "tk/widget.hpp"

namespace {

// The sides differ, so swapped width and height would show. They also keep each channel below 256:
// the largest values are 29 * 8 = 232, 19 * 12 = 228 and 48 * 5 = 240. A larger image could carry
// one channel into the next.
constexpr int WIDTH = 30;
constexpr int HEIGHT = 20;

// Every pixel different, every channel used, so that a swapped channel, a
// row off by one or a wrong pitch shows.
std::uint32_t colour_at(int x, int y) {
    return static_cast<std::uint32_t>((x * 8) << 16 | (y * 12) << 8 | ((x + y) * 5));
}

// Rows run from the top with no padding, four bytes a pixel in the order red, green, blue, alpha:
// 30 * 20 * 4 = 2400 bytes, all opaque.
std::vector<std::uint8_t> pixels() {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const std::uint32_t c = colour_at(x, y);
            rgba.insert(rgba.end(),
                        {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                         static_cast<std::uint8_t>(c), 255});
        }
    }
    return rgba;
}

bool image_exists(const std::string& name) {
    // lsearch answers the index of the match or -1; -exact keeps the name from being read as a
    // glob pattern.
    return tk::call({"lsearch", "-exact", tk::call({"image", "names"}), name}) != "-1";
}

using ServerImageOnScreen = test_support::UncoveredWindow;

TEST_F(ServerImageOnScreen, CanvasShowsTheGivenPixelsAndGetAnswersThem) {
    const std::vector<std::uint8_t> rgba = pixels();
    const tk::ServerImage image(WIDTH, HEIGHT, rgba);
    EXPECT_EQ(tk::call({"image", "width", image.name()}), std::to_string(WIDTH));
    EXPECT_EQ(tk::call({"image", "height", image.name()}), std::to_string(HEIGHT));

    // Without border and highlight the window is exactly the image's size. The pattern's only grey
    // is the black at 0,0, so background showing through counts as differing.
    auto canvas =
        tk::Widget::create("canvas", window,
                           {"-width", std::to_string(WIDTH), "-height", std::to_string(HEIGHT),
                            "-highlightthickness", "0", "-bd", "0", "-bg", "grey50"});
    canvas.pack();
    // A canvas centres an image on its point by default; nw puts the image's first pixel at 0,0.
    canvas({"create", "image", "0", "0", "-image", image.name(), "-anchor", "nw"});
    const test_support::Image shown = test_support::window_image(canvas.path());
    ASSERT_EQ(shown.width, WIDTH);
    ASSERT_EQ(shown.height, HEIGHT);
    int differing = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x)
            differing += shown.at(x, y) != colour_at(x, y);
    }
    EXPECT_EQ(differing, 0);

    struct Probe {
        int x, y;
    };
    // Three corners and a point inside; 7,13 must answer "56 156 100".
    for (const Probe p :
         {Probe{0, 0}, Probe{WIDTH - 1, 0}, Probe{7, 13}, Probe{WIDTH - 1, HEIGHT - 1}}) {
        const std::uint32_t c = colour_at(p.x, p.y);
        EXPECT_EQ(tk::call({image.name(), "get", std::to_string(p.x), std::to_string(p.y)}),
                  std::to_string(c >> 16) + ' ' + std::to_string((c >> 8) & 0xff) + ' ' +
                      std::to_string(c & 0xff))
            << p.x << ',' << p.y;
    }
    // One column past the right edge, a negative row, a word for a number, and an unknown
    // subcommand. Each entry needs three words, since the message reads wrong[2].
    for (const tk::Args& wrong :
         {tk::Args{image.name(), "get", std::to_string(WIDTH), "0"},
          tk::Args{image.name(), "get", "0", "-1"}, tk::Args{image.name(), "get", "x", "0"},
          tk::Args{image.name(), "put", "red"}}) {
        EXPECT_THROW(tk::call(wrong), std::exception) << wrong[1] << ' ' << wrong[2];
    }
}

TEST_F(ServerImageOnScreen, GoesWithItsOwnerOrItsCommand) {
    const std::vector<std::uint8_t> rgba = pixels();
    std::string name;
    {
        tk::ServerImage image(WIDTH, HEIGHT, rgba);
        name = image.name();
        // Both objects end with this block, but the image has one owner and keeps its name through
        // the move.
        tk::ServerImage moved = std::move(image);
        EXPECT_EQ(moved.name(), name);
        EXPECT_TRUE(image_exists(name));
    }
    EXPECT_FALSE(image_exists(name));
    EXPECT_EQ(tk::call({"info", "commands", name}), "");

    // Removing the command removes the image; its owner then finds nothing to delete.
    {
        tk::ServerImage image(WIDTH, HEIGHT, rgba);
        name = image.name();
        // In Tcl, renaming a command to the empty string deletes it.
        tk::call({"rename", name, ""});
        EXPECT_FALSE(image_exists(name));
    }
    // 31 * 20 * 4 = 2480 bytes are needed and 2400 given, so the constructor must refuse.
    EXPECT_THROW(tk::ServerImage(WIDTH + 1, HEIGHT, rgba), std::exception);
}

}  // namespace
