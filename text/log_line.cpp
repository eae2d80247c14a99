/*
 * Makes outside text fit for one log line by cutting it at a code point limit first and escaping
 * control bytes afterwards, so escapes do not count towards the limit.
 */
#include "text/log_line.hpp"

#include "text/text_helpers.hpp"

namespace txt {

std::string one_line(std::string_view text) {
    const std::string_view kept = first_code_points(text, LOG_FIELD_MAX_CODE_POINTS);
    std::string out;
    out.reserve(kept.size() + 3);
    for (const char c : kept) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            // A line feed, 0x0A, becomes the four characters \x0a.
            out += hex[u >> 4];
            out += hex[u & 0xF];
        } else {
            out += c;
        }
    }
    if (kept.size() < text.size())
        out += "...";
    return out;
}

}  // namespace txt
