#include "xml/sanitizer.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "text/text_helpers.hpp"
#include "xml/characters.hpp"
#include "xml/references.hpp"

namespace xml {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// libxml2 halts the whole parse past depth 256; flattening earlier keeps
// the rest of the document.
constexpr std::size_t kMaxDepth = 200;
// Open elements are remembered by name up to this depth, so that end tags
// still find their start tag below flattened nesting; deeper ones are only
// counted.
constexpr std::size_t kMaxTracked = 1 << 16;
// How far down the open elements an end tag looks for its start tag,
// besides the unflattened bottom of the stack.
constexpr std::size_t kEndTagSearch = 256;
constexpr std::size_t kSearchBudgetPerByte = 4;
// libxml2 rejects attribute values (and names, see txt::scan_xml_name) past its
// own limits, which would leave its element stack out of step with ours;
// staying far below them keeps the two in step.
constexpr std::size_t kMaxAttributeValue = 1 << 20;
constexpr std::size_t kMaxCdataChunk = 1 << 20;  // libxml2 drops CDATA sections past 10 MB
// Both this stage and libxml2 look for repeated attributes pairwise.
constexpr std::size_t kMaxAttributes = 256;

// Bytes that end a plain run in character data and in CDATA sections.
constexpr auto kTextStops = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = c == '<' || c == '&' || c == '>' || c >= 0x80 || is_forbidden_control(c);
    }
    return t;
}();
constexpr auto kCdataStops = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = c == ']' || c == '>' || c >= 0x80 || is_forbidden_control(c);
    }
    return t;
}();

// Bytes that end a plain run in attribute values, by quoting.
constexpr std::array<bool, 256> attribute_stops(std::string_view ends) {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = c == '&' || c == '<' || c == '"' || c >= 0x80 || is_forbidden_control(c) ||
               ends.find(static_cast<char>(c)) != std::string_view::npos;
    }
    return t;
}
constexpr auto kDoubleQuotedStops = attribute_stops("\"");
constexpr auto kSingleQuotedStops = attribute_stops("'");
constexpr auto kUnquotedStops = attribute_stops(" \t\n\r>");

// HTML elements that never hold content; feeds leave them unclosed inside
// unescaped markup, which would otherwise swallow the text after them.
bool is_void_html_element(std::string_view name) {
    static constexpr std::string_view kVoid[] = {"area", "br",    "col",   "embed", "hr",
                                                 "img",  "input", "param", "track", "wbr"};
    if (name.size() < 2 || name.size() > 5) {
        return false;  // most names: no need to look
    }
    for (std::string_view v : kVoid) {
        if (name.size() == v.size() &&
            std::equal(name.begin(), name.end(), v.begin(),
                       [](char a, char b) { return txt::ascii_lower(a) == b; })) {
            return true;
        }
    }
    return false;
}

class Sanitizer {
  public:
    Sanitizer(std::string_view in, std::span<const std::string_view> empty_elements)
        : in_(in),
          empty_elements_(empty_elements),
          search_budget_(kSearchBudgetPerByte * in.size() + 4096) {}

    SanitizedXml run() {
        out_.reserve(in_.size() + 64);
        content();
        const bool complete = open_.empty();
        while (!open_.empty()) {
            close_top();
        }
        return {std::move(out_), complete};
    }

  private:
    unsigned char at(std::size_t i) const { return static_cast<unsigned char>(in_[i]); }
    bool at_text(std::string_view s) const { return in_.substr(pos_, s.size()) == s; }
    std::size_t depth() const { return open_.size() + untracked_; }

    // Copies the bytes from `from` up to the first one in `stops`, at most
    // `limit` of them; returns where it stopped.
    std::size_t copy_run(std::size_t from, const std::array<bool, 256>& stops,
                         std::size_t limit = npos) {
        const char* const begin = in_.data() + from;
        const char* const end = in_.data() + from + std::min(limit, in_.size() - from);
        const char* p = begin;
        while (p != end && !stops[static_cast<unsigned char>(*p)]) {
            ++p;
        }
        out_.append(begin, p);
        return from + static_cast<std::size_t>(p - begin);
    }

    void skip_past(std::string_view terminator, std::size_t from) {
        const std::size_t end = in_.find(terminator, from);
        pos_ = end == npos ? in_.size() : end + terminator.size();
    }

    // Character data up to the end of the root element or of the text.
    void content() {
        const std::size_t n = in_.size();
        while (pos_ < n) {
            pos_ = copy_run(pos_, kTextStops);
            if (pos_ >= n) {
                return;
            }
            const unsigned char c = at(pos_);
            if (c == '<') {
                if (!markup()) {
                    return;
                }
            } else if (c == '&') {
                pos_ = append_reference(in_, pos_, out_);
            } else if (c == '>') {
                out_ += "&gt;";
                ++pos_;
            } else if (c >= 0x80) {
                pos_ = append_non_ascii(in_, pos_, out_);
            } else {
                ++pos_;
            }
        }
    }

