#include "feeds/feed_root.hpp"

#include <algorithm>
#include <optional>

#include "text/text_helpers.hpp"

namespace feeds {
namespace {

constexpr std::size_t npos = std::string_view::npos;

std::optional<FeedFormat> format_of_root(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    const std::string_view local = colon == npos ? name : name.substr(colon + 1);
    if (local == "rss") {
        return FeedFormat::Rss;
    }
    if (local == "RDF") {
        return FeedFormat::Rdf;
    }
    if (local == "feed") {
        return FeedFormat::Atom;
    }
    if (local == "channel") {
        return FeedFormat::Channel;
    }
    return std::nullopt;
}

// Past a "<!...>" declaration starting at `from`, internal subset included.
std::size_t skip_declaration(std::string_view s, std::size_t from) {
    int depth = 0;
    for (std::size_t i = from; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            i = s.find(c, i + 1);
            if (i == npos) {
                return s.size();
            }
        } else if (c == '<' && s.substr(i, 4) == "<!--") {
            i = s.find("-->", i + 4);
            if (i == npos) {
                return s.size();
            }
            i += 2;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            depth = std::max(depth - 1, 0);
        } else if (c == '>' && depth == 0) {
            return i + 1;
        }
    }
    return s.size();
}

}  // namespace

FeedRoot find_feed_root(std::string_view text) {
    std::size_t pos = 0;
    while ((pos = text.find('<', pos)) != npos) {
        const std::string_view rest = text.substr(pos);
        if (rest.starts_with("<!--")) {
            pos = text.find("-->", pos + 4);
            if (pos == npos) {
                return {};
            }
            pos += 3;
        } else if (rest.starts_with("<?")) {
            pos = text.find("?>", pos + 2);
            if (pos == npos) {
                return {};
            }
            pos += 2;
        } else if (rest.starts_with("<!")) {
            pos = skip_declaration(text, pos + 2);
        } else if (txt::xml_name_starts_at(text, pos + 1)) {
            const std::size_t end = txt::scan_xml_name(text, pos + 1);
            if (end < text.size() &&
                (txt::is_xml_space(text[end]) || text[end] == '>' || text[end] == '/')) {
                if (const auto format = format_of_root(text.substr(pos + 1, end - pos - 1))) {
                    return {pos, *format};
                }
            }
            pos = end;
        } else {
            ++pos;
        }
    }
    return {};
}

}  // namespace feeds
