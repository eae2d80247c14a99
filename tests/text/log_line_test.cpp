// Outside text in a diagnostic: one line, nothing hidden, bounded.
#include <gtest/gtest.h>

#include <string>

#include "text/log_line.hpp"

namespace {

// Control characters appear as \x and two hex digits, so the result stays on one line and an
// escape sequence can't act on a terminal.
TEST(LogLine, ControlCharactersShowAndLongTextIsCut) {
    const std::size_t max = txt::LOG_FIELD_MAX_CODE_POINTS;
    std::string two_byte_at_limit;  // the cut must not split a character
    // The limit counts code points, so this text has twice as many bytes as the limit.
    for (std::size_t i = 0; i < max; ++i)
        two_byte_at_limit += "\u00e9";
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    // The NUL case gives its length, 9, as a plain literal would end at the NUL. The dots come on
    // top of the limit.
    const Case cases[] = {
        {"plain text as it is", "https://a.example/f?x=1 y", "https://a.example/f?x=1 y"},
        {"line breaks and tab", "a\nb\r\nc\td", "a\\x0ab\\x0d\\x0ac\\x09d"},
        {"a trailing line break stays visible", "reason\n", "reason\\x0a"},
        {"NUL, ESC and DEL", std::string("a\0b\x1b[31m\x7f", 9), "a\\x00b\\x1b[31m\\x7f"},
        {"bytes above ASCII untouched", "caf\u00e9 \xff", "caf\u00e9 \xff"},
        {"at the limit, whole", two_byte_at_limit, two_byte_at_limit},
        {"past it, cut between characters", two_byte_at_limit + "\u00e8\n",
         two_byte_at_limit + "..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(txt::one_line(c.text), c.shown) << c.name;
}

}  // namespace
