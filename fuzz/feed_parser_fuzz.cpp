// Any bytes through the feed parser. Beyond not crashing: the record must be
// valid UTF-8 (the JSON dump throws otherwise), and the input stage must
// hand libxml2 a well-formed document, since recovery is what loses text.
// fuzz-sources: feeds/feed_parser.cpp feeds/feed_json.cpp feeds/feed_root.cpp
// fuzz-sources: feeds/feed_input.cpp feeds/feed_elements.cpp feeds/captured_markup.cpp
// fuzz-sources: feeds/field_text.cpp xml/root_element.cpp xml/encoding.cpp
// fuzz-sources: xml/characters.cpp xml/references.cpp xml/sanitizer.cpp
// fuzz-sources: xml/event_reader.cpp xml/lenient_xml.cpp text/text_helpers.cpp
// fuzz-sources: text/html_entities.cpp feeds/home_link.cpp feeds/feed_namespaces.cpp
// fuzz-packages: libxml-2.0
// fuzz-seeds: tests/feeds/fixtures/parser ../shared/corpus/feeds
#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "feeds/feed_input.hpp"
#include "feeds/feed_json.hpp"
#include "feeds/feed_parser.hpp"

namespace {

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

void expect_well_formed(std::string_view input) {
    const std::string document = feeds::read_feed_input(input).document;
    if (document.empty()) {
        return;
    }
    const std::unique_ptr<xmlDoc, DocDeleter> doc(
        xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        const xmlError* error = xmlGetLastError();
        std::fprintf(stderr, "not well-formed after the input stage: %s",
                     error != nullptr && error->message != nullptr ? error->message : "?\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const feeds::ParsedFeed feed = feeds::parse_feed(input);
    (void)feeds::to_json(feed).dump();
    expect_well_formed(input);
    return 0;
}
