/*
 * Turns a document's bytes into UTF-8 text and finds its root element. detect settles the charset,
 * first by byte-order mark, then by the pattern of zero bytes, then by the declaration in front of
 * the root, and decode runs the matching converter. UTF-8 input comes back as a view into the
 * bytes, anything converted as a view into the caller's storage, so both must outlive the result.
 * No decoder reports failure: a unit it cannot decode becomes U+FFFD and decoding goes on.
 */
#include "xml/encoding.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>

#include "text/char_reference.hpp"
#include "text/text_helpers.hpp"

namespace xml {
namespace {

enum class Charset { Utf8, Utf16Le, Utf16Be, Utf32Le, Utf32Be, Windows1252, Named };

struct Detected {
    Charset charset = Charset::Utf8;
    std::size_t bom_length = 0;
    std::string name;                 // for Charset::Named
    std::optional<std::size_t> root;  // in the bytes, when the declaration was looked for
};

unsigned char byte_at(std::string_view s, std::size_t i) {
    // Where char is signed, 0xE9 would read as a negative number, pass the test for < 0x80 and
    // spoil the shifts.
    return static_cast<unsigned char>(s[i]);
}

std::optional<Charset> charset_from_bom(std::string_view b, std::size_t& bom_length) {
    auto starts = [&](std::string_view prefix) { return b.substr(0, prefix.size()) == prefix; };
    using namespace std::string_view_literals;
    if (starts("\xEF\xBB\xBF"sv)) {
        bom_length = 3;
        return Charset::Utf8;
    }
    // Tested before UTF-16, whose mark FF FE is a prefix of this one. The sv literals keep the
    // zero bytes, at which a plain C string would end.
    if (starts("\xFF\xFE\x00\x00"sv)) {
        bom_length = 4;
        return Charset::Utf32Le;
    }
    if (starts("\x00\x00\xFE\xFF"sv)) {
        bom_length = 4;
        return Charset::Utf32Be;
    }
    if (starts("\xFF\xFE"sv)) {
        bom_length = 2;
        return Charset::Utf16Le;
    }
    if (starts("\xFE\xFF"sv)) {
        bom_length = 2;
        return Charset::Utf16Be;
    }
    return std::nullopt;
}

// Documents in UTF-16 or UTF-32 without a byte-order mark still begin with
// an ASCII character ('<' or white space) padded with zero bytes.
std::optional<Charset> charset_from_zero_pattern(std::string_view b) {
    if (b.size() < 4) {
        return std::nullopt;
    }
    // "<?" is 3C 00 3F 00 in UTF-16LE, while "<" alone is 3C 00 00 00 in UTF-32LE; the four
    // patterns below exclude one another.
    const bool z0 = b[0] == 0, z1 = b[1] == 0, z2 = b[2] == 0, z3 = b[3] == 0;
    if (!z0 && z1 && z2 && z3) {
        return Charset::Utf32Le;
    }
    if (z0 && z1 && z2 && !z3) {
        return Charset::Utf32Be;
    }
    if (!z0 && z1 && !z2 && z3) {
        return Charset::Utf16Le;
    }
    if (z0 && !z1 && z2 && !z3) {
        return Charset::Utf16Be;
    }
    return std::nullopt;
}

// The encoding named by an XML declaration that stands before the root
// element, possibly after junk; empty when there is none.
std::string declared_encoding(std::string_view b, std::size_t root) {
    // Cutting at the root keeps a declaration quoted inside the content from being taken for the
    // document's own.
    const std::string_view prolog = b.substr(0, root);
    const std::size_t decl = prolog.find("<?xml");
    if (decl == std::string_view::npos) {
        return {};
    }
    const std::size_t decl_end = prolog.find("?>", decl);
    // A declaration that is never closed runs on to the end of the prolog.
    const std::string_view text = prolog.substr(
        decl, decl_end == std::string_view::npos ? std::string_view::npos : decl_end - decl);
    std::size_t i = text.find("encoding");
    if (i == std::string_view::npos) {
        return {};
    }
    i += 8;
    while (i < text.size() && txt::is_xml_space(text[i])) {
        ++i;
    }
    if (i >= text.size() || text[i] != '=') {
        return {};
    }
    ++i;
    while (i < text.size() && txt::is_xml_space(text[i])) {
        ++i;
    }
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) {
        return {};
    }
    const char quote = text[i++];
    const std::size_t end = text.find(quote, i);
    // A name with no closing quote or longer than 64 bytes counts as no name, which detect turns
    // into UTF-8.
    if (end == std::string_view::npos || end - i > 64) {
        return {};
    }
    std::string name;
    // Lower case without spaces, as detect's comparisons expect: " ISO-8859-1 " becomes
    // "iso-8859-1".
    for (char c : text.substr(i, end - i)) {
        if (!txt::is_xml_space(c)) {
            name += txt::ascii_lower(c);
        }
    }
    return name;
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) {
        if (name == n) {
            return true;
        }
    }
    return false;
}

