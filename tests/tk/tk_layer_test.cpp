#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "tk/interp.hpp"
#include "tk/photo.hpp"
#include "tk/post.hpp"
#include "tk/widget.hpp"

namespace {

// Runs the event loop until `done` or a few seconds have passed.
template <typename Pred>
bool update_until(Pred done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        tk::interp().update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST(TkLayer, DataIsShownLiterallyAndRunsNothing) {
    const test_support::TempDir dir;
    const auto marker = dir.path() / "pwned";
    const std::string texts[] = {
        "[exec touch " + marker.string() + "]",
        "$env(HOME)",
        "{",
        "}",
        "\\",
        "a \"quoted\" ; puts hi",
        "[list [exec touch " + marker.string() + "]]",
    };
    for (const auto& text : texts) {
        auto label = tk::Widget::create("label", tk::root(), {"-text", text});
        EXPECT_EQ(label.cget("-text"), text);
        label.configure({"-text", text + text});
        EXPECT_EQ(label.cget("-text"), text + text);
        label.destroy();
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Tcl keeps NUL and characters beyond the BMP in a form of its own; what
// goes in comes back byte for byte.
TEST(TkLayer, TextTravelsWholeThroughTcl) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"nul bytes", std::string("a\0b\0", 4)},
        {"beyond the BMP", "x\xF0\x9F\x98\x80y"},
        {"hangul and accents", "\xED\x95\x9C caf\xC3\xA9"},
        {"all at once", std::string("\0\xF0\x9F\x98\x80\xED\x95\x9C", 8)},
    };
    // A NUL is a character of its own, not the end of the text.
    EXPECT_EQ(tk::call({"string", "length", std::string("a\0b\0", 4)}), "4");
    auto text_box = tk::Widget::create("text", tk::root());
    std::vector<std::string> seen;
    const std::string name =
        text_box.command([&](auto args) { seen.assign(args.begin(), args.end()); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        text_box({"delete", "1.0", "end"});
        text_box({"insert", "end", c.text});
        EXPECT_EQ(text_box({"get", "1.0", "end - 1 chars"}), c.text);
        tk::call({name, c.text});
        EXPECT_EQ(seen, std::vector<std::string>{c.text});
        EXPECT_EQ(tk::call({"lindex", tk::make_list({c.text}), "0"}), c.text);
    }
    text_box.destroy();
}

// Tk keeps text as UTF-16: a broken paste leaves a lone surrogate half in a
// text box, which Tcl writes as three bytes no UTF-8 reader takes. Whatever
// Tcl holds leaves the layer as UTF-8, as a result and as a callback's
// argument alike. The texts are made inside Tcl, as a paste makes them.
TEST(TkLayer, TextLeavesTheToolkitAsUtf8) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string format;
        std::vector<std::string> code_points;
        std::string utf8;
    };
    const Case cases[] = {
        {"lone high half", "a%cb", {"0xD800"}, "a" + replacement + "b"},
        {"lone low half", "%c", {"0xDC00"}, replacement},
        {"high half at the end", "ab%c", {"0xDBFF"}, "ab" + replacement},
        {"pair in the wrong order", "%c%c", {"0xDE00", "0xD83D"}, replacement + replacement},
        {"two high halves", "%c%c", {"0xD83D", "0xD83D"}, replacement + replacement},
        {"pair", "x%c%cy", {"0xD83D", "0xDE00"}, "x\xF0\x9F\x98\x80y"},
        {"nul", "a%cb", {"0"}, std::string("a\0b", 3)},
        {"hangul next to a half", "%c%c", {"0xD55C", "0xD800"}, "\xED\x95\x9C" + replacement},
    };
    auto frame = tk::Widget::create("frame", tk::root());
    std::vector<std::string> seen;
    const std::string name =
        frame.command([&](auto args) { seen.assign(args.begin(), args.end()); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tk::Args format = {"format", c.format};
        format.insert(format.end(), c.code_points.begin(), c.code_points.end());
        EXPECT_EQ(tk::call(format), c.utf8);
        tk::Args pass_on = {"apply", "{command args} {$command [format {*}$args]}", name, c.format};
        pass_on.insert(pass_on.end(), c.code_points.begin(), c.code_points.end());
        tk::call(pass_on);
        EXPECT_EQ(seen, std::vector<std::string>{c.utf8});
    }
    frame.destroy();
}

TEST(TkLayer, TclErrorsBecomeExceptionsWithTclsMessage) {
    try {
        tk::call({"no_such_command", "x"});
        FAIL() << "expected TkError";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("no_such_command"), std::string::npos);
    }
}