    // At '<'. False once the root element has closed or the text ends
    // inside a tag.
    bool markup() {
        if (at_text("<!--")) {
            skip_past("-->", pos_ + 4);
            return true;
        }
        if (at_text("<![CDATA[")) {
            cdata();
            return true;
        }
        if (at_text("<?")) {
            skip_past("?>", pos_ + 2);
            return true;
        }
        if (at_text("<!")) {
            skip_past(">", pos_ + 2);
            return true;
        }
        if (at_text("</")) {
            return end_tag();
        }
        if (txt::xml_name_starts_at(in_, pos_ + 1)) {
            return start_tag();
        }
        out_ += "&lt;";
        ++pos_;
        return true;
    }

    void cdata() {
        out_ += "<![CDATA[";
        pos_ += 9;
        const std::size_t n = in_.size();
        std::size_t section_start = out_.size();
        while (pos_ < n) {
            pos_ = copy_run(pos_, kCdataStops, kMaxCdataChunk);
            if (out_.size() - section_start >= kMaxCdataChunk) {
                out_ += "]]><![CDATA[";
                section_start = out_.size();
            }
            if (pos_ >= n) {
                break;
            }
            const unsigned char c = at(pos_);
            if (!kCdataStops[c]) {
                continue;  // stopped at the chunk limit
            }
            if (c == ']') {
                if (at_text("]]>")) {
                    out_ += "]]>";
                    pos_ += 3;
                    return;
                }
                out_ += ']';
                ++pos_;
            } else if (c == '>') {
                // A dropped character may have joined "]]" and ">".
                if (out_.size() - section_start >= 2 && out_.ends_with("]]")) {
                    out_ += "]]><![CDATA[";
                    section_start = out_.size();
                }
                out_ += '>';
                ++pos_;
            } else if (c >= 0x80) {
                pos_ = append_non_ascii(in_, pos_, out_);
            } else {
                ++pos_;
            }
        }
        out_ += "]]>";
    }

    bool start_tag() {
        const std::size_t tag_out = out_.size();
        const std::size_t name_end = txt::scan_xml_name(in_, pos_ + 1);
        const std::string_view name = in_.substr(pos_ + 1, name_end - pos_ - 1);
        pos_ = name_end;
        out_ += '<';
        out_ += name;
        attribute_names_.clear();
        bool self_closing = false;
        const std::size_t n = in_.size();
        while (true) {
            while (pos_ < n && txt::is_xml_space(in_[pos_])) {
                ++pos_;
            }
            if (pos_ >= n) {
                out_.resize(tag_out);
                return false;
            }
            const char c = in_[pos_];
            if (c == '>') {
                ++pos_;
                break;
            }
            if (c == '/') {
                ++pos_;
                if (pos_ < n && in_[pos_] == '>') {
                    ++pos_;
                    self_closing = true;
                    break;
                }
                continue;
            }
            if (c == '<') {
                break;  // an unterminated tag ends where the next one begins
            }
            if (txt::xml_name_starts_at(in_, pos_)) {
                if (!attribute()) {
                    out_.resize(tag_out);
                    return false;
                }
                continue;
            }
            ++pos_;
        }
        self_closing = self_closing || is_void_html_element(name) || is_empty_element(name);
        if (depth() >= kMaxDepth) {
            out_.resize(tag_out);
        } else {
            out_ += self_closing ? "/>" : ">";
        }
        if (!self_closing) {
            if (open_.size() < kMaxTracked) {
                open_.push_back(name);
            } else {
                ++untracked_;
            }
        }
        return !open_.empty();
    }

    // At an attribute name. Attributes without a value and repeated ones are
    // dropped; unquoted values get quotes. False when the text ends.
    bool attribute() {
        const std::size_t attribute_out = out_.size();
        const std::size_t name_end = txt::scan_xml_name(in_, pos_);
        const std::string_view name = in_.substr(pos_, name_end - pos_);
        const std::size_t n = in_.size();
        std::size_t i = name_end;
        while (i < n && txt::is_xml_space(in_[i])) {
            ++i;
        }
        if (i >= n || in_[i] != '=') {
            pos_ = name_end;
            return i < n;
        }
        ++i;
        while (i < n && txt::is_xml_space(in_[i])) {
            ++i;
        }
        if (i >= n) {
            return false;
        }
        pos_ = i;
        char quote = 0;
        if (in_[pos_] == '"' || in_[pos_] == '\'') {
            quote = in_[pos_++];
        }
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        if (!attribute_value(quote)) {
            return false;
        }
        out_ += '"';
        if (attribute_names_.size() >= kMaxAttributes || repeats_an_attribute(name)) {
            out_.resize(attribute_out);
        } else {
            attribute_names_.push_back(name);
        }
        return true;
    }

