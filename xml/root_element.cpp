/*
 * Scans from one '<' to the next, stepping over whole comments, processing instructions and
 * declarations so that tags inside them are not taken for the root. The caller's test decides on
 * the name of a remaining start tag; a rejected one just moves the scan on.
 */
#include "xml/root_element.hpp"

#include <algorithm>

#include "text/text_helpers.hpp"

namespace xml {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Past a "<!...>" declaration starting at `from`, internal subset included.
std::size_t skip_declaration(std::string_view s, std::size_t from) {
    int depth = 0;
    for (std::size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            // Quoted text is jumped over, so a '>' or bracket inside it does not count.
            i = s.find(c, i + 1);
            if (i == npos) {
                return s.size();
            }
        } else if (c == '<' && s.substr(i, 4) == "<!--") {
            i = s.find("-->", i + 4);
            if (i == npos) {
                return s.size();
            }
            // Lands on the comment's '>'; the loop's increment then passes it, or it would end the
            // declaration.
            i += 2;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            // Clamped because after a stray ']' a negative depth would keep the closing '>' from
            // matching.
            depth = std::max(depth - 1, 0);
        } else if (c == '>' && depth == 0) {
            return i + 1;
        }
    }
    return s.size();
}

}  // namespace

std::size_t find_root_element(std::string_view text, RootTest is_root) {
    std::size_t pos = 0;
    while ((pos = text.find('<', pos)) != npos) {
        const std::string_view rest = text.substr(pos);
        if (rest.starts_with("<!--")) {
            pos = text.find("-->", pos + 4);
            if (pos == npos) {
                return npos;
            }
            pos += 3;
        } else if (rest.starts_with("<?")) {
            pos = text.find("?>", pos + 2);
            if (pos == npos) {
                return npos;
            }
            pos += 2;
        } else if (rest.starts_with("<!")) {
            pos = skip_declaration(text, pos + 2);
        } else if (txt::xml_name_starts_at(text, pos + 1)) {
            const std::size_t end = txt::scan_xml_name(text, pos + 1);
            if (end < text.size() &&
                (txt::is_xml_space(text[end]) || text[end] == '>' || text[end] == '/')) {
                if (is_root(text.substr(pos + 1, end - pos - 1))) {
                    return pos;
                }
            }
            // Resumes after the name, not the tag, so a '<' inside an unterminated tag is still
            // seen.
            pos = end;
        } else {
            ++pos;
        }
    }
    return npos;
}

}  // namespace xml