// Labels far taller than the X server allows for a pixmap: every refusal
// (and what follows from it) is absorbed, and each kind of error is
// reported once, however often it recurs.
TEST(TkLayer, XErrorsAreAbsorbedAndReportedOncePerKind) {
    auto window = tk::Widget::create("toplevel", tk::root());
    const auto tall_label = [&](std::size_t lines) {
        auto label = tk::Widget::create("label", window, {"-text", std::string(lines, '\n')});
        label.pack();
        tk::call({"update"});
        return label;
    };
    testing::internal::CaptureStderr();
    tall_label(2500);
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_NE(first.find("BadAlloc"), std::string::npos) << first;
    EXPECT_NE(first.find("X_CreatePixmap"), std::string::npos) << first;

    testing::internal::CaptureStderr();
    const auto second = tall_label(2500);
    tall_label(2600).configure({"-text", std::string(2700, '\n')});
    tk::call({"update"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(second.exists());
    window.destroy();
}

TEST(TkLayer, SendIsRemoved) {
    EXPECT_EQ(tk::call({"info", "commands", "send"}), "");
}

TEST(TkLayer, CallbacksReceiveArgumentsAndDieWithTheirWidget) {
    auto frame = tk::Widget::create("frame", tk::root());
    std::vector<std::string> seen;
    const std::string name =
        frame.command([&](auto args) { seen.assign(args.begin(), args.end()); });
    tk::call({name, "one", "[two]", "{"});
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "[two]", "{"}));

    auto child = tk::Widget::create("label", frame);
    const std::string child_name = child.command([](auto) {});
    frame.destroy();
    tk::interp().update();
    EXPECT_EQ(tk::call({"info", "commands", name}), "");
    EXPECT_EQ(tk::call({"info", "commands", child_name}), "");
}

TEST(TkLayer, ExceptionInCallbackBecomesTclErrorAndOneLineInTheBackground) {
    auto frame = tk::Widget::create("frame", tk::root());
    const std::string name = frame.command([](auto) { throw std::runtime_error("boom"); });
    EXPECT_THROW(tk::call({name}), std::exception);
    // From an event binding: reported on standard error, no modal dialog.
    frame.bind("<<Boom>>", [](auto) { throw std::runtime_error("boom"); });
    frame.configure({"-width", "10", "-height", "10"});
    frame.pack();
    tk::call({"update"});
    testing::internal::CaptureStderr();
    tk::call({"event", "generate", frame.path(), "<<Boom>>"});
    tk::interp().update();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "news_reader: boom\n");
    frame.destroy();
}

TEST(TkLayer, OwnDestroyBindingMayUseTheWidgetsCallbacks) {
    auto frame = tk::Widget::create("frame", tk::root());
    int destroyed = 0;
    frame.bind("<Destroy>", [&](auto) { ++destroyed; });
    testing::internal::CaptureStderr();
    frame.destroy();
    tk::interp().update();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(destroyed, 1);
}

// Tk keeps every path name for the life of the process: names must come back.
TEST(TkLayer, PathNamesComeFromABoundedSet) {
    auto holder = tk::Widget::create("frame", tk::root());
    const auto names = [&] {
        std::set<std::string> out;
        const std::string list = tk::call({"winfo", "children", holder.path()});
        const int n = std::stoi(tk::call({"llength", list}));
        for (int i = 0; i < n; ++i)
            out.insert(tk::call({"lindex", list, std::to_string(i)}));
        return out;
    };
    std::set<std::string> seen;
    std::set<std::string> first_round;
    for (int round = 0; round < 20; ++round) {
        std::vector<tk::Widget> made;
        for (int i = 0; i < 30; ++i) {
            made.push_back(tk::Widget::create("frame", holder));
            // A child of its own: its name comes back with its parent's.
            tk::Widget::create("label", made.back());
        }
        made.push_back(tk::Widget::create("canvas", holder));
        const auto now = names();
        if (round == 0)
            first_round = now;
        EXPECT_EQ(now, first_round) << "round " << round;
        seen.insert(now.begin(), now.end());
        // Gone in another order than made.
        for (std::size_t i = 0; i < made.size(); i += 2)
            made[i].destroy();
        for (std::size_t i = 1; i < made.size(); i += 2)
            made[i].destroy();
    }
    EXPECT_EQ(seen.size(), 31u);
    holder.destroy();
}

