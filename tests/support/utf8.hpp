// UTF-8 as tests check it, independent of the code under test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace test_support {

// Strict UTF-8: no overlongs, surrogates, values past U+10FFFF, or NUL.
inline bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == 0)
            return false;
        // `n` is the number of continuation bytes that follow the lead byte, and `cp` collects the
        // value bits. C3 A9 gives n = 1 and cp = 3, then (3 << 6) | 0x29 = 0xE9.
        int n;
        std::uint32_t cp;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            n = 1, cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            n = 2, cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            n = 3, cp = b & 0x07;
        } else {
            // A stray continuation byte (80 to BF) or a lead byte from F8 up.
            return false;
        }
        if (i + n >= s.size())
            return false;
        for (int k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr std::uint32_t min_for[] = {0, 0x80, 0x800, 0x10000};
        // The smallest value that needs n continuation bytes catches overlongs: C0 80 decodes to
        // 0, below 0x80.
        if (cp < min_for[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Counts the bytes that are not continuation bytes, so it expects valid UTF-8.
inline std::size_t code_points(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The first `count` code points of UTF-8 text.
inline std::string first_code_points(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Cuts at the lead byte after the last one wanted: "éa" with count 1 stops at byte 2.
        // Shorter text comes back whole.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count)
            return text.substr(0, i);
    }
    return text;
}

}  // namespace test_support
