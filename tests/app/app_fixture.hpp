// Shared ground for main-view tests: a temporary working directory holding
// the feed list, a real local HTTP server, and the toolkit's own answers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/News_Reader.hpp"
#include "platform/browser.hpp"
#include "tests/support/feed_builders.hpp"
#include "tests/support/local_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tk/interp.hpp"

namespace app_test {

using test_support::rss;

class AppTest : public testing::Test {
  protected:
    void SetUp() override {
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        previous_launcher = platform::set_browser_launcher(
            [this](const std::string& url, platform::BrowserTarget target) {
                opened.emplace_back(url, target);
            });
    }

    void TearDown() override {
        view.reset();
        platform::set_browser_launcher(previous_launcher);
        std::filesystem::current_path(old_cwd);
    }

    static void write_file(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    void write_feed_list(const std::string& text) { write_file(dir / "feed_urls.txt", text); }

    // Builds the main view in the root window, as the program does.
    app::NewsReaderApp& make_view() {
        view = std::make_unique<app::NewsReaderApp>(tk::root());
        view->pack({"-side", "top", "-fill", "both", "-expand", "true"});
        settle();
        return *view;
    }

    // make_view() with the start-up output (status lines, card listing) discarded.
    app::NewsReaderApp& make_quiet_view() {
        testing::internal::CaptureStdout();
        make_view();
        testing::internal::GetCapturedStdout();
        return *view;
    }

    // A quiet view of `feeds` feeds of five entries each, served as /f0, /f1...;
    // `item_extra` is added to every entry.
    app::NewsReaderApp& make_column(int feeds, const std::string& item_extra = "") {
        std::string list;
        for (int f = 0; f < feeds; ++f) {
            const std::string path = "/f" + std::to_string(f);
            server.serve(path, rss("F" + std::to_string(f), "Feed number " + std::to_string(f), 5,
                                   "", item_extra));
            list += server.url(path) + "\n";
        }
        write_feed_list(list);
        return make_quiet_view();
    }

    static void settle() {
        tk::call({"update"});
        tk::interp().update();
    }

    // Runs the event loop until `done` or `seconds` have passed.
    template <typename Pred>
    static bool wait_for(Pred done, double seconds = 10) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < until) {
            tk::interp().update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    static std::string info(const std::string& manager, const tk::Widget& w,
                            const std::string& key) {
        const std::string all = tk::call({manager, "info", w.path()});
        return tk::call({"dict", "get", all, key});
    }
    static std::vector<tk::Widget> children(const tk::Widget& w) {
        std::vector<tk::Widget> out;
        const std::string list = tk::call({"winfo", "children", w.path()});
        const int n = std::stoi(tk::call({"llength", list}));
        for (int i = 0; i < n; ++i)
            out.emplace_back(tk::call({"lindex", list, std::to_string(i)}));
        return out;
    }
    static tk::Widget grid_cell(const tk::Widget& w, int row, int column) {
        return tk::Widget(tk::call({"grid", "slaves", w.path(), "-row", std::to_string(row),
                                    "-column", std::to_string(column)}));
    }

    // What a message box showed, read while it waited for the user.
    struct MessageBox {
        std::string title, message, detail, parent;
        // Settings' dialog and its text at that moment, if it was open.
        bool settings_open = false;
        std::string settings_text;
    };
    // Runs `action`, which may open a message box over `parent` (the box
    // waits for the user in an event loop of its own). The box is read and
    // then answered with OK, as a user would; none if none appeared.
    std::optional<MessageBox> answer_message_box(const std::string& parent,
                                                 const std::function<void()>& action) {
        const std::string box = (parent == "." ? std::string() : parent) + ".__tk__messagebox";
        std::optional<MessageBox> seen;
        const std::string check = tk::interp().create_command(
            [&, box](auto) {
                if (tk::call({"winfo", "exists", box}) != "1")
                    return;
                MessageBox m;
                m.title = tk::call({"wm", "title", box});
                m.message = tk::call({box + ".msg", "cget", "-text"});
                if (tk::call({"winfo", "exists", box + ".dtl"}) == "1")
                    m.detail = tk::call({box + ".dtl", "cget", "-text"});
                m.parent = tk::call({"winfo", "parent", box});
                if (view && view->wn_settings && view->wn_settings->exists()) {
                    m.settings_open = true;
                    m.settings_text = tk::call({grid_cell(*view->wn_settings, 1, 0).path(), "get",
                                                "1.0", "end - 1 chars"});
                }
                seen = m;
                tk::call({box + ".ok", "invoke"});
            },
            "");
        // Looks for the box every few milliseconds while the action runs.
        std::string timer;
        std::function<void()> arm;
        const std::string tick = tk::interp().create_command(
            [&](auto) {
                tk::call({check});
                if (!seen)
                    arm();
            },
            "");
        arm = [&] { timer = tk::call({"after", "20", tick}); };
        arm();
        action();
        tk::call({"after", "cancel", timer});
        return seen;
    }

    test_support::TempDir temp_dir;
    const std::filesystem::path dir = temp_dir.path();  // the working directory
    std::filesystem::path old_cwd;
    test_support::LocalServer server;
    std::unique_ptr<app::NewsReaderApp> view;
    std::vector<std::pair<std::string, platform::BrowserTarget>> opened;
    platform::BrowserLauncher previous_launcher;
};

}  // namespace app_test
