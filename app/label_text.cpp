// Caps on card texts, so that no label asks the X server for a pixmap
// larger than it allows.
#include <algorithm>
#include <string>

#include "app/News_Reader.hpp"
#include "text/text_helpers.hpp"

namespace app {
namespace {

constexpr std::string_view CUT_MARK = "...";

int required_height(const tk::Widget& label) {
    return std::stoi(tk::call({"winfo", "reqheight", label.path()}));
}

}  // namespace

std::string NewsReaderApp::label_text(std::string_view text) {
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

void NewsReaderApp::fit_label_height(const tk::Widget& label) {
    // Tk computes the requested size when the text is set, before anything
    // is drawn, so the server never sees the over-tall label.
    int height = required_height(label);
    if (height <= LABEL_MAX_HEIGHT)
        return;
    const std::string text = label.cget("-text");
    std::size_t keep = txt::count_code_points(text);
    while (height > LABEL_MAX_HEIGHT && keep > 0) {
        // Height grows about linearly with the text: aim a tenth below the limit.
        const double share = 0.9 * LABEL_MAX_HEIGHT / height;
        keep = std::min(keep - 1, static_cast<std::size_t>(static_cast<double>(keep) * share));
        label.configure(
            {"-text", std::string(txt::first_code_points(text, keep)) + std::string(CUT_MARK)});
        height = required_height(label);
    }
}

}  // namespace app
