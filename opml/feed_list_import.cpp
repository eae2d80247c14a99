/*
 * Appends the feed addresses of an outline to an existing feed list. The list's lines first go
 * into a set, then each outline either gets a reason to be skipped or is added to the content, the
 * result and the set. The existing bytes stay as they were, and new lines follow their line break
 * style.
 */
#include "opml/feed_list_import.hpp"

#include <unordered_set>

#include "text/text_helpers.hpp"

namespace opml {
namespace {

bool has_web_scheme(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view scheme = address.substr(0, colon);
    return txt::equals_ignoring_ascii_case(scheme, "http") ||
           txt::equals_ignoring_ascii_case(scheme, "https");
}

// A character reference can put a line break (or worse) into an attribute
// value; written to the list it would become two addresses.
bool holds_control_character(std::string_view address) {
    for (const char c : address) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
        // characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

// The first break decides: "a\r\nb" gives "\r\n", a lone "\r" gives "\r", and a list without
// breaks gives "\n".
std::string_view line_break_of(std::string_view bytes) {
    const std::size_t at = bytes.find_first_of("\r\n");
    if (at == std::string_view::npos || bytes[at] == '\n')
        return "\n";
    return at + 1 < bytes.size() && bytes[at + 1] == '\n' ? "\r\n" : "\r";
}

}  // namespace

ListImport import_into_list(std::string_view list_bytes, std::string_view list_text,
                            const std::vector<FeedOutline>& outlines) {
    std::unordered_set<std::string_view> listed;
    // For "a\nb" the starts are 0 and 2, then 4 ends the loop. An empty last line is entered too,
    // harmlessly: an empty address already fails the scheme check.
    for (std::size_t at = 0; at <= list_text.size();) {
        std::size_t end = list_text.find('\n', at);
        if (end == std::string_view::npos)
            end = list_text.size();
        listed.insert(list_text.substr(at, end - at));
        at = end + 1;
    }

    ListImport result;
    result.content = list_bytes;
    const std::string_view line_break = line_break_of(list_bytes);
    for (const FeedOutline& outline : outlines) {
        const std::string& address = outline.address;
        std::string reason;
        if (!is_feed_type(outline.type)) {
            reason = "not a feed (outline type \"" + outline.type + "\")";
        } else if (!has_web_scheme(address)) {
            reason = "not http or https";
        } else if (holds_control_character(address)) {
            reason = "holds a line break or control character";
        } else if (listed.contains(address)) {
            reason = "already in the list";
        }
        if (!reason.empty()) {
            result.skipped.push_back({address, std::move(reason)});
            continue;
        }
        // Without this, a last line lacking its break would run together with the first added
        // address.
        if (!result.content.empty() && result.content.back() != '\n' &&
            result.content.back() != '\r') {
            result.content += line_break;
        }
        result.content += address;
        result.content += line_break;
        result.added.push_back(address);
        // Points into `outlines`, which outlives the set.
        listed.insert(address);
    }
    return result;
}

}  // namespace opml
