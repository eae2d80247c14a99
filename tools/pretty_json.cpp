/*
 * Appends a JSON value to a string, indented by two spaces a level, by recursion through objects
 * and arrays. Strings and object keys share one escaping routine, which first checks their UTF-8:
 * valid text is copied with only the necessary escapes, and the rest goes to the library's own
 * dump. Everything is appended to the one output string, so no nested value is built separately
 * first.
 */
#include "tools/pretty_json.hpp"

#include <cstdint>
#include <string_view>

namespace tools {
namespace {

// Strict UTF-8 (RFC 3629): no overlong forms, surrogates or code points past
// U+10FFFF, as the library's own decoder reads it.
bool valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* const end = p + text.size();
    const auto in = [](std::uint8_t b, std::uint8_t lo, std::uint8_t hi) {
        return b >= lo && b <= hi;
    };
    while (p < end) {
        const std::uint8_t b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        // Checked against the sequence length before any later byte is read, so a character cut
        // off at the end of the text is invalid and never read past.
        std::ptrdiff_t left = end - p;
        if (in(b, 0xC2, 0xDF)) {
            if (left < 2 || !in(p[1], 0x80, 0xBF))
                return false;
            p += 2;
        } else if (in(b, 0xE0, 0xEF)) {
            // Only the second byte's range depends on the lead: after E0, anything below A0 would
            // be an overlong form, and after ED, anything above 9F would be a surrogate (ED A0 80
            // is U+D800).
            const std::uint8_t lo = b == 0xE0 ? 0xA0 : 0x80;
            const std::uint8_t hi = b == 0xED ? 0x9F : 0xBF;
            if (left < 3 || !in(p[1], lo, hi) || !in(p[2], 0x80, 0xBF))
                return false;
            p += 3;
        } else if (in(b, 0xF0, 0xF4)) {
            // F0 followed by less than 90 would be overlong; F4 90 80 80 would already be
            // U+110000.
            const std::uint8_t lo = b == 0xF0 ? 0x90 : 0x80;
            const std::uint8_t hi = b == 0xF4 ? 0x8F : 0xBF;
            if (left < 4 || !in(p[1], lo, hi) || !in(p[2], 0x80, 0xBF) || !in(p[3], 0x80, 0xBF))
                return false;
            p += 4;
        } else {
            // Left over are continuation bytes without a lead, C0 and C1, which could only start
            // overlong forms, and F5 to FF.
            return false;
        }
    }
    return true;
}

void append_string(std::string& out, const std::string& text) {
    if (!valid_utf8(text)) {
        // The dump writes its own quotes and puts U+FFFD in place of invalid bytes, where its
        // strict mode would throw.
        out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // Copies the plain bytes before the escaped one in one go. For a"b, the quote at 1 copies
        // "a" and moves `run` to 2; the append after the loop then adds "b".
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += HEX[c >> 4];
                out += HEX[c & 0xF];
        }
    }
    out.append(text, run, text.size() - run);
    out += '"';
}

void append_indent(std::string& out, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

}  // namespace

// `depth` is the level of the line the value starts on. That line's indent is left to the caller;
// items go one level deeper and the closing bracket returns to `depth`. No line break follows the
// value.
void append_pretty_json(std::string& out, const nlohmann::json& value, int depth) {
    switch (value.type()) {
        case nlohmann::json::value_t::object: {
            // Without this, an empty object would be split over two lines by the indent before its
            // closing brace.
            if (value.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (!first)
                    out += ',';
                first = false;
                append_indent(out, depth + 1);
                append_string(out, key);
                out += ": ";
                append_pretty_json(out, item, depth + 1);
            }
            append_indent(out, depth);
            out += '}';
            return;
        }
        case nlohmann::json::value_t::array: {
            if (value.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const nlohmann::json& item : value) {
                if (!first)
                    out += ',';
                first = false;
                append_indent(out, depth + 1);
                append_pretty_json(out, item, depth + 1);
            }
            append_indent(out, depth);
            out += ']';
            return;
        }
        case nlohmann::json::value_t::string:
            append_string(out, value.get_ref<const std::string&>());
            return;
        default:
            // Numbers, booleans and null hold no strings and no line breaks.
            out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

}  // namespace tools
