// OPML reading and writing in-process: what an outline yields, how a feed
// names its web page, and addresses that survive a write and a read.
#include <gtest/gtest.h>
#include <libxml/xmlmemory.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "opml/feed_home.hpp"
#include "opml/opml_reader.hpp"
#include "opml/opml_writer.hpp"
#include "tests/support/file_bytes.hpp"

namespace {

using opml::FeedOutline;

// Blocks libxml2 holds while one call runs: its allocator, counted. The
// blocks go to and come from malloc, so the usual one takes over again.
class LibxmlBlocks {
  public:
    // Takes the current hooks first, so the destructor can put them back, and zeroes the count
    // before the counted set goes in. Blocks taken before this point are not in the count, so
    // freeing one of them later would push it below zero.
    LibxmlBlocks() {
        xmlMemGet(&free_, &malloc_, &realloc_, &strdup_);
        live_ = 0;
        xmlMemSetup(&counted_free, &counted_malloc, &counted_realloc, &counted_strdup);
    }
    ~LibxmlBlocks() { xmlMemSetup(free_, malloc_, realloc_, strdup_); }
    // A copy would restore the hooks a second time, and would do so as soon as the first of the
    // two went away, ending the count early.
    LibxmlBlocks(const LibxmlBlocks&) = delete;
    LibxmlBlocks& operator=(const LibxmlBlocks&) = delete;

    // Blocks taken minus blocks given back since construction; a number of blocks, not bytes.
    long live() const { return live_; }

  private:
    static void counted_free(void* block) {
        // The comparison counts as 1 or 0: freeing null is allowed and does nothing, so it must
        // not lower the count.
        live_ -= block != nullptr;
        std::free(block);
    }
    static void* counted_malloc(std::size_t size) {
        void* block = std::malloc(size);
        live_ += block != nullptr;
        return block;
    }
    static void* counted_realloc(void* block, std::size_t size) {
        void* moved = std::realloc(block, size);
        // With a null block realloc acts as malloc, so the count rises by 1 - 0 = 1; a block that
        // is only resized or moved gives 1 - 1 = 0.
        live_ += (moved != nullptr) - (block != nullptr);
        return moved;
    }
    static char* counted_strdup(const char* text) {
        const std::size_t size = std::strlen(text) + 1;
        // Goes through counted_malloc so that the copy is counted once, just as counted_free will
        // take it off once. The size includes the closing NUL: "abc" needs 4 bytes.
        char* copy = static_cast<char*>(counted_malloc(size));
        if (copy != nullptr)
            std::memcpy(copy, text, size);
        return copy;
    }

