// Card label texts: the caps are the card model's; the pixel height, which
// only the toolkit can measure, is fitted here.
#include <algorithm>
#include <string>

#include "app/News_Reader.hpp"
#include "text/text_helpers.hpp"

namespace app {
namespace {

int required_height(const tk::Widget& label) {
    return std::stoi(tk::call({"winfo", "reqheight", label.path()}));
}

}  // namespace

std::string NewsReaderApp::label_text(std::string_view text) {
    return cards::label_text(text);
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
        label.configure({"-text", std::string(txt::first_code_points(text, keep)) +
                                      std::string(cards::CUT_MARK)});
        height = required_height(label);
    }
}

}  // namespace app
