// The Settings dialog, against a real feed list file and local server.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <mutex>

#include "tests/app/app_fixture.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/ordinary_user.hpp"
#include "tests/support/stderr_capture.hpp"

namespace {

using app_test::AppTest;
using app_test::rss;
using test_support::read_bytes;

// While it lives, files are reached with the given effective user's rights.
class EffectiveUser {
  public:
    explicit EffectiveUser(uid_t uid) : saved_(::geteuid()) {
        if (::seteuid(uid) != 0)
            ADD_FAILURE() << "cannot become user " << uid;
    }
    EffectiveUser(const EffectiveUser&) = delete;
    EffectiveUser& operator=(const EffectiveUser&) = delete;
    ~EffectiveUser() { (void)::seteuid(saved_); }

  private:
    uid_t saved_;
};

class Settings : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        server.serve("/a", rss("A", "d", 1));
        server.serve("/b", rss("B", "d", 2));
        a = server.url("/a");
        b = server.url("/b");
    }
    app::NewsReaderApp& start() {
        auto& v = make_quiet_view();
        return v;
    }
    tk::Widget dialog() const { return *view->wn_settings; }
    tk::Widget text_box() const { return grid_cell(dialog(), 1, 0); }
    tk::Widget save_button() const { return grid_cell(dialog(), 2, 0); }
    std::string box_text() const { return text_box()({"get", "1.0", "end - 1 chars"}); }
    void set_text(const std::string& text) const {
        text_box()({"delete", "1.0", "end"});
        text_box()({"insert", "1.0", text});
    }
    // Presses Save as a user does; returns what the refresh printed.
    std::string press_save() {
        testing::internal::CaptureStdout();
        save_button()({"invoke"});
        settle();
        return testing::internal::GetCapturedStdout();
    }
    std::string a, b;
};

TEST_F(Settings, OpensAModalFixedDialogWithTheFileText) {
    write_feed_list(a + "\r\n" + b);
    auto& v = start();
    v.btn_settings({"invoke"});
    settle();
    ASSERT_TRUE(v.wn_settings.has_value());
    const tk::Widget w = dialog();
    EXPECT_EQ(tk::call({"winfo", "class", w.path()}), "Toplevel");
    EXPECT_EQ(tk::call({"winfo", "parent", w.path()}), ".");
    EXPECT_EQ(tk::call({"wm", "title", w.path()}), "RSS Reader Settings");
    EXPECT_EQ(tk::call({"wm", "geometry", w.path()}), "600x300+300+100");
    EXPECT_EQ(tk::call({"wm", "transient", w.path()}), ".");
    EXPECT_EQ(tk::call({"wm", "resizable", w.path()}), "0 0");
    EXPECT_EQ(tk::call({"grab", "current"}), w.path());
    EXPECT_EQ(tk::call({"grab", "status", w.path()}), "local");
    EXPECT_EQ(tk::call({"grid", "rowconfigure", w.path(), "1", "-weight"}), "1");
    EXPECT_EQ(tk::call({"grid", "columnconfigure", w.path(), "0", "-weight"}), "1");
    EXPECT_EQ(tk::call({"grid", "rowconfigure", w.path(), "0", "-weight"}), "0");
    EXPECT_EQ(tk::call({"grid", "rowconfigure", w.path(), "2", "-weight"}), "0");

    const tk::Widget label = grid_cell(w, 0, 0);
    EXPECT_EQ(label.cget("-text"), "Insert Feed URL List (one feed per line)");
    EXPECT_EQ(label.cget("-anchor"), "w");
    EXPECT_EQ(info("grid", label, "-sticky"), "ew");
    EXPECT_EQ(info("grid", label, "-padx"), "5");
    EXPECT_EQ(tk::call({"winfo", "class", text_box().path()}), "Text");
    EXPECT_EQ(info("grid", text_box(), "-sticky"), "nesw");
    EXPECT_EQ(info("grid", text_box(), "-pady"), "5");
    EXPECT_EQ(save_button().cget("-text"), "Save");
    EXPECT_EQ(info("grid", save_button(), "-sticky"), "");
    EXPECT_EQ(info("grid", save_button(), "-padx"), "0");
    // The text box fills what the label and the button leave.
    EXPECT_EQ(std::stoi(tk::call({"winfo", "width", text_box().path()})), 600 - 10);

    EXPECT_EQ(box_text(), a + "\n" + b);
    // Its own keys: Escape closes it, Tab leaves the text box, Return and
    // keypad Enter press Save (space does, as on every Tk button); the text
    // box keeps its class's bindings for everything else.
    EXPECT_EQ(tk::call({"bind", w.path()}), "<Key-Escape>");
    EXPECT_EQ(tk::call({"bind", label.path()}), "");
    EXPECT_EQ(tk::call({"bind", text_box().path()}), "<Key-Tab>");
    EXPECT_EQ(tk::call({"bind", save_button().path()}), "<Key-KP_Enter> <Key-Return>");
    EXPECT_EQ(tk::call({"bindtags", text_box().path()}),
              text_box().path() + " Text " + w.path() + " all");
}

