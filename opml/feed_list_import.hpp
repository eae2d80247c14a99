// Merging an OPML document's feeds into the feed list: which addresses are
// appended, which are skipped and why, and the list's new content.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "opml/opml_reader.hpp"

namespace opml {

struct SkippedAddress {
    std::string address;
    std::string reason;  // "already in the list", "not http or https", ...

    bool operator==(const SkippedAddress&) const = default;
};

struct ListImport {
    std::string content;  // the list's old bytes, then one line per added address
    std::vector<std::string> added;
    std::vector<SkippedAddress> skipped;
};

// `list_bytes` is the list file as stored; `list_text` the same file as the
// reader reads it (line breaks as line feeds), which decides what is
// already listed. The old bytes stay a prefix of the content; a missing
// final line break is added before the first new line, and new lines end
// with the line break the file already uses (a line feed in a file without
// any).
ListImport import_into_list(std::string_view list_bytes, std::string_view list_text,
                            const std::vector<FeedOutline>& outlines);

}  // namespace opml
