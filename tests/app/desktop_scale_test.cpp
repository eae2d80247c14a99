// The scale chosen at start, from NEWS_READER_SCALE, Xft.dpi and the screen.
#include "app/desktop_scale.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "encode.hpp"
#include "support.hpp"
#include "tests/app/own_display.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using Text = std::optional<std::string>;

struct ScaleCase {
    const char* name;
    Text override_text;
    Text xft_dpi;
    double screen_dpi;
    double expected;
};

// How a row reads in test listings (rather than its bytes).
void PrintTo(const ScaleCase& c, std::ostream* os) {
    const auto text = [](const Text& t) { return t ? '"' + *t + '"' : std::string("none"); };
    *os << "NEWS_READER_SCALE " << text(c.override_text) << ", Xft.dpi " << text(c.xft_dpi)
        << ", screen " << c.screen_dpi << " dpi: " << c.expected;
}

class ChooseScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(ChooseScale, Rows) {
    const ScaleCase& c = GetParam();
    std::optional<std::string_view> override_text, xft_dpi;
    if (c.override_text)
        override_text = *c.override_text;
    if (c.xft_dpi)
        xft_dpi = *c.xft_dpi;
    EXPECT_EQ(app::choose_scale(override_text, xft_dpi, c.screen_dpi), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    DesktopScale, ChooseScale,
    testing::Values(
        // A 96-dpi desktop, and the usual Xvfb one at 100 dpi: nothing changes.
        ScaleCase{"nothing_set_96", {}, {}, 96, 1}, ScaleCase{"nothing_set_100", {}, {}, 100, 1},
        ScaleCase{"xft_96_on_a_192_screen", {}, "96", 192, 1},
        // Xft.dpi first, then the screen; to the nearest quarter.
        ScaleCase{"xft_192", {}, "192", 96, 2}, ScaleCase{"xft_144", {}, "144", 96, 1.5},
        ScaleCase{"xft_120", {}, "120", 96, 1.25},
        ScaleCase{"xft_110_rounds_to_a_quarter", {}, "110", 96, 1.25},
        ScaleCase{"xft_with_blanks", {}, " 192\t", 96, 2},
        ScaleCase{"screen_192", {}, {}, 192.66, 2}, ScaleCase{"screen_150", {}, {}, 150, 1.5},
        // Never below 1, never beyond the limit.
        ScaleCase{"xft_72_is_held_at_1", {}, "72", 96, 1},
        ScaleCase{"xft_huge_is_held_at_the_limit", {}, "1e300", 96, app::MAX_SCALE},
        // What is no positive number is passed over.
        ScaleCase{"xft_garbage_falls_to_the_screen", {}, "big", 192, 2},
        ScaleCase{"xft_number_with_junk", {}, "192dpi", 96, 1},
        ScaleCase{"xft_negative", {}, "-192", 144, 1.5}, ScaleCase{"xft_zero", {}, "0", 96, 1},
        ScaleCase{"xft_nan", {}, "nan", 96, 1}, ScaleCase{"xft_inf", {}, "inf", 96, 1},
        ScaleCase{"xft_empty", {}, "", 96, 1}, ScaleCase{"screen_unknown", {}, {}, 0, 1},
        ScaleCase{"screen_nan", {}, {}, std::nan(""), 1},
        // The variable wins over the desktop, rounded and held the same way.
        ScaleCase{"override_2_on_96", "2", {}, 96, 2},
        ScaleCase{"override_1_5", "1.5", "192", 192, 1.5},
        ScaleCase{"override_1_on_a_192_desktop", "1", "192", 192, 1},
        ScaleCase{"override_1_3_rounds", "1.3", {}, 96, 1.25},
        ScaleCase{"override_below_1", "0.5", {}, 96, 1},
        ScaleCase{"override_negative", "-2", {}, 192, 1},
        ScaleCase{"override_huge", "1e308", {}, 96, app::MAX_SCALE},
        ScaleCase{"override_nan_is_ignored", "nan", "192", 96, 2},
        ScaleCase{"override_inf_is_ignored", "inf", {}, 96, 1},
        ScaleCase{"override_garbage_is_ignored", "2x", {}, 144, 1.5},
        ScaleCase{"override_empty_is_ignored", "", "192", 96, 2}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Text is set to the layout's resolution whenever the two could disagree;
// a desktop whose own resolution rounds to 1 keeps its text as it is.
TEST(DesktopScale, FontsAreLeftAloneOnlyOnADesktopThatRoundsToOne) {
    struct Row {
        double scale;
        bool overridden;
        double font_dpi;
        bool expected;
    } rows[] = {
        {1, false, 96, false}, {1, false, 100, false},         {1, false, 107.9, false},
        {1, false, 72, true},  {1, false, std::nan(""), true}, {1, false, -5, true},
        {1, true, 96, true},   {2, false, 192, true},          {1.25, false, 110, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(app::fonts_need_scaling(r.scale, r.overridden, r.font_dpi), r.expected)
            << r.scale << " " << r.overridden << " " << r.font_dpi;
    }
}

TEST(DesktopScale, LengthsAreRoundedToWholePixels) {
    struct Row {
        double scale;
        int length;
        int expected;
    } rows[] = {{1, 5, 5}, {1.5, 5, 8}, {1.5, 1, 2}, {1.25, 5, 6}, {2, 150, 300}, {1.75, 4, 7}};
    for (const Row& r : rows) {
        app::set_scale(r.scale);
        EXPECT_EQ(app::scaled(r.length), r.expected) << r.scale << " x " << r.length;
    }
    app::set_scale(1.5);
    EXPECT_EQ(app::geometry(800, 600, 100, 100), "1200x900+150+150");
    app::set_scale(1);
}

}  // namespace

// The whole window on displays of the test's own: at Xft.dpi 192, on a
// 192-dpi server and with NEWS_READER_SCALE, the reader stands where twice
// the 96-dpi layout puts it; at 1.5 every length is 1.5 times as long.
namespace {

using test_support::OwnDisplay;
using test_support::TempDir;

struct Report {
    std::map<std::string, int> lengths;
    std::map<std::string, int> places;
    std::map<std::string, std::string> settings;
    std::map<std::string, std::array<int, 4>> wholes;
    std::map<std::string, std::string> files;
    std::map<std::string, int> marks;
};

struct Desktop {
    const char* name;
    int server_dpi;
    const char* resources;       // RESOURCE_MANAGER, "" for none
    const char* scale_variable;  // NEWS_READER_SCALE, nullptr for none
    double scale;
};

void PrintTo(const Desktop& desktop, std::ostream* os) {
    *os << desktop.name;
}

// Runs the probe on a display of its own and reads its report.
Report probe(const Desktop& desktop, const TempDir& dir) {
    const OwnDisplay display(desktop.server_dpi, desktop.resources);
    std::string command = "env -u NEWS_READER_SCALE DISPLAY=" + display.name() +
                          " NR_PROBE_DIR=" + dir.path().string();
    if (desktop.scale_variable != nullptr)
        command += std::string(" NEWS_READER_SCALE=") + desktop.scale_variable;
    command += " " NR_SCALE_PROBE " 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr)
        throw std::runtime_error("cannot run the probe");
    std::string text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, out))
        text.append(buffer, n);
    EXPECT_EQ(::pclose(out), 0) << desktop.name;

    Report report;
    std::istringstream lines(text);
    std::string kind, name;
    while (lines >> kind >> name) {
        if (kind == "L") {
            lines >> report.lengths[name];
        } else if (kind == "P") {
            lines >> report.places[name];
        } else if (kind == "M") {
            lines >> report.marks[name];
        } else if (kind == "W") {
            auto& w = report.wholes[name];
            lines >> w[0] >> w[1] >> w[2] >> w[3];
        } else {
            std::string rest;
            std::getline(lines, rest);
            (kind == "F" ? report.files : report.settings)[name] = rest.substr(1);
        }
    }
    return report;
}

class AtTheDesktopsScale : public testing::TestWithParam<Desktop> {
  protected:
    static void SetUpTestSuite() { imaging::init(); }

    // The 96-dpi layout, probed once, in the first test rather than in the
    // suite's set-up: a failure there would turn every case into a skip.
    static const Report& base() {
        static const TempDir* const dir = new TempDir;
        static const Report* const report = new Report(probe({"base", 96, "", nullptr, 1}, *dir));
        return *report;
    }
};

TEST_P(AtTheDesktopsScale, LayoutFollowsTheScale) {
    const Desktop& desktop = GetParam();
    const TempDir dir;
    const Report& base = AtTheDesktopsScale::base();
    ASSERT_FALSE(base.lengths.empty()) << "the 96-dpi probe reported nothing";
    const Report scaled = probe(desktop, dir);
    const double s = desktop.scale;
    ASSERT_FALSE(scaled.lengths.empty()) << "the probe reported nothing";
    EXPECT_EQ(std::stod(scaled.settings.at("scale")), s);
    EXPECT_EQ(base.lengths.at("window_width"), 800);
    EXPECT_EQ(base.lengths.at("card1_thumbnail_width"), 150);

    // Every length of the layout: exactly the 96-dpi one times the scale, rounded.
    for (const auto& [name, value] : base.lengths) {
        ASSERT_TRUE(scaled.lengths.contains(name)) << name;
        EXPECT_EQ(scaled.lengths.at(name), std::lround(value * s)) << name;
    }
    // Fonts keep their sizes in points, and text grows as the layout does, so
    // everything placed after text stands where the scaled layout puts it.
    // Glyphs are hinted to whole pixels at each size, and at 1.5 every padding
    // of 5 rounds up to 8, which adds up down the column (2.7 % by the fourth
    // card): a few pixels and 5 % either way. Text left at the desktop's size
    // is off by a quarter and more.
    for (const auto& [name, value] : base.settings) {
        if (name != "scale") {
            EXPECT_EQ(scaled.settings.at(name), value) << name;
        }
    }
    for (const auto& [name, value] : base.places) {
        ASSERT_TRUE(scaled.places.contains(name)) << name;
        EXPECT_NEAR(scaled.places.at(name), value * s, 3 + 0.05 * value * s) << name;
    }
    // The unit of scrolling is a tenth of the visible height, at every scale.
    EXPECT_NEAR(scaled.places.at("unit_step"), scaled.places.at("visible_height") / 10.0, 1);
    // What the status bar and the dialog hold shows whole.
    for (const auto* report : {&base, &scaled}) {
        for (const auto& [name, w] : report->wholes) {
            EXPECT_GE(w[1], w[0]) << name << " is given less width than it asks for";
            EXPECT_GE(w[3], w[2]) << name << " is given less height than it asks for";
        }
    }
    // Tab puts a mark round the first title that takes no room of its own:
    // a black ring as wide as the title's margin, gone with the focus.
    for (const auto* report : {&base, &scaled}) {
        ASSERT_TRUE(report->marks.contains("focus_mark_width")) << "Tab reached no title";
        EXPECT_GE(report->marks.at("focus_mark_width"), 2);
        EXPECT_EQ(report->marks.at("focus_mark_round"), 1);
        EXPECT_EQ(report->marks.at("unfocused_as_before"), 1);
    }
    // The thumbnail is made at its size from the source: as sharp as an
    // exact Lanczos-3 resampling to that size.
    if (s == 1 || s == 2) {
        const std::string reference =
            s == 1 ? "photo_1200x800_png.png" : "photo_1200x800_png_300x200.png";
        const double db = imaging_test::psnr(
            imaging_test::read_png_opaque(scaled.files.at("thumbnail")),
            imaging_test::read_png_opaque(imaging_test::fixture_dir() / reference));
        RecordProperty("psnr_db", std::to_string(db));
        EXPECT_GE(db, 35.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    DesktopScale, AtTheDesktopsScale,
    testing::Values(Desktop{"xft_dpi_96_on_a_100_dpi_server", 100, "Xft.dpi:\t96\n", nullptr, 1},
                    Desktop{"hostile_values", 96, "Xft.dpi:\tlots\n", "nan", 1},
                    Desktop{"xft_dpi_192", 96, "Xft.dpi:\t192\n", nullptr, 2},
                    Desktop{"server_at_192_dpi", 192, "", nullptr, 2},
                    Desktop{"variable_2_on_a_96_dpi_server", 96, "", "2", 2},
                    Desktop{"variable_1_5", 96, "", "1.5", 1.5}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