TEST_F(Settings, EscapeClosesLikeTheWindowManagerAndKeepsTheFile) {
    const std::string bytes = a + "\r\n\n" + b + "  ";
    write_feed_list(bytes);
    auto& v = start();
    const auto cards = v.news_frames;
    const auto requests = server.requests().size();
    v.open_settings();
    settle();
    // Keys typed into the text box still edit it; Escape then closes.
    tk::call({"focus", "-force", text_box().path()});
    tk::call({"event", "generate", text_box().path(), "<KeyPress>", "-keysym", "x"});
    EXPECT_EQ(box_text().size(), bytes.size());  // one x typed, the \r read as a line break
    EXPECT_NE(box_text().find('x'), std::string::npos);
    tk::call({"event", "generate", text_box().path(), "<KeyPress>", "-keysym", "Escape"});
    EXPECT_FALSE(dialog().exists());
    settle();
    EXPECT_EQ(read_bytes(dir / "feed_urls.txt"), bytes);
    EXPECT_EQ(server.requests().size(), requests);  // no refresh
    EXPECT_EQ(v.news_frames, cards);
    for (const auto& card : cards)
        EXPECT_TRUE(card.exists());
    EXPECT_EQ(tk::call({"grab", "current"}), "");
    v.open_settings();
    EXPECT_EQ(box_text(), a + "\n\n" + b + "  ");
}

TEST_F(Settings, SaveWithoutEditsRewritesTheLinesAndRebuilds) {
    write_feed_list(a + "\r\n" + b);
    auto& v = start();
    const auto old_cards = v.news_frames;
    v.open_settings();
    const std::string out = press_save();
    EXPECT_EQ(read_bytes(dir / "feed_urls.txt"), a + "\n" + b);
    EXPECT_EQ(v.news_frames.size(), old_cards.size());
    for (const auto& card : old_cards)
        EXPECT_FALSE(card.exists());
    EXPECT_NE(out.find("news_frames:\n['"), std::string::npos);
    EXPECT_FALSE(dialog().exists());
    EXPECT_EQ(tk::call({"grab", "current"}), "");
}

