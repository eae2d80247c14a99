#include "imaging/format.hpp"

#include "imaging/decode_error.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace imaging::detail {
namespace {

using namespace std::string_view_literals;

bool starts_with(std::string_view bytes, std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
}

// ISO base media files (HEIF, AVIF) open with an "ftyp" box whose major or
// compatible brands say what they hold.
bool is_heif(std::string_view bytes) {
    if (bytes.size() < 16 || bytes.substr(4, 4) != "ftyp")
        return false;
    const auto box_size = static_cast<std::size_t>(
        static_cast<unsigned char>(bytes[0]) << 24 | static_cast<unsigned char>(bytes[1]) << 16 |
        static_cast<unsigned char>(bytes[2]) << 8 | static_cast<unsigned char>(bytes[3]));
    const std::string_view box = bytes.substr(0, std::min(box_size, bytes.size()));
    constexpr std::array<std::string_view, 9> BRANDS{"heic", "heix", "heim", "heis", "hevc",
                                                     "hevx", "mif1", "msf1", "avif"};
    // The major brand at 8, the minor version at 12, compatible brands from 16.
    for (std::size_t at = 8; at + 4 <= box.size(); at += at == 8 ? 8 : 4) {
        if (std::find(BRANDS.begin(), BRANDS.end(), box.substr(at, 4)) != BRANDS.end())
            return true;
    }
    return false;
}

// An SVG document names its root element near the start, after an XML
// declaration, comments or a doctype.
bool is_svg(std::string_view bytes) {
    const std::string_view head = bytes.substr(0, 1024);
    const std::size_t first = head.find_first_not_of(" \t\r\n\xef\xbb\xbf");
    return first != std::string_view::npos && head[first] == '<' &&
           head.find("<svg") != std::string_view::npos;
}

struct Refused {
    std::string_view magic;
    std::string_view name;
};

// Images we recognise and refuse: documents, vector drawings, and formats
// that only large general-purpose libraries read.
constexpr std::array REFUSED{
    Refused{"%PDF"sv, "pdf"},
    Refused{"BM"sv, "bmp"},
    Refused{"\x00\x00\x01\x00"sv, "ico"},
    Refused{"8BPS"sv, "psd"},
    Refused{"\xff\x0a"sv, "jxl"},
    Refused{"\x00\x00\x00\x0cJXL "sv, "jxl"},
    Refused{"\x00\x00\x00\x0cjP  "sv, "jp2k"},
    Refused{"\xff\x4f\xff\x51"sv, "jp2k"},
    Refused{"%!PS"sv, "postscript"},
    Refused{"SIMPLE  ="sv, "fits"},
    Refused{"\x76\x2f\x31\x01"sv, "openexr"},
};

}  // namespace

Format sniff_format(std::string_view bytes) {
    if (starts_with(bytes, "\xff\xd8\xff"))
        return Format::jpeg;
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n"))
        return Format::png;
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a"))
        return Format::gif;
    if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP")
        return Format::webp;
    if (starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv))
        return Format::tiff;
    if (is_heif(bytes))
        return Format::heif;
    for (const Refused& refused : REFUSED) {
        if (starts_with(bytes, refused.magic))
            throw DecodeError("unsupported image format (" + std::string(refused.name) + ")");
    }
    if (is_svg(bytes))
        throw DecodeError("unsupported image format (svg)");
    throw DecodeError("unrecognised image format");
}

}  // namespace imaging::detail
