// The main view of the reader: one class, its members defined in several
// files by concern (window, feed list file, refresh, news card, thumbnails,
// settings, help menu).
#pragma once

#include <re2/re2.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cards/card_text.hpp"
#include "cards/label_text.hpp"
#include "feeds/feed_record.hpp"
#include "imaging/thumbnail.hpp"
#include "tk/server_image.hpp"
#include "tk/widget.hpp"
#include "widgets/scroll_frame.hpp"

namespace app {

// Base directory of the program's data: the resource directory when it runs
// packaged, otherwise empty (the current working directory).
extern const std::filesystem::path wd;

struct Font {
    std::string_view family;
    int size;
    std::string_view style;

    // The toolkit's form: a list of family, size and optional style.
    std::string tcl() const;
};

class NewsReaderApp : public tk::Frame {
  public:
    // Lengths in pixels, here and in the layout code, are those of a 96-dpi
    // desktop; each is multiplied by the desktop's scale where it is used
    // (app/desktop_scale.hpp).
    static constexpr int IMG_WIDTH = 150;
    static constexpr int IMG_HEIGHT = 100;
    static constexpr Font FEED_TITLE_FONT{"Century Gothic", 18, "bold"};
    static constexpr Font FEED_DESCRIPTION_FONT{"Century Gothic", 15, "italic"};
    static constexpr Font NEWS_ITEM_TITLE_FONT{"Helvetica Neue", 16, "bold"};
    static constexpr std::string_view NEWS_ITEM_TITLE_COLOR = "blue";
    static constexpr Font NEWS_ITEM_SUMMARY_FONT{"Helvetica Neue", 14, ""};
    static const re2::RE2& CLEANR;
    static constexpr int NUM_NEWS_ITEM = cards::NUM_NEWS_ITEM;
    static constexpr int SUMMARY_MAX_LENGTH = cards::SUMMARY_MAX_LENGTH;
    static constexpr int WRAP_LENGTH = 800;
    static const std::filesystem::path FEED_FILE_PATH;
    // Thumbnails are loaded by this many workers, whatever the number of
    // cards. Downloads mostly wait on the network, so several should overlap
    // (as a browser opens about six connections to a server); decoding needs
    // a core, of which a desktop has a few. Eight keeps both busy while
    // bounding threads, descriptors and the pictures held in memory at once.
    static constexpr int THUMBNAIL_WORKERS = 8;
    // Caps on the texts of header titles and descriptions, news titles,
    // authors and dates, kept by the card model (cards/label_text.hpp).
    static constexpr std::size_t LABEL_MAX_CODE_POINTS = cards::LABEL_MAX_CODE_POINTS;
    static constexpr std::size_t LABEL_MAX_LINES = cards::LABEL_MAX_LINES;
    // Tallest label in pixels; a text whose glyphs are wide enough to pass
    // it within the caps above is cut further.
    static constexpr int LABEL_MAX_HEIGHT = 12'000;

    explicit NewsReaderApp(const tk::Widget& parent, const tk::Args& options = {});
    // Owns its frame: destroying the object destroys the view.
    ~NewsReaderApp();
    NewsReaderApp(const NewsReaderApp&) = delete;
    NewsReaderApp& operator=(const NewsReaderApp&) = delete;

    void create_widgets();
    void open_settings();
    std::string read_feed_file() const;
    void save_feed_file(const tk::Widget& feed_field);
    void setup_feed();
    // Destroys the cards of the column and forgets them, before a new column
    // is built into it.
    void clear_column();
    void create_feed_title_frame(const std::string& title, const std::string& description);
    static std::string cleanhtml(const std::string& raw_html);
    void create_news_frame(const feeds::FeedEntry& news_item,
                           const std::optional<std::string>& default_img_url);
    static void open_link(const std::string& url);
    static std::optional<std::string> get_news_item_image(const feeds::FeedEntry& news_item);
    // Gives up when `abandon` is set (the card is gone); the result is then none.
    static std::optional<std::string> retrieve_article_image(
        const std::string& img_url, const std::atomic<bool>* abandon = nullptr);
    void setup_menubar();
    void about();
    void openurl();

    // The detail text of a news card: cleaned and shortened summary, author,
    // date; the card model's (cards/card_model.hpp).
    static std::string news_detail(const feeds::FeedEntry& news_item);
    // `text` within LABEL_MAX_CODE_POINTS and LABEL_MAX_LINES; a cut text
    // ends with "...". The cut falls between code points.
    static std::string label_text(std::string_view text);