    // Static because libxml2's hooks are plain function pointers that carry no object. All
    // instances therefore share one count, and a second one made while the first lives would reset
    // it.
    static inline long live_ = 0;
    xmlFreeFunc free_ = nullptr;
    xmlMallocFunc malloc_ = nullptr;
    xmlReallocFunc realloc_ = nullptr;
    xmlStrdupFunc strdup_ = nullptr;
};

// Each outline shows one rule: an outline in the head counts too, title wins over text, an empty
// title falls back to text, the attribute name may be in capitals, and a type keeps its spelling.
// The folder and its child have an empty and a blank xmlUrl, so neither appears in the result.
TEST(OpmlReader, OutlineFields) {
    const opml::OpmlDocument document = opml::read_opml(
        "<opml version=\"2.0\"><head><outline text=\"in head\" xmlUrl=\"https://head.example/\"/>"
        "</head><body>"
        "<outline text=\"Text\" title=\"Title\" type=\"rss\" xmlUrl=\"https://1.example/\"/>"
        "<outline text=\"Text only\" xmlUrl=\"https://2.example/\"/>"
        "<outline text=\"Empty title\" title=\"\" type=\"Atom\" XMLURL=\"https://3.example/\"/>"
        "<outline xmlUrl=\"https://4.example/\"/>"
        "<outline text=\"folder\" xmlUrl=\"\"><outline text=\"x\" xmlUrl=\" \"/></outline>"
        "</body></opml>");
    EXPECT_TRUE(document.is_opml);
    EXPECT_EQ(document.outlines, (std::vector<FeedOutline>{
                                     {"https://head.example/", "in head", ""},
                                     {"https://1.example/", "Title", "rss"},
                                     {"https://2.example/", "Text only", ""},
                                     {"https://3.example/", "Empty title", "Atom"},
                                     {"https://4.example/", "", ""},
                                 }));
}

// Every document gives back what libxml2 took for it, also one that ends
// inside its document type declaration (an entity declaration makes libxml2
// build a document of its own for it).
TEST(OpmlReader, LeavesNoMemoryBehind) {
    const struct {
        const char* name;
        std::string document;
    } cases[] = {
        {"outlines", "<opml><body><outline xmlUrl=\"https://a.example/\"/></body></opml>"},
        {"entity declared", "<!DOCTYPE opml [<!ENTITY x \"y\">]><opml><body/></opml>"},
        {"cut short in an entity declaration",
         test_support::read_bytes(NR_OPML_FIXTURES "/unfinished_entity_declaration.opml")},
    };
    for (const auto& c : cases) {
        // An empty string would leave nothing to parse, and the count of 0 below would then prove
        // nothing.
        ASSERT_FALSE(c.document.empty()) << c.name;
        (void)opml::read_opml(c.document);  // libxml2's own set-up, once
        // Made only after the first read, so that what libxml2 sets up once and keeps is not taken
        // for a leak. The second read of the same document is the one measured.
        const LibxmlBlocks blocks;
        (void)opml::read_opml(c.document);
        EXPECT_EQ(blocks.live(), 0) << c.name;
    }
}

TEST(OpmlReader, FeedTypes) {
    // A missing type counts as a feed, and neither letter case nor blanks at the ends matter. The
    // whole word has to match, which is why "rss2" is refused below.
    for (const char* type : {"", "rss", "RSS", "atom", " rss "}) {
        EXPECT_TRUE(opml::is_feed_type(type)) << type;
    }
    for (const char* type : {"link", "include", "rss2", "text"}) {
        EXPECT_FALSE(opml::is_feed_type(type)) << type;
    }
}

// Whatever the list holds (bar white space at its ends, which the import
// trims) comes back from our own document unchanged.
TEST(OpmlWriter, AddressesSurviveWriteAndRead) {
    // Each address holds something XML would alter if written as it stands: markup characters and
    // quotes, tabs and line breaks that a parser turns into blanks inside an attribute, and text
    // that already looks like a reference. "&amp;" must come back as those five characters, not as
    // "&".
    const std::vector<std::string> addresses{
        "https://a.example/?a=1&b=<2>&c=\"3\"&d='4'",
        "https://b.example/with\ttab and  two  blanks",
        "https://c.example/&amp;&#38;&lt;",
        "https://d.example/\xE2\x82\xAC\xF0\x9F\x93\xB0",
        "https://e.example/]]>",
        "https://f.example/line\nfeed\rreturn\r\nboth",
    };
    // Only the address is set in each outline; the read-back below expects the address to stand in
    // as the title.
    std::vector<opml::ExportOutline> outlines;
    for (const std::string& a : addresses)
        outlines.push_back({a, std::nullopt, std::nullopt});
    const opml::OpmlDocument back = opml::read_opml(opml::write_opml(outlines));
    // Stops the test on a wrong count, since the loop uses the index of addresses on back.outlines
    // as well.
    ASSERT_EQ(back.outlines.size(), addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        EXPECT_EQ(back.outlines[i].address, addresses[i]);
        EXPECT_EQ(back.outlines[i].title, addresses[i]);
    }
    // Characters XML cannot carry are left out; the rest stays.
    const opml::ExportOutline odd{
        "https://g.example/a\x01"
        "b\xEF\xBF\xBF"
        "c",
        std::nullopt, std::nullopt};
    // Passes the single outline as a pointer and a count. Its address is split into several
    // literals because "b" and "c" are hex digits and would otherwise be read as part of the
    // escape before them.
    const opml::OpmlDocument cleaned = opml::read_opml(opml::write_opml({&odd, 1}));
    ASSERT_EQ(cleaned.outlines.size(), 1u);
    EXPECT_EQ(cleaned.outlines[0].address, "https://g.example/abc");
}

TEST(OpmlWriter, RepresentableInXml) {
    EXPECT_TRUE(opml::representable_in_xml("https://x.example/\t\xC3\xA9"));
    // In turn: a NUL, a control character, the noncharacter U+FFFF, a two-byte UTF-8 sequence cut
    // after its first byte, and an encoded surrogate. The first needs its length of 3 given, as
    // the string would otherwise end at the NUL after "a".
    for (const std::string& bad :
         {std::string("a\0b", 3), std::string("a\x01"), std::string("\xEF\xBF\xBF"),
          std::string("\xC3"), std::string("\xED\xA0\x80")}) {
        EXPECT_FALSE(opml::representable_in_xml(bad));
    }
}

// The page has to come from the feed itself: a link inside an item or entry is passed over even
// when it comes first, and so is Atom's "self" link. The address is trimmed, and a relative one or
// one with another scheme gives no page.
TEST(FeedHome, FeedLevelWebPage) {
    const struct {
        const char* name;
        std::string document;
        // No value means that the document names no usable page, which is different from an empty
        // address.
        std::optional<std::string> expected;
    } cases[] = {
        {"rss_channel_link",
         "<rss><channel><item><link>https://item.example/</link></item>"
         "<link> https://home.example/ </link></channel></rss>",
         "https://home.example/"},
        {"atom_alternate_after_self",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\"><link rel=\"self\" "
         "href=\"https://self.example/\"/>"
         "<link rel=\"alternate\" type=\"text/html\" href=\"https://home.example/\"/></feed>",
         "https://home.example/"},
        {"rss1_channel_link",
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
         "xmlns=\"http://purl.org/rss/1.0/\"><channel><link>http://rdf.example/</link></channel>"
         "</rdf:RDF>",
         "http://rdf.example/"},
        {"only_entry_links",
         "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><link "
         "href=\"https://entry.example/\"/></entry></feed>",
         std::nullopt},
        {"relative_or_other_scheme",
         "<rss><channel><link>/home</link><link>javascript:x</link></channel></rss>", std::nullopt},
        {"no_feed", "<html><body><link href=\"https://x.example/\"/></body></html>", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(opml::feed_home_page(c.document), c.expected) << c.name;
    }
}

}  // namespace
