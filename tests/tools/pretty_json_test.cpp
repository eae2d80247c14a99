// feed_dump prints each record as it is made: what it prints must be what one
// dump of the whole list would have printed, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "tools/pretty_json.hpp"

namespace {

using nlohmann::json;

std::string library_dump(const json& value) {
    return value.dump(2, ' ', false, json::error_handler_t::replace);
}

std::string pretty(const json& value, int depth = 0) {
    std::string out;
    tools::append_pretty_json(out, value, depth);
    return out;
}

TEST(PrettyJson, StringsEscapedAsTheLibraryDoes) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"plain", "Hello, world"},
        {"empty", ""},
        {"quotes and backslashes", "say \"hi\" \\ bye\\"},
        {"named control escapes", "\b\t\n\f\r"},
        {"other controls as \\u00xx", std::string("a\x01\x1f\x0b", 4) + std::string(1, '\0') + "z"},
        {"delete is not escaped",
         "a\x7f"
         "b"},
        {"two-, three- and four-byte UTF-8", "é ש अ € 😀"},
        {"a lone continuation byte", "a\x80z"},
        {"a sequence cut short", "ab\xe2\x82"},
        {"an overlong slash", "\xc0\xaf"},
        {"a surrogate", "\xed\xa0\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80"},
        {"invalid among escapes", "\"\n\xff\t"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pretty(json(c.text)), library_dump(json(c.text))) << c.name;
        // Keys go through the same escaping.
        const json object = {{c.text, c.text}};
        EXPECT_EQ(pretty(object), library_dump(object)) << c.name << " as a key";
    }
}

TEST(PrettyJson, NestingAsOneDumpOfTheWholeList) {
    const json record = {
        {"feed", {{"title", "T"}, {"image", json::object()}, {"none", nullptr}}},
        {"entries", {{{"title", "a"}, {"links", json::array()}}, {{"n", 3}, {"ok", true}}}},
    };
    const json other = {{"entries", json::array()}, {"feed", {{"title", ""}}}};
    EXPECT_EQ(pretty(record), library_dump(record));
    // Elements printed one by one at depth 1 between "[" and "]".
    const std::string list = "[\n  " + pretty(record, 1) + ",\n  " + pretty(other, 1) + "\n]";
    EXPECT_EQ(list, library_dump(json::array({record, other})));
}

}  // namespace
