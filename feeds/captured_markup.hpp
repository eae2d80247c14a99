// The content of one text field as its events stream past: character data,
// and child elements written back as markup. Atom's inline XHTML comes out
// without the div that wraps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "feeds/feed_namespaces.hpp"
#include "xml/event_reader.hpp"

namespace feeds {

// Text: character data as decoded, child elements written back as markup.
// Markup (Atom xhtml): the inner markup with text escaped, without the
// wrapping div.
enum class TextForm : std::uint8_t { Text, Markup };

class CapturedMarkup {
  public:
    // The document's vocabularies, which tell XHTML names apart.
    explicit CapturedMarkup(Vocabularies& vocabularies) : vocabularies_(vocabularies) {}

    // Starts a new field; what was captured before is dropped.
    void begin(TextForm form);

    // Events inside the field's element.
    void open_element(const xml::XmlName& name, std::span<const xml::XmlAttribute> attributes);
    // An empty name closes without an end tag (a parse that stopped early).
    void close_element(const xml::XmlName& name);
    void text(std::string_view text);

    // What the field holds once its element has ended; valid until the next
    // begin.
    std::string_view content() const;

  private:
    enum class Wrapper : std::uint8_t { None, Pending, Open, Closed };

    void flush_pending_tag();
    void append_qualified_name(const xml::XmlName& name);

    Vocabularies& vocabularies_;
    TextForm form_ = TextForm::Text;
    std::string buffer_;
    std::size_t depth_ = 0;  // open child elements
    bool tag_pending_ = false;
    std::size_t direct_children_ = 0;
    Wrapper wrapper_ = Wrapper::None;
    std::size_t wrapper_begin_ = 0;
    std::size_t wrapper_end_ = 0;
    bool text_beside_wrapper_ = false;
};

}  // namespace feeds
