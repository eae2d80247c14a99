#include "feeds/feed_input.hpp"

#include "feeds/xml_encoding.hpp"
#include "feeds/xml_sanitizer.hpp"

namespace feeds {

FeedInput read_feed_input(std::string_view bytes) {
    std::string storage;
    const DecodedFeed decoded = decode_feed_document(bytes, storage);
    if (!decoded.root.found()) {
        return {};
    }
    return {sanitize_xml(decoded.text.substr(decoded.root.offset)), decoded.root.format};
}

}  // namespace feeds