Detected detect(std::string_view b, RootTest is_root) {
    Detected d;
    // A mark or a zero pattern outranks the declaration and returns with root unset, so
    // decode_document searches the decoded text instead.
    if (auto c = charset_from_bom(b, d.bom_length)) {
        d.charset = *c;
        return d;
    }
    if (auto c = charset_from_zero_pattern(b)) {
        d.charset = *c;
        return d;
    }
    d.root = find_root_element(b, is_root);
    const std::string name = declared_encoding(b, *d.root);
    // The bytes were read as ASCII to find the declaration, so a declared
    // UTF-16 or UTF-32 is wrong; ISO-8859-1 and ASCII are read as their
    // superset windows-1252, whose 0x80..0x9F hold the quotes and dashes
    // that such feeds mean there.
    if (name.empty() || name.starts_with("utf") || name.starts_with("ucs") ||
        name.starts_with("unicode") || name == "utf8") {
        d.charset = Charset::Utf8;
    } else if (is_one_of(name, {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1",
                                "us-ascii", "ascii", "windows-1252", "cp1252", "x-cp1252"})) {
        d.charset = Charset::Windows1252;
    } else {
        // Only a candidate: decode falls back to UTF-8 if iconv lacks the name or the charset
        // changes ASCII.
        d.charset = Charset::Named;
        d.name = name;
    }
    return d;
}

void decode_windows_1252(std::string_view in, std::string& out) {
    out.reserve(in.size() + in.size() / 8);
    std::size_t i = 0;
    while (i < in.size()) {
        const std::size_t start = i;
        // ASCII runs are copied whole and only high bytes are looked up: "caf" followed by E9
        // gives "caf" and then C3 A9.
        while (i < in.size() && byte_at(in, i) < 0x80) {
            ++i;
        }
        out.append(in.substr(start, i - start));
        if (i < in.size()) {
            append_windows_1252(out, byte_at(in, i));
            ++i;
        }
    }
}

bool is_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

void decode_utf16(std::string_view in, bool little_endian, std::string& out) {
    out.reserve(in.size());
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = byte_at(in, i), b = byte_at(in, i + 1);
        return little_endian ? (a | (b << 8)) : ((a << 8) | b);
    };
    std::size_t i = 0;
    while (i + 1 < in.size()) {
        char32_t c = unit(i);
        i += 2;
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate without its
        // partner consumes only its own two bytes, so the next unit is decoded by itself.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size()) {
            const char32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (is_surrogate(c)) {
            out += txt::REPLACEMENT_CHARACTER;
        } else {
            txt::append_utf8(out, c);
        }
    }
    // An odd byte at the end is half a unit.
    if (i < in.size()) {
        out += txt::REPLACEMENT_CHARACTER;
    }
}

void decode_utf32(std::string_view in, bool little_endian, std::string& out) {
    out.reserve(in.size() / 2);
    // One to three bytes left over at the end are dropped.
    for (std::size_t i = 0; i + 3 < in.size(); i += 4) {
        // Operands of type char32_t keep the shift by 24 unsigned.
        const char32_t a = byte_at(in, i), b = byte_at(in, i + 1), c = byte_at(in, i + 2),
                       d = byte_at(in, i + 3);
        const char32_t cp =
            little_endian ? (a | b << 8 | c << 16 | d << 24) : (a << 24 | b << 16 | c << 8 | d);
        if (cp > 0x10FFFF || is_surrogate(cp)) {
            out += txt::REPLACEMENT_CHARACTER;
        } else {
            txt::append_utf8(out, cp);
        }
    }
}

