// The shaped label: which texts get it, that it answers as Tk's label does,
// and that it shows what Pango draws for its text.
#include <gtest/gtest.h>
#include <pango/pangoxft.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/label_pixels.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/uncovered_window.hpp"
#include "tk/interp.hpp"
#include "tk/shaped_label.hpp"
#include "tk/text_extent.hpp"
#include "tk/widget.hpp"

namespace {

using test_support::compare;
using test_support::pango_image;
using test_support::window_image;

constexpr const char* ARABIC = "مرحبا بالعالم، هذا اختبار لقارئ الأخبار";
constexpr const char* HEBREW = "שלום עולם, זהו מבחן של קורא החדשות";
constexpr const char* DEVANAGARI = "प्रभावित क्षेत्र में बारिश हुई";

int number(const std::string& text) {
    return std::stoi(text);
}

TEST(ShapedLabel, OnlyTextsThatNeedShapingOrReorderingGetIt) {
    struct Case {
        const char* name;
        const char* text;
        bool shaped;
    };
    const Case cases[] = {
        {"latin", "Hello, world: caf\u00e9 [exec x] {$y}", false},
        {"greek, cyrillic", "\u03b1\u03b2\u03b3 \u0436\u0443\u0440\u043d\u0430\u043b", false},
        {"cjk and hangul syllables", "\u65b0\u805e \u30cb\u30e5\u30fc\u30b9 \ud55c\uad6d", false},
        {"emoji", "news \U0001F600", false},
        {"empty", "", false},
        {"arabic", ARABIC, true},
        {"hebrew word in latin", "The word \u05e9\u05dc\u05d5\u05dd means peace", true},
        {"devanagari", DEVANAGARI, true},
        {"thai", "\u0e02\u0e48\u0e32\u0e27", true},
        {"khmer", "\u1796\u17d0\u178f\u17cc\u1798\u17b6\u1793", true},
        {"tibetan", "\u0f56\u0f7c\u0f51", true},
        {"sinhala", "\u0db4\u0dd4\u0dc0\u0dad\u0dca", true},
        {"syriac", "\u0710\u0720\u0717\u0710", true},
        {"right-to-left mark alone", "abc\u200f", true},
        {"adlam, beyond the BMP", "\U0001E900", true},
        {"cut multi-byte sequence", "abc\xd8", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tk::needs_shaping(c.text), c.shaped) << c.name;
        EXPECT_EQ(tk::label_kind(c.text), c.shaped ? tk::SHAPED_LABEL : "label") << c.name;
    }
}

// The font Pango is given has the size Tk draws with: a Latin text is as
// wide in both, and a line about as tall, whatever the desktop's scale.
TEST(ShapedLabel, PangoFontHasTheSizeTkDrawsWith) {
    const char* const fonts[] = {
        "{Century Gothic} 18 bold", "{Century Gothic} 15 italic", "{Helvetica Neue} 16 bold",
        "{Helvetica Neue} 14",      "{Apple SF Pro} 16",          "TkDefaultFont",
    };
    const std::string sample = "The quick brown fox jumps over the lazy dog, 0123456789.";
    auto* context = pango_font_map_create_context(pango_xft_get_font_map(XOpenDisplay(nullptr), 0));
    for (const char* font : fonts) {
        PangoLayout* layout = pango_layout_new(context);
        PangoFontDescription* desc =
            pango_font_description_from_string(tk::shaped_font_description(font).c_str());
        pango_layout_set_font_description(layout, desc);
        pango_layout_set_text(layout, sample.c_str(), -1);
        int width = 0;
        int height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        const int tk_width = number(tk::call({"font", "measure", font, sample}));
        const int tk_height = number(tk::call({"font", "metrics", font, "-linespace"}));
        EXPECT_LE(std::abs(width - tk_width), std::max(2, tk_width / 50))
            << font << ": Pango " << width << " px, Tk " << tk_width << " px";
        EXPECT_LE(std::abs(height - tk_height), std::max(2, tk_height / 8))
            << font << ": Pango line " << height << " px, Tk " << tk_height << " px";
        pango_font_description_free(desc);
        g_object_unref(layout);
    }
    g_object_unref(context);
}

// The size measured from one shaping pass is the size of Pango's own
// wrapped layout, for every script, font and width; the texts a column
// shows take that pass rather than Pango's slower breaker.
TEST(ShapedLabel, MeasuresWrappedTextAsPangoLaysItOut) {
    std::string summary;
    while (summary.size() < 700)
        summary += std::string(ARABIC) + "، 2024 (BBC News) ";
    struct Text {
        const char* name;
        std::string text;
        bool one_pass;  // at about the width of a card
    };
    const Text texts[] = {
        {"arabic summary", summary, true},
        {"hebrew", std::string(HEBREW) + " " + HEBREW + " " + HEBREW, true},
        {"devanagari", std::string(DEVANAGARI) + " " + DEVANAGARI + " " + DEVANAGARI, true},
        {"devanagari with latin",
         std::string(DEVANAGARI) + " (BBC News) " + DEVANAGARI + " Reuters", true},
        {"latin with hebrew", "The word \u05e9\u05dc\u05d5\u05dd means peace, said the reader.",
         true},
        {"paragraphs", std::string(ARABIC) + "\n\n" + HEBREW + "\nAuthor\nMon, 01 Jan 2024", true},
        {"neutral paragraphs and other breaks",
         std::string(ARABIC) + "\n2024 (10:00)\r\n- 5 -\u2029" + HEBREW + "\n", true},
        {"spaces", std::string("  ") + ARABIC + "    " + ARABIC + "   ", true},
        {"tab", std::string(ARABIC) + "\t" + ARABIC, false},
        {"one long word", std::string(200, 'x') + ARABIC, false},
        {"soft hyphens", std::string(ARABIC) + " ver\u00adbose\u00adness\u00ades", true},
        {"invisible characters", std::string(ARABIC) + "\u200b\u200d\u2060 \u200f" + HEBREW, true},
    };
    const char* const fonts[] = {"Helvetica Neue 14px", "Century Gothic Bold Italic 24px",
                                 "Noto Sans Arabic 11px"};
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    PangoContext* context =
        pango_font_map_create_context(pango_xft_get_font_map(display, DefaultScreen(display)));
    for (const auto& t : texts) {
        for (const char* font : fonts) {
            PangoFontDescription* desc = pango_font_description_from_string(font);
            for (int wrap = 40; wrap <= 720; wrap += 17) {
                const std::string where =
                    std::string(t.name) + ", " + font + ", " + std::to_string(wrap) + " px";
                PangoLayout* layout = pango_layout_new(context);
                pango_layout_set_font_description(layout, desc);
                pango_layout_set_text(layout, t.text.data(), static_cast<int>(t.text.size()));
                const auto measured = tk::detail::wrapped_extent(layout, wrap * PANGO_SCALE);
                if (wrap == 601 && std::string_view(font).starts_with("Helvetica")) {
                    EXPECT_EQ(measured.has_value(), t.one_pass) << where;
                }
                pango_layout_set_width(layout, wrap * PANGO_SCALE);
                pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
                if (measured) {
                    int widest = 0;
                    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
                        PangoRectangle line;
                        pango_layout_line_get_extents(static_cast<PangoLayoutLine*>(l->data),
                                                      nullptr, &line);
                        widest = std::max(widest, line.width);
                    }
                    PangoRectangle logical;
                    pango_layout_get_extents(layout, nullptr, &logical);
                    EXPECT_EQ(measured->width, widest) << where;
                    EXPECT_EQ(measured->height, logical.height) << where;
                }
                g_object_unref(layout);
            }
            pango_font_description_free(desc);
        }
    }
    g_object_unref(context);
    XCloseDisplay(display);
}

