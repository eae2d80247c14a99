// One news card: thumbnail box, clickable title, detail text.
#include "app/News_Reader.hpp"
#include "platform/browser.hpp"

namespace app {
namespace {

constexpr std::string_view NEWS_WRAP_LENGTH = "600";

// Byte length of the first `count` code points of UTF-8 `text`, or npos
// when the text has no more than `count` code points.
std::size_t prefix_bytes(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every byte but a continuation byte starts a code point.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count) return i;
            ++seen;
        }
    }
    return std::string::npos;
}

}  // namespace

const re2::RE2 NewsReaderApp::CLEANR("<.*?>|&([a-z0-9]+|#[0-9]{1,6}|#x[0-9a-f]{1,6});");

std::string NewsReaderApp::cleanhtml(const std::string& raw_html) {
    std::string text = raw_html;
    re2::RE2::GlobalReplace(&text, CLEANR, "");
    return text;
}

std::string NewsReaderApp::news_detail(const feeds::FeedEntry& news_item) {
    std::string detail;
    if (news_item.summary) {
        detail = cleanhtml(*news_item.summary);
        const std::size_t cut = prefix_bytes(detail, SUMMARY_MAX_LENGTH);
        if (cut != std::string::npos) {
            detail.resize(cut);
            detail += "...";
        }
    } else {
        detail = "No Detail Available.";
    }
    detail += "\n\nAuthor: " + news_item.author.value_or("N/A");
    if (news_item.published) detail += "\nDate published: " + *news_item.published;
    return detail;
}

void NewsReaderApp::create_news_frame(const feeds::FeedEntry& news_item,
                                      const std::optional<std::string>& default_img_url) {
    auto card = create("frame", news_frame_wrapper->viewPort, {"-bg", "white"});

    auto canvas = create("canvas", card,
                         {"-width", std::to_string(IMG_WIDTH), "-height", std::to_string(IMG_HEIGHT),
                          "-relief", "solid", "-bg", "grey50"});
    canvas.grid({"-row", "0", "-column", "0", "-rowspan", "2", "-sticky", "ew", "-padx", "5",
                 "-pady", tk::make_list({"5", "0"})});

    auto lbl_news_title = create(
        "label", card,
        {"-text", news_item.title, "-fg", std::string(NEWS_ITEM_TITLE_COLOR), "-font",
         NEWS_ITEM_TITLE_FONT.tcl(), "-justify", "left", "-anchor", "w", "-cursor", "hand2",
         "-wraplength", std::string(NEWS_WRAP_LENGTH)});
    lbl_news_title.grid({"-row", "0", "-column", "1", "-sticky", "ew", "-padx", "5", "-pady",
                         tk::make_list({"5", "0"})});
    lbl_news_title.bind("<Button-1>", [link = news_item.link](auto) { open_link(link); });

    const std::string news_detail_text = news_detail(news_item);

    start_thumbnail(news_item, default_img_url, canvas);

    auto lbl_news_detail = create(
        "label", card,
        {"-text", news_detail_text, "-fg", std::string(NEWS_ITEM_TITLE_COLOR), "-font",
         NEWS_ITEM_SUMMARY_FONT.tcl(), "-justify", "left", "-anchor", "w", "-bg", "grey95",
         "-wraplength", std::string(NEWS_WRAP_LENGTH)});
    lbl_news_detail.grid({"-row", "1", "-column", "1", "-sticky", "ew", "-padx", "5", "-pady",
                          tk::make_list({"0", "5"})});

    card.pack({"-side", "top", "-fill", "both", "-expand", "true"});
    news_frames.push_back(card);
}

void NewsReaderApp::open_link(const std::string& url) {
    platform::open_browser(url, platform::BrowserTarget::NewTab);
}

}  // namespace app
