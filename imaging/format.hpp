// Tells the image format from the bytes themselves, never from a file name
// or a Content-Type, which a server may get wrong or lie about.
#pragma once

#include <string_view>

namespace imaging::detail {

enum class Format { jpeg, png, gif, webp, tiff, heif };

// Throws DecodeError: "unrecognised image format" for data that is no image
// we know of, "unsupported image format (NAME)" for images we refuse to
// decode (vector drawings, documents, formats without a small reference
// decoder).
Format sniff_format(std::string_view bytes);

}  // namespace imaging::detail
