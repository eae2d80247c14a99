// One news card: thumbnail box, clickable title, detail text.
#include <iostream>
#include <string>

#include "app/News_Reader.hpp"
#include "app/desktop_scale.hpp"
#include "cards/card_model.hpp"
#include "platform/browser.hpp"
#include "tk/shaped_label.hpp"

namespace app {
namespace {

constexpr int NEWS_WRAP_LENGTH = 600;

}  // namespace

void NewsReaderApp::create_news_frame(const feeds::FeedEntry& news_item,
                                      const std::optional<std::string>& default_img_url) {
    const cards::NewsCard shown = cards::news_card(news_item, default_img_url);
    auto card = create("frame", news_frame_wrapper->viewPort, {"-bg", "white"});

    auto canvas = create(
        "canvas", card,
        {"-width", px(IMG_WIDTH), "-height", px(IMG_HEIGHT), "-relief", "solid", "-bg", "grey50"});
    canvas.grid({"-row", "0", "-column", "0", "-rowspan", "2", "-sticky", "ew", "-padx", px(5),
                 "-pady", tk::make_list({px(5), "0"})});

    auto lbl_news_title =
        create(tk::label_kind(shown.title), card,
               {"-text", shown.title, "-fg", std::string(NEWS_ITEM_TITLE_COLOR), "-font",
                NEWS_ITEM_TITLE_FONT.tcl(), "-justify", "left", "-anchor", "w", "-cursor", "hand2",
                "-wraplength", px(NEWS_WRAP_LENGTH)});
    fit_label_height(lbl_news_title);
    lbl_news_title.grid({"-row", "0", "-column", "1", "-sticky", "ew", "-padx", px(5), "-pady",
                         tk::make_list({px(5), "0"})});
    lbl_news_title.bind("<Button-1>", [link = shown.link](auto) { open_link(link); });

    start_thumbnail(news_item, default_img_url, canvas);

    auto lbl_news_detail =
        create(tk::label_kind(shown.detail), card,
               {"-text", shown.detail, "-fg", std::string(NEWS_ITEM_TITLE_COLOR), "-font",
                NEWS_ITEM_SUMMARY_FONT.tcl(), "-justify", "left", "-anchor", "w", "-bg", "grey95",
                "-wraplength", px(NEWS_WRAP_LENGTH)});
    fit_label_height(lbl_news_detail);
    lbl_news_detail.grid({"-row", "1", "-column", "1", "-sticky", "ew", "-padx", px(5), "-pady",
                          tk::make_list({"0", px(5)})});

    news_frame_wrapper->append(card);
    news_frames.push_back(card);
}

void NewsReaderApp::open_link(const std::string& url) {
    if (platform::open_browser(url, platform::BrowserTarget::NewTab))
        return;
    std::string shown = url.substr(0, 200);
    // One line, whatever the address holds.
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    std::cerr << "news_reader: not opening a non-web address: " << shown << '\n';
}

}  // namespace app