struct IconvClose {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvClose>;

IconvHandle open_converter(const std::string& name) {
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    // iconv_open reports failure as -1, not null; it is mapped to null here, or the handle would
    // pass -1 to iconv_close.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return nullptr;
    }
    return IconvHandle(cd);
}

// Runs iconv over `in`; an undecodable byte becomes U+FFFD and decoding
// goes on after it.
void convert(iconv_t cd, std::string_view in, std::string& out) {
    out.reserve(in.size() + in.size() / 4);
    // iconv's signature wants a non-const pointer, though it only advances the pointer and leaves
    // the input bytes as they are.
    char* in_ptr = const_cast<char*>(in.data());
    std::size_t in_left = in.size();
    char buffer[16384];
    while (true) {
        char* out_ptr = buffer;
        std::size_t out_left = sizeof buffer;
        // Once the input is used up, one more call flushes a shift state.
        const bool flush = in_left == 0;
        const std::size_t result = flush ? iconv(cd, nullptr, nullptr, &out_ptr, &out_left)
                                         : iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
        // Saved at once, since the append may change errno. The output is kept even after an
        // error, because iconv has already written what precedes the bad byte.
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
        if (result != static_cast<std::size_t>(-1)) {
            if (flush) {
                break;
            }
            continue;
        }
        // The buffer is full: the next round starts with it empty and with the input where iconv
        // stopped.
        if (error == E2BIG) {
            continue;
        }
        if (flush) {
            break;
        }
        // An invalid sequence, or one cut off at the end of the input. Skipping a single byte
        // makes sure the loop ends, and the reset puts a stateful charset back into its initial
        // state.
        out += txt::REPLACEMENT_CHARACTER;
        ++in_ptr;
        --in_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

// A charset that turns ASCII markup into something else (EBCDIC, UTF-7)
// cannot be what an ASCII-readable declaration means.
bool keeps_ascii(iconv_t cd) {
    std::string probe;
    convert(cd, "<?xml version=", probe);
    // The same descriptor converts the document next, so it must start from the initial state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return probe == "<?xml version=";
}

}  // namespace

void append_windows_1252(std::string& out, unsigned char byte) {
    txt::append_utf8(out, txt::windows_1252_character(byte));
}

namespace {

std::string_view decode(std::string_view bytes, const Detected& d, std::string& storage) {
    const std::string_view body = bytes.substr(d.bom_length);
    // Emptied first, as the converters append.
    storage.clear();
    switch (d.charset) {
        case Charset::Utf8:
            return body;
        case Charset::Windows1252:
            decode_windows_1252(body, storage);
            return storage;
        case Charset::Utf16Le:
        case Charset::Utf16Be:
            decode_utf16(body, d.charset == Charset::Utf16Le, storage);
            return storage;
        case Charset::Utf32Le:
        case Charset::Utf32Be:
            decode_utf32(body, d.charset == Charset::Utf32Le, storage);
            return storage;
        case Charset::Named:
            break;
    }
    // An unknown charset name is read as UTF-8, like a missing one.
    const IconvHandle converter = open_converter(d.name);
    if (!converter || !keeps_ascii(static_cast<iconv_t>(converter.get()))) {
        return body;
    }
    convert(static_cast<iconv_t>(converter.get()), body, storage);
    return storage;
}

}  // namespace

DecodedDocument decode_document(std::string_view bytes, std::string& storage, RootTest is_root) {
    const Detected d = detect(bytes, is_root);
    const std::string_view text = decode(bytes, d, storage);
    // Text that is the bytes themselves has its root where the bytes do.
    if (d.root && d.bom_length == 0 && text.data() == bytes.data()) {
        return {text, *d.root};
    }
    // Conversion shifts offsets: an E9 in a comment before the root grows from one byte to two,
    // which moves the root by one.
    return {text, find_root_element(text, is_root)};
}

}  // namespace xml