    // Two prefixed attributes with one local name may turn out to be the
    // same attribute once prefixes are resolved, which libxml2 treats like
    // a repeated one; the later one goes.
    bool repeats_an_attribute(std::string_view name) const {
        const auto local_if_prefixed = [](std::string_view n) {
            const std::size_t colon = n.find(':');
            return colon == npos || n.substr(0, colon) == "xmlns" ? std::string_view{}
                                                                  : n.substr(colon + 1);
        };
        const std::string_view local = local_if_prefixed(name);
        for (std::string_view seen : attribute_names_) {
            if (seen == name || (!local.empty() && local_if_prefixed(seen) == local)) {
                return true;
            }
        }
        return false;
    }

    bool attribute_value(char quote) {
        const std::size_t n = in_.size();
        const std::size_t value_out = out_.size();
        const auto& stops = quote == '"'    ? kDoubleQuotedStops
                            : quote == '\'' ? kSingleQuotedStops
                                            : kUnquotedStops;
        while (pos_ < n) {
            pos_ = copy_run(pos_, stops);
            if (pos_ >= n) {
                break;
            }
            const char c = in_[pos_];
            if (quote != 0 ? c == quote : (txt::is_xml_space(c) || c == '>')) {
                if (quote != 0) {
                    ++pos_;
                }
                if (out_.size() - value_out > kMaxAttributeValue) {
                    out_.resize(value_out);
                }
                return true;
            }
            if (c == '&') {
                pos_ = append_reference(in_, pos_, out_);
            } else if (c == '<') {
                out_ += "&lt;";
                ++pos_;
            } else if (c == '"') {
                out_ += "&quot;";
                ++pos_;
            } else if (at(pos_) >= 0x80) {
                pos_ = append_non_ascii(in_, pos_, out_);
            } else if (is_forbidden_control(at(pos_))) {
                ++pos_;
            } else {
                out_ += c;
                ++pos_;
            }
        }
        return false;
    }

    bool end_tag() {
        const std::size_t name_begin = pos_ + 2;
        if (!txt::xml_name_starts_at(in_, name_begin)) {
            out_ += "&lt;/";
            pos_ += 2;
            return true;
        }
        const std::size_t name_end = txt::scan_xml_name(in_, name_begin);
        const std::size_t close = in_.find('>', name_end);
        if (close == npos) {
            pos_ = in_.size();
            return false;
        }
        const std::string_view name = in_.substr(name_begin, name_end - name_begin);
        pos_ = close + 1;
        const std::size_t match = open_element_named(name);
        if (match == npos) {
            // A stray end tag, or one closing an element too deep to track.
            if (untracked_ > 0) {
                --untracked_;
            }
            return true;
        }
        untracked_ = 0;
        while (open_.size() > match) {
            close_top();
        }
        return !open_.empty();
    }

    // The innermost open element of that name, npos if none. Usually the
    // current element; any search beyond it draws on a budget proportional
    // to the input, so stray end tags under deep nesting stay linear.
    std::size_t open_element_named(std::string_view name) {
        const std::size_t top = open_.size();
        if (top == 0) {
            return npos;
        }
        if (open_.back() == name) {
            return top - 1;
        }
        const auto search = [&](std::size_t from, std::size_t to) {
            for (std::size_t k = from; k-- > to && search_budget_ > 0;) {
                --search_budget_;
                if (open_[k] == name) {
                    return k;
                }
            }
            return npos;
        };
        const std::size_t window_end = top > kEndTagSearch ? top - kEndTagSearch : 0;
        std::size_t match = search(top - 1, window_end);
        if (match == npos && window_end > 0) {
            match = search(std::min(kMaxDepth, window_end), 0);
        }
        return match;
    }

    bool is_empty_element(std::string_view name) const {
        return std::find(empty_elements_.begin(), empty_elements_.end(), name) !=
               empty_elements_.end();
    }

    void close_top() {
        if (open_.size() <= kMaxDepth) {
            out_ += "</";
            out_ += open_.back();
            out_ += '>';
        }
        open_.pop_back();
    }

    std::string_view in_;
    std::span<const std::string_view> empty_elements_;
    std::size_t pos_ = 0;
    std::string out_;
    std::vector<std::string_view> open_;  // names; those below kMaxDepth were written out
    std::size_t untracked_ = 0;           // open elements beyond kMaxTracked
    std::vector<std::string_view> attribute_names_;
    std::size_t search_budget_;
};

}  // namespace

SanitizedXml sanitize_xml(std::string_view text, std::span<const std::string_view> empty_elements) {
    return Sanitizer(text, empty_elements).run();
}

}  // namespace xml
