// One news card: thumbnail box, clickable title, detail text.
#include <iostream>
#include <string>

#include "app/News_Reader.hpp"
#include "app/desktop_scale.hpp"
#include "platform/browser.hpp"
#include "tk/accessible.hpp"
#include "tk/shaped_label.hpp"

namespace app {
namespace {

constexpr int NEWS_WRAP_LENGTH = 600;

// The author and the date enter the detail text as they come, unless they
// pass the label caps; the summary has its own cut.
std::string capped_detail(const feeds::FeedEntry& news_item) {
    const auto over = [](const std::optional<std::string>& field) {
        return field && NewsReaderApp::label_text(*field) != *field;
    };
    if (!over(news_item.author) && !over(news_item.published)) {
        return NewsReaderApp::news_detail(news_item);
    }
    feeds::FeedEntry capped = news_item;
    if (capped.author)
        capped.author = NewsReaderApp::label_text(*capped.author);
    if (capped.published)
        capped.published = NewsReaderApp::label_text(*capped.published);
    return NewsReaderApp::news_detail(capped);
}

}  // namespace

void NewsReaderApp::create_news_frame(const feeds::FeedEntry& news_item,
                                      const std::optional<std::string>& default_img_url) {
    auto card = create("frame", news_frame_wrapper->viewPort, {"-bg", "white"});

    auto canvas = create(
        "canvas", card,
        {"-width", px(IMG_WIDTH), "-height", px(IMG_HEIGHT), "-relief", "solid", "-bg", "grey50"});
    canvas.grid({"-row", "0", "-column", "0", "-rowspan", "2", "-sticky", "ew", "-padx", px(5),
                 "-pady", tk::make_list({px(5), "0"})});

    const std::string title_text = label_text(news_item.title);
    auto lbl_news_title =
        create(tk::label_kind(title_text), card,
               {"-text", title_text, "-fg", std::string(NEWS_ITEM_TITLE_COLOR), "-font",
                NEWS_ITEM_TITLE_FONT.tcl(), "-justify", "left", "-anchor", "w", "-cursor", "hand2",
                "-wraplength", px(NEWS_WRAP_LENGTH)});
    fit_label_height(lbl_news_title);
    lbl_news_title.grid({"-row", "0", "-column", "1", "-sticky", "ew", "-padx", px(5), "-pady",
                         tk::make_list({px(5), "0"})});
    lbl_news_title.bind("<Button-1>", [link = news_item.link](auto) { open_link(link); });

    const std::string news_detail_text = capped_detail(news_item);

    start_thumbnail(news_item, default_img_url, canvas);

    auto lbl_news_detail =
        create(tk::label_kind(news_detail_text), card,
               {"-text", news_detail_text, "-fg", std::string(NEWS_ITEM_TITLE_COLOR), "-font",
                NEWS_ITEM_SUMMARY_FONT.tcl(), "-justify", "left", "-anchor", "w", "-bg", "grey95",
                "-wraplength", px(NEWS_WRAP_LENGTH)});
    fit_label_height(lbl_news_detail);
    lbl_news_detail.grid({"-row", "1", "-column", "1", "-sticky", "ew", "-padx", px(5), "-pady",
                          tk::make_list({"0", px(5)})});

    tk::describe(card, {.role = tk::Role::Panel, .name_from = lbl_news_title});
    tk::describe(lbl_news_title, {.role = tk::Role::Link,
                                  .address = news_item.link,
                                  .action = [link = news_item.link] { open_link(link); }});
    tk::describe(lbl_news_detail, {.role = tk::Role::Label});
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
