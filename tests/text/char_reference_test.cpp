// One reader for character references, in the two forms its users need:
// the lenient XML input and the card text read the same text differently.
#include <gtest/gtest.h>

#include <string>

#include "text/char_reference.hpp"

namespace {

using txt::ReferenceSyntax;

TEST(CharacterReference, XmlAndHtmlFormsOfOneReader) {
    // One character more than the XML form accepts. The HTML case reads it whole, with length 44:
    // the ampersand, 42 letters and the semicolon.
    const std::string long_name(42, 'a');
    struct Case {
        const char* name;
        std::string text;
        ReferenceSyntax syntax;
        std::size_t length;  // 0: no reference
        bool numeric;
        // 0x110000, one past the last code point, stands for a number out of range.
        char32_t value;
        std::string named;
    };
    // The length runs from the ampersand through the semicolon if there is one: "&#233;x" gives 6,
    // and "&#65 b" gives 4 in XML. Where both forms get the same text, the pair pins down how they
    // differ.
    const Case cases[] = {
        {"decimal", "&#233;x", ReferenceSyntax::Xml, 6, true, 233, ""},
        {"hex either case", "&#XfF;", ReferenceSyntax::Html, 6, true, 0xFF, ""},
        {"xml takes a missing semicolon", "&#65 b", ReferenceSyntax::Xml, 4, true, 65, ""},
        {"html wants the semicolon", "&#65 b", ReferenceSyntax::Html, 0, false, 0, ""},
        {"xml: nine digits are out of range", "&#000000065;", ReferenceSyntax::Xml, 12, true,
         0x110000, ""},
        {"html: leading zeros do not count", "&#000000065;", ReferenceSyntax::Html, 12, true, 65,
         ""},
        {"html saturates past unicode", "&#99999999999;", ReferenceSyntax::Html, 14, true, 0x110000,
         ""},
        {"no digits", "&#x;", ReferenceSyntax::Xml, 0, false, 0, ""},
        {"named, known or not", "&nosuch;", ReferenceSyntax::Html, 8, false, 0, "nosuch"},
        {"named needs its semicolon", "&amp b", ReferenceSyntax::Xml, 0, false, 0, ""},
        {"xml names stop at 41 characters", "&" + long_name + ";", ReferenceSyntax::Xml, 0, false,
         0, ""},
        {"html names have no such limit", "&" + long_name + ";", ReferenceSyntax::Html, 44, false,
         0, long_name},
        {"bare ampersand", "& b", ReferenceSyntax::Html, 0, false, 0, ""},
    };
    for (const Case& c : cases) {
        const txt::CharacterReference ref = txt::read_character_reference(c.text, 0, c.syntax);
        EXPECT_EQ(ref.length, c.length) << c.name;
        // Without a reference only the length is checked; the other fields are left open.
        if (ref.length == 0)
            continue;
        EXPECT_EQ(ref.numeric, c.numeric) << c.name;
        EXPECT_EQ(ref.value, c.value) << c.name;
        EXPECT_EQ(ref.name, c.named) << c.name;
    }
}

// One windows-1252 table serves stray bytes and HTML's numeric references.
TEST(CharacterReference, HtmlReadsC1AsWindows1252) {
    EXPECT_EQ(txt::windows_1252_character(0x80), U'\u20AC');
    EXPECT_EQ(txt::windows_1252_character(0x81), char32_t{0x81});  // unassigned: kept
    EXPECT_EQ(txt::windows_1252_character(0xE9), char32_t{0xE9});
    // From 0x80 to 0x9F HTML takes the number as a windows-1252 byte, so 0x93 becomes a left
    // quotation mark.
    EXPECT_EQ(txt::html_numeric_character(0x93), U'\u201C');
    // Zero, a surrogate and a number past Unicode become U+FFFD. That covers 0x110000, which the
    // reader gives for numbers too large.
    EXPECT_EQ(txt::html_numeric_character(0), char32_t{0xFFFD});
    EXPECT_EQ(txt::html_numeric_character(0xD800), char32_t{0xFFFD});
    EXPECT_EQ(txt::html_numeric_character(0x110000), char32_t{0xFFFD});
    EXPECT_EQ(txt::html_numeric_character(0x1F600), char32_t{0x1F600});
}

}  // namespace
