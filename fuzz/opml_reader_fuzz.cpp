// Any bytes through the OPML import, as files from other programs and the web
// arrive. Beyond not crashing: outlines only in an OPML document, every
// address and title valid UTF-8 with its ends trimmed, and what we read comes
// back unchanged after our own export and a second read.
// fuzz-sources: opml/opml_reader.cpp opml/opml_writer.cpp xml/root_element.cpp
// fuzz-sources: xml/encoding.cpp xml/characters.cpp xml/references.cpp xml/sanitizer.cpp
// fuzz-sources: xml/event_reader.cpp xml/lenient_xml.cpp text/text_helpers.cpp
// fuzz-sources: text/html_entities.cpp
// fuzz-packages: libxml-2.0
// fuzz-seeds: tests/opml/fixtures tests/opml/fuzz_seeds
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "opml/opml_reader.hpp"
#include "opml/opml_writer.hpp"

namespace {

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t length = 0;
        char32_t value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            value = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            value = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            value = c & 0x07;
        } else {
            return false;
        }
        if (i + length > s.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool trimmed(std::string_view s) {
    return s.empty() || (!is_xml_space(s.front()) && !is_xml_space(s.back()));
}

[[noreturn]] void fail(const char* what, std::string_view value) {
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(value.size()), value.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const opml::OpmlDocument document =
        opml::read_opml(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!document.is_opml && !document.outlines.empty())
        fail("outlines outside an OPML document", document.outlines.front().address);

    std::vector<opml::ExportOutline> exported;
    std::vector<const opml::FeedOutline*> expected;
    for (const opml::FeedOutline& outline : document.outlines) {
        for (const std::string* field : {&outline.address, &outline.title, &outline.type}) {
            if (!valid_utf8(*field))
                fail("not UTF-8", *field);
        }
        if (outline.address.empty() || !trimmed(outline.address))
            fail("address empty or not trimmed", outline.address);
        if (!trimmed(outline.title))
            fail("title not trimmed", outline.title);
        // The export refuses what XML cannot carry; the rest must survive.
        if (opml::representable_in_xml(outline.address) &&
            opml::representable_in_xml(outline.title)) {
            exported.push_back({outline.address, outline.title, std::nullopt});
            expected.push_back(&outline);
        }
    }

    const opml::OpmlDocument back = opml::read_opml(opml::write_opml(exported));
    if (!back.is_opml || !back.complete || back.outlines.size() != expected.size())
        fail("our own export reads back differently", opml::write_opml(exported));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (back.outlines[i].address != expected[i]->address)
            fail("address changed by a write and a read", expected[i]->address);
        if (back.outlines[i].title != expected[i]->title)
            fail("title changed by a write and a read", expected[i]->title);
    }
    return 0;
}