// A handle never answers for a newer widget that took its name.
TEST(TkLayer, HandlesKnowTheirOwnWidgetUnderAReusedName) {
    auto first = tk::Widget::create("frame", tk::root());
    const tk::Widget named_first(first.path());
    first.destroy();
    auto second = tk::Widget::create("frame", tk::root());
    ASSERT_EQ(second.path(), first.path());
    EXPECT_FALSE(first.exists());
    EXPECT_FALSE(named_first.exists());
    EXPECT_TRUE(second.exists());
    EXPECT_NE(first, second);
    // Made from the name now, a handle is the newer widget's.
    const tk::Widget named_second(second.path());
    EXPECT_TRUE(named_second.exists());
    EXPECT_EQ(named_second, second);
    // Held on another thread, a handle keeps what it was given.
    tk::Widget copied;
    std::thread([&] { copied = second; }).join();
    EXPECT_TRUE(copied.exists());
    second.destroy();
    EXPECT_FALSE(copied.exists());
}

// A <Destroy> binding runs while its widget still holds the name it gave
// back; a sibling made there takes another name, and the name is free after.
TEST(TkLayer, ASiblingMadeWhileAWidgetIsDestroyedTakesAnotherName) {
    auto holder = tk::Widget::create("frame", tk::root());
    auto dying = tk::Widget::create("frame", holder);
    tk::Widget made_then;
    dying.bind("<Destroy>", [&](auto) { made_then = tk::Widget::create("frame", holder); });
    dying.destroy();
    tk::interp().update();
    ASSERT_TRUE(made_then.exists());
    EXPECT_NE(made_then.path(), dying.path());
    auto after = tk::Widget::create("frame", holder);
    EXPECT_EQ(after.path(), dying.path());
    holder.destroy();
}

TEST(TkLayer, PostToUiRunsOnTheUiThreadInOrder) {
    const auto ui = std::this_thread::get_id();
    std::vector<int> order;
    bool all_on_ui = true;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            tk::post_to_ui([&, i] {
                all_on_ui = all_on_ui && std::this_thread::get_id() == ui;
                order.push_back(i);
            });
        }
    });
    worker.join();
    ASSERT_TRUE(update_until([&] { return order.size() == 100; }));
    EXPECT_TRUE(all_on_ui);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(TkLayer, PhotoHoldsTheGivenPixels) {
    std::vector<std::uint8_t> rgba(3 * 2 * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<std::uint8_t>(i);
        rgba[i + 1] = 100;
        rgba[i + 2] = 200;
        rgba[i + 3] = 255;
    }
    std::string name;
    {
        tk::Photo photo(3, 2, rgba);
        name = photo.name();
        EXPECT_EQ(tk::call({"image", "width", name}), "3");
        EXPECT_EQ(tk::call({"image", "height", name}), "2");
        EXPECT_EQ(tk::call({name, "get", "1", "1"}), "16 100 200");
        tk::Photo moved = std::move(photo);
        EXPECT_EQ(moved.name(), name);
    }
    EXPECT_EQ(tk::call({"lsearch", "-exact", tk::call({"image", "names"}), name}), "-1");
    EXPECT_THROW(tk::Photo(4, 4, rgba), std::exception);
}

TEST(TkLayer, MakeListQuotesElements) {
    const std::string list = tk::make_list({"Century Gothic", "18", "bold"});
    EXPECT_EQ(tk::call({"llength", list}), "3");
    EXPECT_EQ(tk::call({"lindex", list, "0"}), "Century Gothic");
}

}  // namespace
