// feed_dump --cards against the window: for the same documents the tool
// prints exactly the texts that the column's labels hold, for texts past
// the label caps and for the real-world corpus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/app_fixture.hpp"
#include "tests/support/feed_builders.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/source_tree.hpp"
#include "tests/support/stderr_capture.hpp"
#include "tests/support/utf8.hpp"
#include "tests/tools/feed_dump_runner.hpp"

namespace {

namespace fs = std::filesystem;
using app::NewsReaderApp;
using test_support::channel;
using test_support::code_points;
using test_support::item;

// The pictures of real feeds name hosts on the internet. Their requests go
// to a local server instead, as a proxy that knows none of them; feeds on
// 127.0.0.1 are fetched directly. Set once, before the first thumbnail
// worker reads the environment, for the whole process.
void keep_pictures_local() {
    static const bool set = [] {
        static auto* const proxy = new test_support::LocalServer;
        ::setenv("ALL_PROXY", proxy->url("").c_str(), 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        return true;
    }();
    (void)set;
}

class CardsAgainstWindow : public app_test::AppTest {
  protected:
    // The label texts of the column after one refresh over `files`, top to
    // bottom: header title and description, news title and detail.
    std::vector<std::string> window_texts(const std::vector<fs::path>& files) {
        std::string list;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string path = "/feed" + std::to_string(i);
            server.serve(path, test_support::read_bytes(files[i]));
            list += server.url(path) + "\n";
        }
        write_feed_list(list);
        keep_pictures_local();
        // The pictures' failures are not this test's concern.
        const test_support::StderrCapture quiet;
        make_quiet_view();

        std::vector<std::string> texts;
        for (const auto& card : view->news_frames) {
            if (card.cget("-bg") == "thistle2") {
                for (const auto& label : children(card))
                    texts.push_back(label.cget("-text"));
            } else {
                texts.push_back(grid_cell(card, 0, 1).cget("-text"));
                texts.push_back(grid_cell(card, 1, 1).cget("-text"));
            }
        }
        view.reset();
        return texts;
    }

    // The same texts as feed_dump --cards prints them.
    static std::vector<std::string> tool_texts(const std::vector<fs::path>& files) {
        std::vector<std::string> args{"--cards", "--"};
        for (const auto& file : files)
            args.push_back(file.string());
        nlohmann::json shown = tools_test::feed_dump(args);
        if (files.size() == 1)
            shown = nlohmann::json::array({shown});
        std::vector<std::string> texts;
        for (const auto& feed : shown) {
            texts.push_back(feed["title"]);
            texts.push_back(feed["description"]);
            for (const auto& card : feed["cards"]) {
                texts.push_back(card["title"]);
                texts.push_back(card["detail"]);
            }
        }
        return texts;
    }

    // Compares label by label; a difference is reported by its place and a
    // short excerpt, not by two texts of thousands of characters.
    static void expect_same(const std::vector<std::string>& window,
                            const std::vector<std::string>& tool) {
        ASSERT_EQ(window.size(), tool.size());
        std::size_t differing = 0;
        std::string listed;
        for (std::size_t i = 0; i < window.size(); ++i) {
            if (window[i] == tool[i])
                continue;
            if (++differing <= 5) {
                listed += "\n  label " + std::to_string(i) + ": window \"" +
                          test_support::first_code_points(window[i], 60) + "\" (" +
                          std::to_string(code_points(window[i])) + " code points), tool \"" +
                          test_support::first_code_points(tool[i], 60) + "\" (" +
                          std::to_string(code_points(tool[i])) + ")";
            }
        }
        EXPECT_EQ(differing, 0u) << listed;
    }
};

// Texts past the caps: a 20 000-character title, author and date, a
// description of many lines. Both sides cut them, and in the same places.
TEST_F(CardsAgainstWindow, TextsPastTheCapsAreCutAlike) {
    std::string words;  // ordinary words: cut by the caps, not by the pixel height
    while (code_points(words) < 20'000)
        words += "caf\u00e9 news ";
    words = test_support::first_code_points(words, 20'000);
    std::string lines;
    for (int i = 0; i < 150; ++i)
        lines += "line " + std::to_string(i) + "\n";
    const test_support::TempDir fixtures;
    const fs::path huge = fixtures.path() / "huge.xml";
    app_test::AppTest::write_file(
        huge, channel(words, lines,
                      item(words, "summary",
                           "<author>" + words + "</author><pubDate>" + words + "</pubDate>")));

    const std::vector<std::string> window = window_texts({huge});
    const std::vector<std::string> tool = tool_texts({huge});
    // The premise: every field was cut by a cap.
    ASSERT_EQ(window.size(), 4u);
    EXPECT_EQ(code_points(window[0]), NewsReaderApp::LABEL_MAX_CODE_POINTS + 3);
    EXPECT_TRUE(window[1].ends_with("\nline 99...")) << window[1];
    EXPECT_EQ(code_points(window[2]), NewsReaderApp::LABEL_MAX_CODE_POINTS + 3);
    EXPECT_EQ(window[3], "summary\n\nAuthor: " + window[2] + "\nDate published: " + window[2]);
    expect_same(window, tool);
}

TEST_F(CardsAgainstWindow, CorpusCardsAreWhatTheToolPrints) {
    const std::vector<fs::path> files = test_support::shared_corpus_documents();
    if (files.empty())
        GTEST_SKIP() << "no feed corpus at " << test_support::shared_corpus_dir();
    expect_same(window_texts(files), tool_texts(files));
}

}  // namespace
