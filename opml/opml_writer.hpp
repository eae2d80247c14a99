// Writes the feed list as an OPML 2.0 subscription list.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace opml {

struct ExportOutline {
    std::string address;
    std::optional<std::string> title;     // the address when absent
    std::optional<std::string> html_url;  // the feed's web page
};

// The whole document, UTF-8, one outline per feed in the given order. Each
// address is written exactly (XML-escaped); it must pass
// representable_in_xml. Characters XML cannot carry are left out of titles.
std::string write_opml(std::span<const ExportOutline> outlines);

// False when `text` holds a character XML 1.0 cannot represent (NUL and the
// other control characters but tab, line feed and carriage return;
// U+FFFE, U+FFFF) or is not valid UTF-8.
bool representable_in_xml(std::string_view text);

}  // namespace opml
