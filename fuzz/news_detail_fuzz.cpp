// The detail text of a news card from arbitrary summary, author and date.
// fuzz-sources: cards/card_text.cpp cards/label_text.cpp text/markup_text.cpp
// fuzz-sources: text/html_entities.cpp text/text_helpers.cpp
// fuzz-packages: re2
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cards/card_text.hpp"
#include "text/markup_text.hpp"

namespace {

std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Fields separated by 0x01; a leading flag byte says which are present.
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty())
        return 0;
    const unsigned flags = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);
    std::string fields[3];
    for (auto& field : fields) {
        const auto cut = input.find('\x01');
        field = std::string(input.substr(0, cut));
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    }
    feeds::FeedEntry entry;
    if (flags & 1)
        entry.summary = fields[0];
    if (flags & 2)
        entry.author = fields[1];
    if (flags & 4)
        entry.published = fields[2];

    // Decoding may lengthen a reference ("&nGt;" is two characters), but
    // never beyond the bytes it replaces plus one character.
    const std::string cleaned = txt::cleanhtml(fields[0]);
    if (cleaned.size() > 2 * fields[0].size())
        std::abort();
    const std::string detail = cards::news_detail(entry);
    const std::string tail = "\n\nAuthor: " + entry.author.value_or("N/A") +
                             (entry.published ? "\nDate published: " + *entry.published : "");
    if (detail.size() < tail.size() ||
        detail.compare(detail.size() - tail.size(), tail.size(), tail) != 0) {
        std::abort();
    }
    const std::string_view head(detail.data(), detail.size() - tail.size());
    if (entry.summary && code_points(head) > cards::SUMMARY_MAX_LENGTH + 3)
        std::abort();
    return 0;
}
