/*
 * Decodes the bytes, then sanitizes from the root on; without a root the result is empty.
 */
#include "xml/lenient_xml.hpp"

#include "text/text_helpers.hpp"
#include "xml/encoding.hpp"
#include "xml/sanitizer.hpp"

namespace xml {

CleanDocument read_lenient_xml(std::string_view bytes, const LenientOptions& options) {
    std::string storage;
    const DecodedDocument decoded = decode_document(bytes, storage, options.is_root);
    if (decoded.root == std::string_view::npos) {
        return {};
    }
    const std::string_view from_root = decoded.text.substr(decoded.root);
    SanitizedXml clean = sanitize_xml(from_root, options.empty_elements);
    // Copied, since the view may lie in the local storage; for "<rss>" the scan ends at 4, so 3
    // characters.
    return {std::move(clean.text),
            std::string(from_root.substr(1, txt::scan_xml_name(from_root, 1) - 1)), clean.complete};
}

}  // namespace xml