    // Gives the keyboard focus to `title`, a news card's title, after
    // scrolling its card into view (Tk holds back the focus of a window that
    // is not mapped, and cards out of view have none).
    void focus_news_title(const tk::Widget& title);

    tk::Widget parent;
    std::unique_ptr<widgets::ScrollFrame> news_frame_wrapper;
    tk::Widget frm_status;
    tk::Widget btn_settings;
    std::vector<tk::Widget> news_frames;
    std::vector<tk::ServerImage> article_images;
    std::optional<tk::Widget> wn_settings;
    tk::Widget menubar;
    tk::Widget mn_Help;

  private:
    // The thumbnail start of a card: choose the address, start the worker.
    void start_thumbnail(const feeds::FeedEntry& news_item,
                         const std::optional<std::string>& default_img_url,
                         const tk::Widget& canvas);
    // A worker's whole task, run on a pool thread.
    static void load_article_image(const std::string& img_url, const tk::Widget& canvas,
                                   const std::weak_ptr<NewsReaderApp*>& view,
                                   const std::shared_ptr<const std::atomic<bool>>& column_gone);
    // The completion step, on the UI thread.
    void show_thumbnail(const imaging::Rgba& picture, const tk::Widget& canvas);
    void write_feed_file(const std::string& text) const;
    // Up/Down, Page Up/Page Down, Home/End scroll the news area.
    void bind_scroll_keys();
    // Tab and Shift-Tab walk the news titles and the Settings button, the
    // focused title shows its mark, Alt+H opens the Help menu.
    void bind_focus_keys();
    // The options that give a title its focus mark (see keyboard.cpp).
    const tk::Args& title_ring_options();
    // Makes `title`, the title of news card `card`, the next stop of the
    // focus order: a click, Return, keypad Enter and space open `link`.
    void add_focus_title(const tk::Widget& card, const tk::Widget& title, const std::string& link);
    // The stop after (`step` 1) or before (-1) the focus widget `from`.
    tk::Widget next_focus(const std::string& from, int step) const;
    // The first (`step` 1) or last (-1) title whose card is in view.
    std::optional<std::size_t> title_in_view(int step) const;
    void set_focus(const tk::Widget& stop);
    // Cuts the label's text further while the label is taller than
    // LABEL_MAX_HEIGHT.
    static void fit_label_height(const tk::Widget& label);
    // A label of card text in `parent`: made with `options` (the text from
    // the card model), fitted to LABEL_MAX_HEIGHT, placed by the grid `cell`.
    static tk::Widget create_card_label(const tk::Widget& parent, const std::string& text,
                                        const tk::Args& options, const tk::Args& cell);

    // Lets completion steps that outlive this view find out that it is gone.
    std::string key_toplevel_;
    std::vector<std::pair<std::string, std::string>> key_bindings_;  // sequence, command
    // The news titles in column order, with their cards; the focus order.
    struct FocusTitle {
        tk::Widget card;
        tk::Widget title;
        std::string link;
    };
    std::vector<FocusTitle> focus_titles_;
    std::unordered_map<std::string, std::size_t> focus_index_;  // title path -> position
    tk::Args title_ring_;                                       // title_ring_options()
    // The header card of the feed whose news cards are being built: the
    // group they belong to for a screen reader.
    tk::Widget feed_header_;
    // The binding tag every title has: what opens its link.
    std::string title_tag_;
    static constexpr const char* TITLE_SEQUENCES[] = {"<Button-1>", "<Key-Return>",
                                                      "<Key-KP_Enter>", "<Key-space>"};
    std::shared_ptr<NewsReaderApp*> alive_ = std::make_shared<NewsReaderApp*>(this);
    // Set when the cards of the current column are destroyed: their queued
    // thumbnail jobs make no request and downloads in flight are given up.
    std::shared_ptr<std::atomic<bool>> column_gone_ = std::make_shared<std::atomic<bool>>(false);
};

// Gives every top-level window of the program, the root and all created
// later, the reader's icon: the installed one, or data/ in the source tree
// when the program runs unpackaged. A missing icon is no error.
void set_window_icon();

// Return and keypad Enter press `button` as space does (Tk binds only space).
void press_with_enter(const tk::Widget& button);

// Reports an error the user must act on: "news_reader: WHAT: REASON" on
// standard error, and a message dialog over `over` that waits for the user.
void show_error(const std::string& what, const std::string& reason, const tk::Widget& over);

// The maker's notice in the status bar and the About window.
inline constexpr std::string_view NOTICE = "\u00A9 2021 Brimvale Software. All rights reserved.";

}  // namespace app