// Open, then Save without edits: the file comes back as it was, but for
// its line ends.
TEST_F(Settings, AnyTextSurvivesOpenAndSave) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string before, after;  // the file's bytes
        std::size_t cards;
    };
    const Case cases[] = {
        // A line that is no address (here one holding a NUL) is refused alone.
        {"nul bytes", std::string("x\0y\n\0\n", 6) + a, std::string("x\0y\n\0\n", 6) + a, 2},
        {"byte-order mark", bom + a + "\n" + b, bom + a + "\n" + b, 5},
        {"line ends", a + "\r\n" + b + "\r", a + "\n" + b + "\n", 5},
        {"beyond the BMP, Hangul, accents", "\xF0\x9F\x98\x80 \xED\x95\x9C caf\xC3\xA9\n" + a,
         "\xF0\x9F\x98\x80 \xED\x95\x9C caf\xC3\xA9\n" + a, 2},
        {"tcl syntax", "{ [exec touch x] $y \\\n" + a, "{ [exec touch x] $y \\\n" + a, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_feed_list(c.before);
        auto& v = start();
        v.open_settings();
        // The dialog shows the text: the mark is not part of the first address.
        const std::string shown = c.after.starts_with(bom) ? c.after.substr(bom.size()) : c.after;
        EXPECT_EQ(box_text(), shown);
        press_save();
        EXPECT_EQ(read_bytes(dir / "feed_urls.txt"), c.after);
        EXPECT_EQ(v.news_frames.size(), c.cards);
        EXPECT_FALSE(dialog().exists());
        view.reset();
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST_F(Settings, SaveWritesExactlyTheTypedText) {
    struct Case {
        const char* name;
        std::string typed;
        std::size_t cards;
    };
    const Case cases[] = {
        {"all text deleted", "", 0},
        {"final line break kept", a + "\n", 2},
        {"blank lines and blanks kept", "\n" + b + "\n\n  ", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_feed_list(a);
        auto& v = start();
        v.open_settings();
        set_text(c.typed);
        press_save();
        EXPECT_EQ(read_bytes(dir / "feed_urls.txt"), c.typed);
        EXPECT_EQ(v.news_frames.size(), c.cards);
        EXPECT_FALSE(dialog().exists());
        view.reset();
    }
}

TEST_F(Settings, SaveRefreshesWhileTheDialogStillHoldsTheGrab) {
    write_feed_list(a);
    std::mutex mutex;
    std::vector<std::string> log;
    server.http.Get("/probe", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        log.push_back("fetched");
        res.set_content(rss("P", "d", 0), "application/rss+xml");
    });
    auto& v = start();
    v.open_settings();
    const tk::Widget w = dialog();
    w.bind("<Destroy>",
           [&](auto args) {
               if (args[0] != w.path())
                   return;
               std::lock_guard lock(mutex);
               log.push_back("destroyed, grab " + tk::call({"grab", "current"}));
           },
           {"%W"});
    set_text(server.url("/probe"));
    press_save();
    EXPECT_EQ(log, (std::vector<std::string>{"fetched", "destroyed, grab " + w.path()}));
    EXPECT_EQ(tk::call({"grab", "current"}), "");
    EXPECT_EQ(v.news_frames.size(), 1u);
}

TEST_F(Settings, ClosingThroughTheWindowManagerDiscardsTheEdits) {
    write_feed_list(a);
    auto& v = start();
    const auto cards = v.news_frames;
    v.open_settings();
    set_text(b);
    // No close handler of its own: the toolkit's default destroys the window.
    EXPECT_EQ(tk::call({"wm", "protocol", dialog().path(), "WM_DELETE_WINDOW"}), "");
    dialog().destroy();
    settle();
    EXPECT_EQ(read_bytes(dir / "feed_urls.txt"), a);
    EXPECT_EQ(v.news_frames, cards);
    for (const auto& card : cards)
        EXPECT_TRUE(card.exists());
    EXPECT_EQ(tk::call({"grab", "current"}), "");
    v.open_settings();
    EXPECT_EQ(box_text(), a);
}

TEST_F(Settings, WithoutAFileNothingIsCreated) {
    auto& v = start();
    v.open_settings();
    EXPECT_EQ(box_text(), "");
    set_text(a + "\n");
    press_save();
    EXPECT_FALSE(std::filesystem::exists(dir / "feed_urls.txt"));
    EXPECT_TRUE(v.news_frames.empty());
    EXPECT_FALSE(dialog().exists());
    v.open_settings();
    EXPECT_EQ(box_text(), "");
}

// A failed Save is shown in a message box over the dialog that names the
// file one would have to change (a link's target) and the reason; the line
// on standard error stays; the dialog keeps its text and grab, the file its
// old content, and no refresh runs.
TEST_F(Settings, FailedWriteIsShownOverTheDialogWhichKeepsTextGrabAndFile) {
    struct Case {
        const char* name;
        void (*break_it)(const std::filesystem::path& list);
        const char* reason;
    };
    const Case cases[] = {
        {"read-only list", [](const auto& list) { ::chmod(list.c_str(), 0444); },
         "file is read-only"},
        // A file size limit stands for a full disk.
        {"disk full",
         [](const auto&) {
             ::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{};
             ::getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = 16 * 1024;
             ::setrlimit(RLIMIT_FSIZE, &limit);
         },
         "File too large"},
    };
    std::string long_text;
    while (long_text.size() < 64 * 1024)
        long_text += b + "\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir / "conf");
        std::filesystem::remove(dir / "feed_urls.txt");
        std::filesystem::create_directory(dir / "conf");
        write_file(dir / "conf" / "real.txt", a);
        std::filesystem::create_symlink("conf/real.txt", dir / "feed_urls.txt");
        // The link's target, as the link names it from the working folder.
        const std::string target = "conf/real.txt";
        auto& v = start();
        const auto cards = v.news_frames;
        const auto requests = server.requests().size();
        v.open_settings();
        set_text(long_text);

        c.break_it(dir / "conf" / "real.txt");
        test_support::StderrCapture capture;
        std::string out;
        const auto box = answer_message_box(dialog().path(), [&] { out = press_save(); });
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string err = capture.text();

        ASSERT_TRUE(box) << "no message box";
        EXPECT_EQ(box->title, "RSS Reader");
        EXPECT_EQ(box->message, "Cannot save the feed list.");
        EXPECT_EQ(box->detail, target + ": " + c.reason);
        EXPECT_EQ(box->parent, dialog().path());
        EXPECT_TRUE(box->settings_open);
        EXPECT_EQ(box->settings_text, long_text);
        EXPECT_EQ(err,
                  "news_reader: cannot save the feed list: " + target + ": " + c.reason + "\n");
        EXPECT_EQ(out, "");  // no refresh ran
        EXPECT_EQ(server.requests().size(), requests);
        EXPECT_EQ(read_bytes(dir / "conf" / "real.txt"), a);
        EXPECT_TRUE(dialog().exists());
        EXPECT_EQ(box_text(), long_text);
        EXPECT_EQ(tk::call({"grab", "current"}), dialog().path());
        EXPECT_EQ(v.news_frames, cards);
        dialog().destroy();
    }
}

// Tk keeps text as UTF-16, so a broken paste can leave half a surrogate
// pair in the box. Save writes U+FFFD in its place and keeps every other
// line: the list stays UTF-8, and the refresh and the next start read it.
TEST_F(Settings, PastedTextIsSavedAsUtf8ThatTheNextStartReads) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::vector<std::string> code_points;  // pasted on a line of their own
        std::string saved;                     // that line in the file
    };
    const Case cases[] = {
        {"lone high half", {"0xD800"}, replacement},
        {"lone low half between letters", {"0x61", "0xDC00", "0x62"}, "a" + replacement + "b"},
        {"halves in the wrong order", {"0xDE00", "0xD83D"}, replacement + replacement},
        {"a pair is the character beyond the BMP", {"0xD83D", "0xDE00"}, "\xF0\x9F\x98\x80"},
        {"nul", {"0"}, std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_feed_list(a);
        start().open_settings();
        // The clipboard's text is made inside Tcl, as a broken paste makes it.
        tk::call({"clipboard", "clear"});
        std::string format = "\n";
        for (std::size_t i = 0; i < c.code_points.size(); ++i)
            format += "%c";
        format += "\n%s";
        tk::Args append = {"apply", "{args} {clipboard append -- [format {*}$args]}", format};
        append.insert(append.end(), c.code_points.begin(), c.code_points.end());
        append.push_back(b);
        tk::call(append);
        text_box()({"mark", "set", "insert", "end"});
        tk::call({"event", "generate", text_box().path(), "<<Paste>>"});
        const std::string list = a + "\n" + c.saved + "\n" + b;
        EXPECT_EQ(box_text(), list);

        press_save();
        EXPECT_EQ(read_bytes(dir / "feed_urls.txt"), list);
        EXPECT_FALSE(dialog().exists());
        EXPECT_EQ(view->news_frames.size(), 5u);  // the pasted line is no address
        view.reset();

        auto& next = start();
        EXPECT_EQ(next.news_frames.size(), 5u);
        next.open_settings();
        EXPECT_EQ(box_text(), list);
        view.reset();
    }
}