// Without its module (a broken install) a shaped text still shows, in
// Tk's label, and the program says once why.
TEST(ShapedLabel, WithoutItsModuleTksLabelShowsTheText) {
    const test_support::TempDir root;
    std::filesystem::create_directories(root.path() / "bin");
    const auto copy = root.path() / "bin" / "shaped_probe";
    std::filesystem::copy_file(NR_SHAPED_PROBE, copy);
    struct Run {
        std::string output;  // standard error, then standard output
        int status;
    };
    const auto run = [](const std::filesystem::path& program) {
        FILE* pipe = popen(("'" + program.string() + "' 2>&1").c_str(), "r");
        std::string output;
        char buffer[512];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        return Run{output, pclose(pipe)};
    };
    const std::string shown =
        "Label\n\u0645\u0631\u062d\u0628\u0627 "
        "\u0628\u0627\u0644\u0639\u0627\u0644\u0645\n";
    const std::string reason = "texts that need shaping are drawn by Tk";

    const Run installed = run(NR_SHAPED_PROBE);
    EXPECT_EQ(installed.output, shown + "pango\n");
    EXPECT_EQ(installed.status, 0);

    const Run broken = run(copy);
    EXPECT_TRUE(broken.output.ends_with(shown + "tk\n")) << broken.output;
    const auto first = broken.output.find(reason);
    EXPECT_NE(first, std::string::npos) << broken.output;
    EXPECT_EQ(broken.output.find(reason, first + 1), std::string::npos) << broken.output;
    EXPECT_EQ(broken.status, 0);
}

