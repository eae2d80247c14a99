// The refresh: feed list → fetch → header cards and news cards.

#include <iostream>
#include <string_view>

#include "app/News_Reader.hpp"
#include "app/desktop_scale.hpp"
#include "cards/card_model.hpp"
#include "feeds/rss_reader.hpp"
#include "platform/heap.hpp"
#include "tk/accessible.hpp"

namespace app {
namespace {

// The cards about to be removed, pretty-printed one per line like a list.
void print_cards(const std::vector<tk::Widget>& cards) {
    std::string out = "news_frames:\n[";
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (i > 0)
            out += ",\n ";
        out += '\'' + cards[i].path() + '\'';
    }
    out += "]\n";
    std::cout << out << std::flush;
}

}  // namespace

void NewsReaderApp::setup_feed() {
    feeds::RssReader reader;
    const std::string text = read_feed_file();
    std::string_view rest(text);
    while (true) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (!line.empty())
            reader.add_feed_url(std::string(line));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    const std::vector<feeds::ParsedFeed> parsed = reader.get_feed();

    print_cards(news_frames);
    clear_column();
    for (const auto& feed : parsed) {
        const auto default_img_url = cards::default_image_address(feed.feed);
        create_feed_title_frame(feed.feed.title, feed.feed.description);
        for (const auto& news_item : cards::shown_entries(feed))
            create_news_frame(news_item, default_img_url);
    }
    // The fetched bodies and parsed records are gone: give their memory back.
    platform::release_free_memory();
}

void NewsReaderApp::clear_column() {
    // The old cards' thumbnails: queued jobs make no request, downloads in
    // flight are given up, and the pictures shown go with their boxes.
    column_gone_->store(true);
    column_gone_ = std::make_shared<std::atomic<bool>>(false);
    for (const auto& card : news_frames)
        card.destroy();
    news_frames.clear();
    focus_titles_.clear();
    focus_index_.clear();
    feed_header_ = tk::Widget();
    article_images.clear();
    // A refresh replaces the whole column, and the news area is described
    // anew: a screen reader is told once that the area was replaced, not of
    // every card that went and every card that came (hundreds of events).
    tk::describe(*news_frame_wrapper, {.role = tk::Role::ScrollPane});
}

void NewsReaderApp::create_feed_title_frame(const std::string& title,
                                            const std::string& description) {
    const std::string wrap = px(WRAP_LENGTH);
    auto frame = create("frame", news_frame_wrapper->viewPort, {"-bg", "thistle2"});
    frame.grid_columnconfigure(0, {"-weight", "1"});
    const cards::HeaderCard shown = cards::header_card(title, description);

    const auto lbl_title = create_card_label(
        frame, shown.title,
        {"-justify", "left", "-anchor", "w", "-font", FEED_TITLE_FONT.tcl(), "-bg", "thistle2",
         "-fg", "firebrick3", "-wraplength", wrap},
        {"-row", "0", "-column", "0", "-sticky", "ew", "-padx", px(5), "-pady", px(5)});
    const auto lbl_description = create_card_label(
        frame, shown.description,
        {"-justify", "left", "-anchor", "w", "-font", FEED_DESCRIPTION_FONT.tcl(), "-bg",
         "thistle2", "-fg", "firebrick4", "-wraplength", wrap},
        {"-row", "1", "-column", "0", "-sticky", "ew", "-padx", px(5), "-pady", px(5)});

    // The feed's cards are one group, named after the feed: a screen reader
    // names the feed when the focus enters one of its cards.
    tk::describe(frame, {.role = tk::Role::Heading,
                         .name_from = lbl_title,
                         .description_from = lbl_description,
                         .group = frame});
    feed_header_ = frame;
    // Stacked at the bottom of the column, full width, 10 px above and below.
    news_frame_wrapper->append(frame, scaled(10));
    news_frames.push_back(frame);
}

}  // namespace app
