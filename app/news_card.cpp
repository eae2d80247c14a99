// One news card: thumbnail box, clickable title, detail text.
#include <iostream>
#include <string>

#include "app/News_Reader.hpp"
#include "app/desktop_scale.hpp"
#include "cards/card_model.hpp"
#include "platform/browser.hpp"
#include "text/log_line.hpp"
#include "tk/accessible.hpp"

namespace app {
namespace {

constexpr int NEWS_WRAP_LENGTH = 600;

}  // namespace

// Builds the card from the top down, then registers it with the scroll area, the card list and the
// focus order. Every call appends, so the cards must be created in the order they are to appear.
void NewsReaderApp::create_news_frame(const feeds::FeedEntry& news_item,
                                      const std::optional<std::string>& default_img_url) {
    const cards::NewsCard shown = cards::news_card(news_item, default_img_url);
    auto card = create("frame", news_frame_wrapper->viewPort, {"-bg", "white"});

    auto canvas = create(
        "canvas", card,
        {"-width", px(IMG_WIDTH), "-height", px(IMG_HEIGHT), "-relief", "solid", "-bg", "grey50"});
    // The box spans both text rows. Vertical padding sits only above the title and below the
    // detail label, so the two texts touch.
    canvas.grid({"-row", "0", "-column", "0", "-rowspan", "2", "-sticky", "ew", "-padx", px(5),
                 "-pady", tk::make_list({px(5), "0"})});

    tk::Args title_options{"-fg",         std::string(NEWS_ITEM_TITLE_COLOR),
                           "-font",       NEWS_ITEM_TITLE_FONT.tcl(),
                           "-justify",    "left",
                           "-anchor",     "w",
                           "-cursor",     "hand2",
                           "-wraplength", px(NEWS_WRAP_LENGTH)};
    const tk::Args& ring = title_ring_options();
    // The focus mark's border and padding go in with the creation options, so showing the mark
    // later changes only the relief.
    title_options.insert(title_options.end(), ring.begin(), ring.end());
    auto lbl_news_title = create_card_label(card, shown.title, title_options,
                                            {"-row", "0", "-column", "1", "-sticky", "ew", "-padx",
                                             px(5), "-pady", tk::make_list({px(5), "0"})});

    // Needs the canvas to exist already, since the picture is drawn into it by a later completion
    // step on the UI thread.
    start_thumbnail(news_item, default_img_url, canvas);

    const auto lbl_news_detail = create_card_label(
        card, shown.detail,
        {"-fg", std::string(NEWS_ITEM_TITLE_COLOR), "-font", NEWS_ITEM_SUMMARY_FONT.tcl(),
         "-justify", "left", "-anchor", "w", "-bg", "grey95", "-wraplength", px(NEWS_WRAP_LENGTH)},
        {"-row", "1", "-column", "1", "-sticky", "ew", "-padx", px(5), "-pady",
         tk::make_list({"0", px(5)})});

    tk::describe(card,
                 {.role = tk::Role::Panel, .name_from = lbl_news_title, .group = feed_header_});
    // The action keeps its own copy of the link, because the card model is local to this call and
    // gone by the time the action runs.
    tk::describe(lbl_news_title, {.role = tk::Role::Link,
                                  .address = shown.link,
                                  .action = [link = shown.link] { open_link(link); }});
    tk::describe(lbl_news_detail, {.role = tk::Role::Label});
    news_frame_wrapper->append(card);
    news_frames.push_back(card);
    // The position stored here must match the card's place in the column: title_in_view does a
    // binary search over these entries and relies on their tops growing.
    add_focus_title(card, lbl_news_title, shown.link);
}

void NewsReaderApp::open_link(const std::string& url) {
    // A refused address is reported on standard error only, with no dialog, and the caller is not
    // told.
    if (platform::open_browser(url, platform::BrowserTarget::NewTab))
        return;
    std::cerr << "news_reader: not opening a non-web address: " << txt::one_line(url) << '\n';
}

}  // namespace app
