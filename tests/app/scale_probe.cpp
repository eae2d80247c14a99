// Starts the reader's main view as the program does, on the display and
// environment it is given, with one feed of five pictured entries from a
// local server, and prints what the toolkit reports of its layout, one
// "<kind> <name> <values>" line each:
//   L  a length of the layout in pixels, exactly the 96-dpi one times the scale
//   P  a place or size that also depends on text, so follows the scale as
//      text does
//   S  a setting the same at every scale (fonts in points)
//   W  a widget's requested and given width and height: it shows whole when
//      it is given what it asks for
//   F  a file written: the first thumbnail, as PNG
//   M  the focus mark of the first news title reached with Tab, as shown:
//      its width in pixels, whether it runs all round the title (1), and
//      whether the title shows as before once the focus has gone (1)
// The desktop-scale test runs it on displays of its own.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "app/News_Reader.hpp"
#include "app/desktop_scale.hpp"
#include "encode.hpp"
#include "net/http_client.hpp"
#include "synthetic_photo.hpp"
#include "tests/support/feed_builders.hpp"
#include "tests/support/label_pixels.hpp"
#include "tests/support/local_server.hpp"
#include "tk/exit_process.hpp"
#include "tk/interp.hpp"

namespace {

using test_support::channel;
using test_support::enclosure;
using test_support::item;

int number(const std::string& text) {
    return static_cast<int>(std::lround(std::stod(text)));
}
std::string winfo(const char* what, const tk::Widget& w) {
    return tk::call({"winfo", what, w.path()});
}
std::string grid_info(const tk::Widget& w, const char* key) {
    return tk::call({"dict", "get", tk::call({"grid", "info", w.path()}), key});
}
tk::Widget grid_cell(const tk::Widget& w, int row, int column) {
    return tk::Widget(tk::call({"grid", "slaves", w.path(), "-row", std::to_string(row), "-column",
                                std::to_string(column)}));
}
// The first of a padding list such as "5 0".
int first(const std::string& list) {
    return number(tk::call({"lindex", list, "0"}));
}

void length(const std::string& name, int value) {
    std::cout << "L " << name << ' ' << value << '\n';
}
void place(const std::string& name, int value) {
    std::cout << "P " << name << ' ' << value << '\n';
}
void setting(const std::string& name, const std::string& value) {
    std::cout << "S " << name << ' ' << value << '\n';
}
void whole(const std::string& name, const tk::Widget& w) {
    std::cout << "W " << name << ' ' << winfo("reqwidth", w) << ' ' << winfo("width", w) << ' '
              << winfo("reqheight", w) << ' ' << winfo("height", w) << '\n';
}
void geometry(const std::string& name, const std::string& text) {
    int w = 0, h = 0, x = 0, y = 0;
    std::sscanf(text.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y);
    length(name + "_width", w);
    length(name + "_height", h);
    length(name + "_x", x);
    length(name + "_y", y);
}
void text_font(const std::string& name, const tk::Widget& label) {
    const std::string font = label.cget("-font");
    setting(name + "_font", font);
    place(name + "_linespace", number(tk::call({"font", "metrics", font, "-linespace"})));
}

void settle() {
    tk::call({"update"});
    tk::interp().update();
}

}  // namespace