// The refresh after a Save reads the list back; when that read fails, the
// message says so, not that the list could not be saved. Here the list may
// be written but not read (root reads any file, so the test then reaches
// files as the stand-in user).
TEST_F(Settings, ReadFailureAfterSaveIsReportedAsOne) {
    write_feed_list(a);
    auto& v = start();
    v.open_settings();
    set_text(b);
    const auto list = dir / "feed_urls.txt";
    const passwd* user = test_support::stand_in_user();
    if (::geteuid() == 0) {
        if (user == nullptr)
            GTEST_SKIP() << "running as root, and no ordinary user to read the list as";
        ASSERT_EQ(::chown(dir.c_str(), user->pw_uid, user->pw_gid), 0);
        ASSERT_EQ(::chown(list.c_str(), user->pw_uid, user->pw_gid), 0);
    }
    ::chmod(list.c_str(), 0200);
    test_support::StderrCapture capture;
    std::optional<EffectiveUser> as_user;
    if (user != nullptr && ::geteuid() == 0)
        as_user.emplace(user->pw_uid);
    const auto box = answer_message_box(dialog().path(), [&] { press_save(); });
    as_user.reset();
    const std::string err = capture.text();
    const std::string reason = "feed_urls.txt: Permission denied";  // as the program names it
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->message, "Cannot read the feed list.");
    EXPECT_EQ(box->detail, reason);
    EXPECT_EQ(err, "news_reader: cannot read the feed list: " + reason + "\n");
    EXPECT_TRUE(dialog().exists());
    ::chmod(list.c_str(), 0600);
    EXPECT_EQ(read_bytes(list), b);  // the write itself went through
}

