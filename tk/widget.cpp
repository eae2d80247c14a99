/*
 * Turns each operation on a widget into one Tcl command: fixed leading words, usually with the
 * path among them, then the caller's options. The commands address whichever widget holds the path
 * at that moment. The identity taken when a handle is made is checked only in exists(), so a
 * caller unsure whether its widget is still there has to ask first.
 */
#include "tk/widget.hpp"

#include <vector>

#include "tk/post.hpp"

namespace tk {
namespace {

std::string call_with(std::initializer_list<std::string_view> head, const Args& tail) {
    Args all(head.begin(), head.end());
    all.insert(all.end(), tail.begin(), tail.end());
    return call(all);
}

// The part of `kind` after its last colon: "ttk::frame" gives "frame", and "label" comes back
// whole. The result points into the caller's text.
std::string_view short_kind(std::string_view kind) {
    // Tk reserves names starting with a capital letter; "ttk::frame" etc.
    auto pos = kind.rfind(':');
    return pos == std::string_view::npos ? kind : kind.substr(pos + 1);
}

}  // namespace

Widget::Widget(std::string path) : path_(std::move(path)) {
    // On another thread the identity stays 0, and exists() then goes by the name alone.
    if (detail::on_ui_thread())
        identity_ = detail::identity_of(path_);
}

Widget Widget::create(std::string_view kind, const Widget& parent, const Args& options) {
    auto [path, identity] = interp().create_widget(kind, parent.path(), short_kind(kind), options);
    return Widget(std::move(path), identity);
}

void Widget::configure(const Args& options) const {
    call_with({path_, "configure"}, options);
}

std::string Widget::cget(std::string_view option) const {
    return call({path_, "cget", option});
}

void Widget::grid(const Args& options) const {
    call_with({"grid", path_}, options);
}

void Widget::pack(const Args& options) const {
    call_with({"pack", path_}, options);
}

void Widget::grid_columnconfigure(int column, const Args& options) const {
    // The temporary number string lives until the whole call ends, so the view of it in the list
    // stays valid.
    call_with({"grid", "columnconfigure", path_, std::to_string(column)}, options);
}

void Widget::grid_rowconfigure(int row, const Args& options) const {
    call_with({"grid", "rowconfigure", path_, std::to_string(row)}, options);
}

void Widget::bind(std::string_view sequence, Callback fn, const Args& fields) const {
    // The script holds only our generated command name and Tk's %-fields,
    // which Tk substitutes as proper list elements; no data is spliced in.
    std::string script = command(std::move(fn));
    for (const auto& f : fields)
        script += ' ' + f;
    // Without a leading "+", Tk lets the script replace this widget's earlier binding for the same
    // sequence.
    call({"bind", path_, sequence, script});
}

std::string Widget::command(Callback fn) const {
    return interp().create_command(std::move(fn), path_);
}

std::string Widget::operator()(std::initializer_list<std::string_view> args) const {
    std::vector<std::string> all{path_};
    all.insert(all.end(), args.begin(), args.end());
    return call(all);
}

void Widget::destroy() const {
    call({"destroy", path_});
}

bool Widget::exists() const {
    // A default-constructed handle is answered here, without reaching the interpreter.
    if (path_.empty())
        return false;
    if (identity_ != 0)
        return interp().identity_of(path_) == identity_;
    return call({"winfo", "exists", path_}) == "1";
}

Widget root() {
    return Widget(".");
}

}  // namespace tk