class ShapedLabelOnScreen : public test_support::UncoveredWindow {
  protected:
    tk::Widget make(const tk::Args& options, std::string_view kind = tk::SHAPED_LABEL) {
        auto label = tk::Widget::create(kind, window, options);
        label.pack({"-fill", "x"});
        tk::call({"update"});
        return label;
    }
    static int req(const tk::Widget& w, const char* what) {
        return number(tk::call({"winfo", what, w.path()}));
    }
};

TEST_F(ShapedLabelOnScreen, AnswersAsTkLabelDoes) {
    const test_support::TempDir folder;
    const std::string marker = (folder.path() / "pwned").string();
    const std::string text = std::string(ARABIC) + " [exec touch " + marker + "] {$x \\";
    auto label = make({"-text",    text,     "-fg",         "blue",
                       "-bg",      "grey95", "-font",       "{Helvetica Neue} 14",
                       "-justify", "left",   "-anchor",     "w",
                       "-cursor",  "hand2",  "-wraplength", "600",
                       "-padx",    "3",      "-pady",       "2"});
    struct Row {
        const char* option;
        std::string value;
    };
    const Row rows[] = {
        {"-text", text},
        {"-fg", "blue"},
        {"-foreground", "blue"},
        {"-bg", "grey95"},
        {"-font", "{Helvetica Neue} 14"},
        {"-justify", "left"},
        {"-anchor", "w"},
        {"-cursor", "hand2"},
        {"-wraplength", "600"},
        {"-padx", "3"},
        {"-pady", "2"},
        {"-relief", "flat"},
        {"-borderwidth", "1"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(label.cget(r.option), r.value) << r.option;
    EXPECT_EQ(tk::call({"winfo", "class", label.path()}), "Label");
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_THROW(label.configure({"-nonsense", "1"}), std::exception);
    EXPECT_THROW(label.configure({"-anchor", "sideways"}), std::exception);
    EXPECT_EQ(label.cget("-anchor"), "w");

    // A binding fires as on any window.
    int pressed = 0;
    label.bind("<Button-1>", [&](auto) { ++pressed; });
    tk::call({"event", "generate", label.path(), "<Button-1>", "-x", "2", "-y", "2"});
    EXPECT_EQ(pressed, 1);

    // Its command dies with it, and renaming the command away destroys it.
    label.destroy();
    EXPECT_EQ(tk::call({"info", "commands", label.path()}), "");
    auto other = make({"-text", HEBREW});
    tk::call({"rename", other.path(), ""});
    EXPECT_FALSE(other.exists());
}

// The size request is the text wrapped at the wrap width plus border and
// padding on each side, as Tk's label asks, and follows every change.
TEST_F(ShapedLabelOnScreen, RequestsTheWrappedTextsSize) {
    const std::string font = "{Helvetica Neue} 14";
    const int line = number(tk::call({"font", "metrics", font, "-linespace"}));
    std::string paragraph;
    for (int i = 0; i < 6; ++i)
        paragraph += std::string(ARABIC) + " ";
    auto label = make({"-text", ARABIC, "-font", font});
    const int one_line_width = req(label, "reqwidth");
    const int one_line_height = req(label, "reqheight");
    EXPECT_GT(one_line_width, 4);
    // One line, about as tall as Tk's: the script's own font sets the height.
    EXPECT_GE(one_line_height - 4, line * 3 / 4);
    EXPECT_LE(one_line_height - 4, line * 3 / 2);

    label.configure({"-text", paragraph, "-wraplength", "300"});
    EXPECT_LE(req(label, "reqwidth"), 300 + 4);
    EXPECT_GT(req(label, "reqwidth"), 200);
    EXPECT_GE(req(label, "reqheight"), 4 * line);

    label.configure({"-padx", "10", "-pady", "20", "-borderwidth", "3"});
    const int wrapped_height = req(label, "reqheight");
    label.configure({"-padx", "1", "-pady", "1", "-borderwidth", "1"});
    EXPECT_EQ(wrapped_height - req(label, "reqheight"), 2 * (19 + 2));

    label.configure({"-text", ARABIC, "-wraplength", "0"});
    EXPECT_EQ(req(label, "reqwidth"), one_line_width);
    EXPECT_EQ(req(label, "reqheight"), one_line_height);

    // A larger font is a larger text, with nothing else changed.
    label.configure({"-font", "{Helvetica Neue} 28"});
    EXPECT_GT(req(label, "reqwidth"), one_line_width);
    EXPECT_GT(req(label, "reqheight"), one_line_height);
}

// What the window shows is Pango's drawing of the text with the label's
// font; Tk's own label, drawing one character after another, is not.
TEST_F(ShapedLabelOnScreen, ShowsPangosDrawingOfEveryScript) {
    struct Style {
        const char* name;
        tk::Args options;
    };
    // The card labels' settings, and the About window's (centred).
    const Style styles[] = {
        {"header title",
         {"-font", "{Century Gothic} 18 bold", "-bg", "thistle2", "-fg", "firebrick3", "-justify",
          "left", "-anchor", "w", "-wraplength", "800"}},
        {"news detail",
         {"-font", "{Helvetica Neue} 14", "-bg", "grey95", "-fg", "blue", "-justify", "left",
          "-anchor", "w", "-wraplength", "600"}},
        {"about", {"-font", "{Apple SF Pro} 16"}},
    };
    const std::string texts[] = {
        ARABIC,
        HEBREW,
        DEVANAGARI,
        // Right to left with a Latin name, a number and brackets.
        "أعلنت شركة Acme Labs عن 42 منتجا (جديدا) اليوم",
        // Left to right with one Hebrew word.
        "The word שלום means peace",
        // A right-to-left paragraph, then a left-to-right one.
        std::string(HEBREW) + "\n\nAuthor: N/A",
    };
    for (const auto& style : styles) {
        for (const auto& text : texts) {
            tk::Args options = style.options;
            options.insert(options.end(), {"-text", text});
            auto label = make(options);
            const auto expected = pango_image(label.path());
            const auto shown = window_image(label.path());
            const auto d = compare(shown, expected, expected.at(0, 0));
            EXPECT_GT(d.ink, 50) << style.name << ": " << text;
            EXPECT_LE(d.differing, d.ink / 50) << style.name << ": " << text;

            label.destroy();

            // Tk's own label with the same settings fails the same comparison.
            auto tk_label = make(options, "label");
            const auto tk_expected = pango_image(tk_label.path());
            const auto tk_d =
                compare(window_image(tk_label.path()), tk_expected, tk_expected.at(0, 0));
            EXPECT_GT(tk_d.differing, tk_d.ink / 50) << style.name << ": " << text;
            tk_label.destroy();
        }
    }
}

// A right-to-left text stands against the right edge of a label wider than
// the text; a left-to-right one against the left edge. How wide the text is
// depends on the fonts installed (a script no font covers is drawn as boxes
// of the fallback font), so the label's own measure says where it may stand.
TEST_F(ShapedLabelOnScreen, RightToLeftParagraphStandsAtTheRightEdge) {
    tk::call({"wm", "geometry", window.path(), "700x200+0+0"});
    struct Case {
        std::string text;
        bool right;
    };
    const Case cases[] = {{ARABIC, true}, {HEBREW, true}, {DEVANAGARI, false}};
    for (const auto& c : cases) {
        auto label = make(
            {"-text", c.text, "-anchor", "w", "-justify", "left", "-bg", "white", "-fg", "black"});
        const auto shown = window_image(label.path());
        // The text with the label's padding, as Pango measures it.
        const int text_width = req(label, "reqwidth");
        ASSERT_GT(shown.width, text_width + 100) << c.text;
        int first = shown.width;
        int last = -1;
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                if (shown.at(x, y) != 0xFFFFFF) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        }
        ASSERT_GE(last, 0) << "nothing drawn: " << c.text;
        if (c.right) {
            EXPECT_GE(first, shown.width - text_width) << c.text;
            EXPECT_GE(last, shown.width - 8) << c.text;
        } else {
            EXPECT_LE(first, 8) << c.text;
            EXPECT_LT(last, text_width) << c.text;
        }
        label.destroy();
    }
}

}  // namespace
