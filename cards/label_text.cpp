#include "cards/label_text.hpp"

#include "text/text_helpers.hpp"

namespace cards {

std::string label_text(std::string_view text) {
    std::size_t points = 0;
    std::size_t lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!txt::starts_code_point(text[i]))
            continue;
        // Cut before the code point that would pass a cap, dropping the line
        // feed that would open one line too many.
        if (points == LABEL_MAX_CODE_POINTS || (text[i] == '\n' && lines == LABEL_MAX_LINES)) {
            return std::string(text.substr(0, i)) + std::string(CUT_MARK);
        }
        ++points;
        lines += text[i] == '\n';
    }
    return std::string(text);
}

}  // namespace cards
