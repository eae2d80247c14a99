/*
 * Rebuilds the content of one field in a single buffer from start, end and text events. begin
 * resets the state, the events append to the buffer, and content returns a view of it. Offsets
 * remember where the inside of a wrapping div starts and ends, so the wrapper can be left out
 * without editing what was written.
 */
#include "feeds/captured_markup.hpp"

#include "text/text_helpers.hpp"

namespace feeds {

void CapturedMarkup::append_qualified_name(const xml::XmlName& name) {
    // XHTML elements are written as HTML, whatever prefix the feed bound.
    if (!name.prefix.empty() && vocabularies_.of(name) != Vocabulary::Xhtml) {
        buffer_ += name.prefix;
        buffer_ += ':';
    }
    buffer_ += name.local;
}

void CapturedMarkup::begin(TextForm form) {
    form_ = form;
    buffer_.clear();
    depth_ = 0;
    tag_pending_ = false;
    direct_children_ = 0;
    wrapper_ = Wrapper::None;
    text_beside_wrapper_ = false;
}

// A start tag stays open until the next event shows whether the element is
// empty.
void CapturedMarkup::flush_pending_tag() {
    if (!tag_pending_) {
        return;
    }
    buffer_ += '>';
    tag_pending_ = false;
    if (wrapper_ == Wrapper::Pending) {
        wrapper_ = Wrapper::Open;
        wrapper_begin_ = buffer_.size();
    }
}

void CapturedMarkup::open_element(const xml::XmlName& name,
                                  std::span<const xml::XmlAttribute> attributes) {
    flush_pending_tag();
    if (depth_ == 0) {
        // Only a div that is the first direct child can be the wrapper; a second direct child
        // makes content keep everything.
        ++direct_children_;
        if (direct_children_ == 1 && name.local == "div") {
            wrapper_ = Wrapper::Pending;
        }
    }
    ++depth_;
    buffer_ += '<';
    append_qualified_name(name);
    for (const xml::XmlAttribute& a : attributes) {
        buffer_ += ' ';
        append_qualified_name(a.name);
        buffer_ += "=\"";
        txt::append_xml_escaped(buffer_, a.value, txt::EscapeQuotes::Double);
        buffer_ += '"';
    }
    tag_pending_ = true;
}

void CapturedMarkup::close_element(const xml::XmlName& name) {
    // depth_ is unsigned, so an end without a start must not take it below zero.
    if (depth_ > 0) {
        --depth_;
    }
    const bool direct = depth_ == 0;
    if (tag_pending_) {
        tag_pending_ = false;
        buffer_ += " />";
        if (direct && wrapper_ == Wrapper::Pending) {
            wrapper_ = Wrapper::Closed;
            // An empty div has no inside; equal offsets make content return an empty view rather
            // than the tag.
            wrapper_begin_ = wrapper_end_ = buffer_.size();
        }
        return;
    }
    if (direct && wrapper_ == Wrapper::Open) {
        wrapper_ = Wrapper::Closed;
        // Taken before the end tag is appended. For a plain div holding one letter, the buffer has
        // 5 bytes after the start tag and 6 here, so content returns that one letter.
        wrapper_end_ = buffer_.size();
    }
    if (!name.local.empty()) {
        buffer_ += "</";
        append_qualified_name(name);
        buffer_ += '>';
    }
}

void CapturedMarkup::text(std::string_view text) {
    flush_pending_tag();
    // Blank text around the div is tolerated; other text beside it belongs to the field, so the
    // wrapper then stays.
    if (depth_ == 0 && !text_beside_wrapper_ && !txt::trim_xml_space(text).empty()) {
        text_beside_wrapper_ = true;
    }
    if (form_ == TextForm::Markup) {
        txt::append_xml_escaped(buffer_, text, txt::EscapeQuotes::None);
    } else {
        buffer_ += text;
    }
}

std::string_view CapturedMarkup::content() const {
    std::string_view content = buffer_;
    if (form_ == TextForm::Markup && direct_children_ == 1 && wrapper_ == Wrapper::Closed &&
        !text_beside_wrapper_) {
        content = content.substr(wrapper_begin_, wrapper_end_ - wrapper_begin_);
    }
    return content;
}

}  // namespace feeds