int main() {
    net::http_global_init();
    imaging::init();
    test_support::LocalServer server;
    server.serve("/photo.png",
                 imaging_test::encode_png(
                     imaging_test::from_picture(imaging_test::synthetic_photo(1200, 800, 42))),
                 "image/png");
    std::string items;
    for (int i = 0; i < 5; ++i) {
        items += item("Entry " + std::to_string(i), "A short summary " + std::to_string(i),
                      enclosure(server.url("/photo.png")));
    }
    server.serve("/feed", channel("Probe feed", "Its description", items));
    const char* dir = std::getenv("NR_PROBE_DIR");
    if (dir == nullptr) {
        std::cerr << "NR_PROBE_DIR names the working directory\n";
        return 2;
    }
    std::filesystem::current_path(dir);
    std::ofstream("feed_urls.txt") << server.url("/feed") << '\n';

    tk::Interp interp("news_reader");
    app::apply_desktop_scale();
    // The reader's own diagnostics go to standard error, the report alone out.
    std::streambuf* report = std::cout.rdbuf(std::cerr.rdbuf());
    app::NewsReaderApp view(tk::root());
    view.pack({"-side", "top", "-fill", "both", "-expand", "true"});
    std::cout.rdbuf(report);
    settle();

    const auto boxes_drawn = [&] {
        for (std::size_t i = 1; i < view.news_frames.size(); ++i) {
            if (grid_cell(view.news_frames[i], 0, 0)({"find", "all"}).empty())
                return false;
        }
        return true;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!boxes_drawn() && std::chrono::steady_clock::now() < until) {
        tk::interp().update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    settle();

    std::cout << "S scale " << app::scale() << '\n';
    geometry("window", tk::call({"wm", "geometry", "."}));
    length("view_width", number(winfo("width", view)));

    auto& area = *view.news_frame_wrapper;
    length("area_pady", number(grid_info(area, "-pady")));
    length("area_ipadx", number(grid_info(area, "-ipadx")));
    length("area_ipady", number(grid_info(area, "-ipady")));
    length("area_y", number(winfo("y", area)));
    length("scrollbar_width", number(area.vsb.cget("-width")));
    const std::string origin = area.canvas({"coords", area.canvas_window});
    length("port_x", first(origin));
    length("port_y", number(tk::call({"lindex", origin, "1"})));
    place("status_y", number(winfo("y", view.frm_status)));
    place("status_height", number(winfo("height", view.frm_status)));
    length("settings_padx", number(grid_info(view.btn_settings, "-padx")));
    length("settings_x", number(winfo("x", view.btn_settings)));
    whole("settings_button", view.btn_settings);
    const tk::Widget notice = grid_cell(view.frm_status, 0, 1);
    length("notice_padx", number(grid_info(notice, "-padx")));
    length("notice_pady", number(grid_info(notice, "-pady")));
    whole("notice", notice);
    text_font("notice", notice);

    for (std::size_t i = 0; i < view.news_frames.size(); ++i) {
        const tk::Widget& card = view.news_frames[i];
        const std::string n = "card" + std::to_string(i);
        if (winfo("ismapped", card) == "1") {
            place(n + "_y", number(winfo("y", card)));
            place(n + "_height", number(winfo("height", card)));
        }
        if (i == 0) {
            for (int row = 0; row < 2; ++row) {
                const tk::Widget label = grid_cell(card, row, 0);
                const std::string l = n + (row == 0 ? "_title" : "_description");
                length(l + "_wraplength", number(label.cget("-wraplength")));
                length(l + "_padx", number(grid_info(label, "-padx")));
                length(l + "_pady", number(grid_info(label, "-pady")));
                place(l + "_y", number(winfo("y", label)));
                text_font(l, label);
            }
            continue;
        }
        const tk::Widget box = grid_cell(card, 0, 0);
        length(n + "_box_width", number(box.cget("-width")));
        length(n + "_box_height", number(box.cget("-height")));
        length(n + "_box_padx", number(grid_info(box, "-padx")));
        length(n + "_box_pady", first(grid_info(box, "-pady")));
        length(n + "_box_x", number(winfo("x", box)));
        const std::string image = box({"itemcget", box({"find", "all"}), "-image"});
        length(n + "_thumbnail_width", number(tk::call({"image", "width", image})));
        length(n + "_thumbnail_height", number(tk::call({"image", "height", image})));
        if (i == 1) {
            const std::string file = std::string(dir) + "/thumbnail.png";
            // The thumbnail lives on the X server only: copy it, pixel by
            // pixel, into a photo that can write itself.
            const int width = number(tk::call({"image", "width", image}));
            const int height = number(tk::call({"image", "height", image}));
            const std::string copy = tk::call({"image", "create", "photo"});
            for (int y = 0; y < height; ++y) {
                std::string row;
                for (int x = 0; x < width; ++x) {
                    int r = 0, g = 0, b = 0;
                    std::istringstream(
                        tk::call({image, "get", std::to_string(x), std::to_string(y)})) >>
                        r >> g >> b;
                    char colour[8];
                    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", r, g, b);
                    row += row.empty() ? colour : std::string(" ") + colour;
                }
                tk::call({copy, "put", tk::make_list({row}), "-to", "0", std::to_string(y)});
            }
            tk::call({copy, "write", file, "-format", "png"});
            std::cout << "F thumbnail " << file << '\n';
        }
        for (int row = 0; row < 2; ++row) {
            const tk::Widget label = grid_cell(card, row, 1);
            const std::string l = n + (row == 0 ? "_title" : "_detail");
            length(l + "_wraplength", number(label.cget("-wraplength")));
            length(l + "_padx", number(grid_info(label, "-padx")));
            length(l + "_pady",
                   number(tk::call({"lindex", grid_info(label, "-pady"), std::to_string(row)})));
            place(l + "_x", number(winfo("x", label)));
            place(l + "_y", number(winfo("y", label)));
            place(l + "_height", number(winfo("height", label)));
            text_font(l, label);
        }
    }

    // One wheel step: a tenth of the visible height.
    const int inset =
        number(area.canvas.cget("-borderwidth")) + number(area.canvas.cget("-highlightthickness"));
    const int visible = number(winfo("height", area.canvas)) - 2 * inset;
    place("visible_height", visible);
    const double before = std::stod(area.canvas({"canvasy", "0"}));
    area.yview_scroll(1, "units");
    settle();
    place("unit_step", number(std::to_string(std::stod(area.canvas({"canvasy", "0"})) - before)));
    area.yview_moveto(0);
    settle();

    // A real Tab from the window itself reaches the first title.
    tk::call({"focus", "-force", "."});
    settle();
    const tk::Widget title = grid_cell(view.news_frames.at(1), 0, 1);
    const auto unfocused = test_support::window_image(title.path());
    tk::call({"event", "generate", tk::call({"focus"}), "<Tab>"});
    settle();
    if (tk::call({"focus"}) == title.path()) {
        const auto marked = test_support::window_image(title.path());
        int width = 0;
        while (width < marked.width / 2 && marked.at(width, marked.height / 2) == 0x000000)
            ++width;
        bool round = width > 0;
        for (int y = 0; y < marked.height; ++y) {
            for (int x = 0; x < marked.width; ++x) {
                const bool edge = x < width || y < width || x >= marked.width - width ||
                                  y >= marked.height - width;
                if (edge && marked.at(x, y) != 0x000000)
                    round = false;
            }
        }
        std::cout << "M focus_mark_width " << width << '\n';
        std::cout << "M focus_mark_round " << round << '\n';
        tk::call({"focus", "."});
        settle();
        std::cout << "M unfocused_as_before "
                  << (test_support::window_image(title.path()).rgb == unfocused.rgb) << '\n';
    }

    view.about();
    settle();
    const tk::Widget about(
        tk::call({"lindex", tk::call({"winfo", "children", view.path()}), "end"}));
    const tk::Widget about_label = grid_cell(about, 0, 0);
    length("about_padx", number(grid_info(about_label, "-padx")));
    length("about_pady", number(grid_info(about_label, "-pady")));
    text_font("about", about_label);

    view.open_settings();
    settle();
    geometry("settings", tk::call({"wm", "geometry", view.wn_settings->path()}));
    const tk::Widget settings_label = grid_cell(*view.wn_settings, 0, 0);
    length("settings_label_padx", number(grid_info(settings_label, "-padx")));
    whole("save_button", grid_cell(*view.wn_settings, 2, 0));
    std::cout << std::flush;
    tk::exit_process(0);
}