// A list that turned unreadable since start: the dialog does not open (an
// empty box saved over the file would lose it), and a message box says why.
TEST_F(Settings, UnreadableListAtOpeningIsShownAndNoDialogOpens) {
    write_feed_list(a);
    auto& v = start();
    write_feed_list("http://caf\xe9.example/\n");
    test_support::StderrCapture capture;
    const auto box = answer_message_box(".", [&] { v.open_settings(); });
    ASSERT_TRUE(box) << "no message box";
    EXPECT_EQ(box->title, "RSS Reader");
    EXPECT_EQ(box->message, "Cannot read the feed list.");
    EXPECT_EQ(box->detail, "feed_urls.txt: not valid UTF-8 text");
    EXPECT_FALSE(box->settings_open);
    EXPECT_EQ(capture.text(),
              "news_reader: cannot read the feed list: feed_urls.txt: not valid "
              "UTF-8 text\n");
    EXPECT_FALSE(dialog().exists());
}

TEST_F(Settings, SymbolicLinkIsWrittenThroughAndStaysALink) {
    std::filesystem::create_directory(dir / "conf");
    write_file(dir / "conf" / "real.txt", a);
    std::filesystem::create_symlink("conf/real.txt", dir / "feed_urls.txt");
    auto& v = start();
    EXPECT_EQ(v.news_frames.size(), 2u);
    v.open_settings();
    set_text(b);
    press_save();
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "feed_urls.txt"));
    EXPECT_EQ(read_bytes(dir / "conf" / "real.txt"), b);
    EXPECT_EQ(v.news_frames.size(), 3u);
}

TEST_F(Settings, DirectoryInPlaceOfTheFileCountsAsNoFile) {
    std::filesystem::create_directory(dir / "feed_urls.txt");
    auto& v = start();
    v.open_settings();
    EXPECT_EQ(box_text(), "");
    set_text(a);
    press_save();
    EXPECT_TRUE(std::filesystem::is_directory(dir / "feed_urls.txt"));
    EXPECT_TRUE(v.news_frames.empty());
}

}  // namespace
