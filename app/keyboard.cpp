// The main window without a mouse: the focus order over the news titles and
// the Settings button, the focused title's mark, keys that open a title, and
// Alt+H for the Help menu.
#include <algorithm>
#include <string>

#include "app/News_Reader.hpp"

namespace app {
namespace {

int pixels(const tk::Widget& w, const char* option) {
    return std::stoi(tk::call({"winfo", "pixels", w.path(), w.cget(option)}));
}

}  // namespace

void press_with_enter(const tk::Widget& button) {
    const std::string invoke = button.command([button](auto) { button({"invoke"}); });
    for (const char* key : {"<Key-Return>", "<Key-KP_Enter>"})
        tk::call({"bind", button.path(), key, invoke});
}

void NewsReaderApp::bind_focus_keys() {
    const auto add = [this](const char* sequence, const std::string& script,
                            const std::string& command) {
        tk::call({"bind", key_toplevel_, sequence, script});
        key_bindings_.emplace_back(sequence, command);
    };
    // Tk's own traversal (tk_focusNext) follows the stacking order and skips
    // windows that are not mapped: the titles of cards out of view. The order
    // here is the column's, whatever is in view.
    for (const auto& [sequence, step] : {std::pair{"<<NextWindow>>", 1}, {"<<PrevWindow>>", -1}}) {
        const std::string command = this->command([this, step](auto args) {
            set_focus(next_focus(args.empty() ? std::string() : args[0], step));
        });
        add(sequence, command + " %W; break", command);
    }
    // Tk draws its own highlight ring on focus; the same rule here: a focus
    // change inside the window (NotifyInferior) leaves the mark alone.
    for (const auto& [sequence, relief] :
         {std::pair{"<FocusIn>", "solid"}, std::pair{"<FocusOut>", "flat"}}) {
        const std::string command = this->command([this, relief](auto args) {
            if (args.size() < 2 || args[1] == "NotifyInferior")
                return;
            const auto it = focus_index_.find(args[0]);
            if (it == focus_index_.end())
                return;
            const tk::Widget& title = focus_titles_[it->second].title;
            if (title.exists())
                title.configure({"-relief", relief});
        });
        add(sequence, command + " %W %d", command);
    }
    // A click, Return, keypad Enter and space on a title open its link: one
    // binding tag for all titles, so a card costs no bindings of its own.
    title_tag_ = "NewsTitle" + path();
    const std::string open = this->command([this](auto args) {
        if (args.empty())
            return;
        if (const auto it = focus_index_.find(args[0]); it != focus_index_.end())
            open_link(focus_titles_[it->second].link);
    });
    for (const char* sequence : TITLE_SEQUENCES)
        tk::call({"bind", title_tag_, sequence, open + " %W"});
    // F10 opens the menu bar's first menu (Tk's binding); Help is its only
    // one, so Alt+H does the same, without underlining the label's letter,
    // which is what Tk's own Alt traversal needs.
    const std::string help = this->command([](auto args) {
        if (!args.empty())
            tk::call({"tk::FirstMenu", args[0]});
    });
    add("<Alt-Key-h>", help + " %W; break", help);
    add("<Alt-Key-H>", help + " %W; break", help);
}

// The title's margin inside its edge (border and padding, Tk's defaults: 1
// and 1) becomes a border of the same width, flat and in the background's
// colour, so the label asks for the same size and shows the same pixels.
// Focused, the border turns solid black: the mark needs no room of its own.
// (Its width is that margin's at every desktop scale: any wider would move
// the text or the detail label below.) Given when the title is made, so its
// text is laid out once.
const tk::Args& NewsReaderApp::title_ring_options() {
    if (title_ring_.empty()) {
        // Titles take their margins from Tk's label defaults: measured once.
        const tk::Widget probe = create("label", *this);
        const int border = pixels(probe, "-borderwidth");
        const int horizontal = border + pixels(probe, "-padx");
        const int vertical = border + pixels(probe, "-pady");
        probe.destroy();
        const int ring = std::min(horizontal, vertical);
        title_ring_ = {"-borderwidth", std::to_string(ring),
                       "-padx",        std::to_string(horizontal - ring),
                       "-pady",        std::to_string(vertical - ring),
                       "-relief",      "flat"};
    }
    return title_ring_;
}

void NewsReaderApp::add_focus_title(const tk::Widget& card, const tk::Widget& title,
                                    const std::string& link) {
    tk::call({"bindtags", title.path(),
              tk::make_list({title.path(), title_tag_, "Label", key_toplevel_, "all"})});
    focus_index_.emplace(title.path(), focus_titles_.size());
    focus_titles_.push_back({card, title, link});
}

std::optional<std::size_t> NewsReaderApp::title_in_view(int step) const {
    if (focus_titles_.empty())
        return std::nullopt;
    const auto& area = *news_frame_wrapper;
    const auto view = area.view();
    const auto top_of = [&area](const FocusTitle& t) {
        const auto place = area.extent(t.card);
        return place ? place->top : 0;
    };
    // Cards stand in column order: their tops only grow.
    const auto starts_before = [&](std::int64_t y) {
        return static_cast<std::size_t>(
            std::partition_point(focus_titles_.begin(), focus_titles_.end(),
                                 [&](const FocusTitle& t) { return top_of(t) < y; }) -
            focus_titles_.begin());
    };
    if (step > 0) {
        // The first card that begins in view, else the one that covers it.
        const std::size_t first = starts_before(view.top);
        if (first < focus_titles_.size() && top_of(focus_titles_[first]) < view.top + view.height)
            return first;
        return first > 0 ? first - 1 : 0;
    }
    // The last card that begins above the view's bottom.
    const std::size_t end = starts_before(view.top + view.height);
    return end > 0 ? end - 1 : 0;
}

tk::Widget NewsReaderApp::next_focus(const std::string& from, int step) const {
    const std::size_t n = focus_titles_.size();
    if (const auto it = focus_index_.find(from); it != focus_index_.end()) {
        // Titles in column order, then the Settings button below the column.
        const std::size_t i = it->second;
        if (step > 0)
            return i + 1 < n ? focus_titles_[i + 1].title : btn_settings;
        return i > 0 ? focus_titles_[i - 1].title : btn_settings;
    }
    if (from == btn_settings.path()) {
        if (n == 0)
            return btn_settings;
        return step > 0 ? focus_titles_.front().title : focus_titles_.back().title;
    }
    // From the window itself or anything else in the view: the titles in view.
    const bool in_view = from == key_toplevel_ || from == path() || from.starts_with(path() + ".");
    if (in_view) {
        const auto i = title_in_view(step);
        return i ? focus_titles_[*i].title : btn_settings;
    }
    // A widget of the host window outside this view: Tk's own order.
    return tk::Widget(tk::call({step > 0 ? "tk_focusNext" : "tk_focusPrev", from}));
}

void NewsReaderApp::set_focus(const tk::Widget& stop) {
    if (stop.empty())
        return;
    if (focus_index_.contains(stop.path())) {
        focus_news_title(stop);
        return;
    }
    tk::call({"tk::TabToWindow", stop.path()});
}

void NewsReaderApp::focus_news_title(const tk::Widget& title) {
    const auto it = focus_index_.find(title.path());
    if (it == focus_index_.end() || !title.exists())
        return;
    news_frame_wrapper->see(focus_titles_[it->second].card);
    // A card that comes into view is mapped at once, but its grid maps the
    // title only when idle; until then Tk would hold the focus back.
    tk::call({"update", "idletasks"});
    tk::call({"focus", title.path()});
}

}  // namespace app
