/*
 * Checks which addresses open_browser accepts, in what form they reach the launcher, and that the
 * real launch runs xdg-open properly. The first two tests swap the launcher for one that only
 * records its calls; the last lets the real one run against a script placed first on PATH. The
 * launcher is shared by the whole process, so each test that swaps it must put the previous one
 * back.
 */
#include "platform/browser.hpp"
#include "tests/support/stderr_capture.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// What the launcher is handed for a link, as a browser would take it; none:
// refused, and nothing launched.
TEST(Browser, WebAndMailAddressesAreOpenedAsABrowserTakesThem) {
    struct Case {
        std::string url;
        std::optional<std::string> launched;
    };
    // Blanks at the ends go, and line breaks and tabs inside are removed. A blank in the path,
    // query or fragment becomes %20, but one in the host makes the address invalid. Capitals in
    // the scheme are accepted and kept.
    const Case cases[] = {
        {"https://example.org/a?b=c", "https://example.org/a?b=c"},
        {"http://example.org", "http://example.org"},
        {"HTTPS://EXAMPLE.ORG/", "HTTPS://EXAMPLE.ORG/"},
        {"https://example.org/a b?q=x y#f g", "https://example.org/a%20b?q=x%20y#f%20g"},
        {"  https://example.org/a \n", "https://example.org/a"},
        {"https://example.org/a\n\tb", "https://example.org/ab"},
        {"mailto:ann@example.org", "mailto:ann@example.org"},
        {"MAILTO:ann@example.org?subject=two words", "MAILTO:ann@example.org?subject=two%20words"},
        {"https://exa mple.org/", std::nullopt},
        {"https://example.org/\x01x", std::nullopt},
        {"mailto:", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"-new-window", std::nullopt},
        {"--help", std::nullopt},
        {"ftp://example.org/", std::nullopt},
        {"example.org", std::nullopt},
        {"a b", std::nullopt},
        {"", std::nullopt},
        {"http://", std::nullopt},
        {"http:///etc/passwd", std::nullopt},
    };
    // The recorder holds a reference to this vector, so the previous launcher has to be back
    // before the test ends.
    std::vector<std::string> launched;
    auto previous = platform::set_browser_launcher(
        [&](const std::string& url, platform::BrowserTarget) { launched.push_back(url); });
    for (const auto& c : cases) {
        launched.clear();
        test_support::StderrCapture capture;
        EXPECT_EQ(platform::open_browser(c.url, platform::BrowserTarget::NewTab),
                  c.launched.has_value())
            << c.url;
        // The caller reports a refusal; this layer writes nothing.
        EXPECT_EQ(capture.text(), "") << c.url;
        // Compares the whole list, so a second launch of the same address fails as well as a
        // missing or altered one.
        EXPECT_EQ(launched, c.launched ? std::vector{*c.launched} : std::vector<std::string>{})
            << c.url;
    }
    platform::set_browser_launcher(previous);
}

TEST(Browser, TargetIsHandedToTheLauncher) {
    std::vector<platform::BrowserTarget> targets;
    auto previous = platform::set_browser_launcher(
        [&](const std::string&, platform::BrowserTarget t) { targets.push_back(t); });
    // Two different targets in a row, so a launcher handed a fixed value could not pass.
    platform::open_browser("https://example.org/", platform::BrowserTarget::NewWindow);
    platform::open_browser("https://example.org/", platform::BrowserTarget::NewTab);
    EXPECT_EQ(targets,
              (std::vector{platform::BrowserTarget::NewWindow, platform::BrowserTarget::NewTab}));
    platform::set_browser_launcher(previous);
}

}  // namespace

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

TEST(Browser, LaunchesXdgOpenWithTheAddressAsOneArgumentAndLeavesNoZombie) {
    namespace fs = std::filesystem;
    const test_support::TempDir dir;
    const fs::path& bin = dir.path();
    const fs::path record = bin / "args";
    {
        // The inner block closes the script before it is run; until then its text may still sit in
        // the stream's buffer.
        std::ofstream script(bin / "xdg-open");
        // Writes one line for each argument, so an address split in two would show. The record
        // gets its final name only once complete, so the wait below cannot find half of it.
        // Streaming a path puts it in double quotes, which the shell takes as quoting.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record
               << ".tmp\n"
               << "mv " << record << ".tmp " << record << "\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Copied, because the setenv below may invalidate the pointer getenv returns.
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

    // A valid address full of shell syntax must reach the program unchanged.
    const std::string hostile = "https://example.org/$(touch%20x);`id`&a='b'|c";
    platform::open_browser(hostile, platform::BrowserTarget::NewTab);
    // Waits at most 300 times 10 ms, about 3 seconds, as the script may still be running when
    // open_browser returns.
    for (int i = 0; i < 300 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::setenv("PATH", old_path.c_str(), 1);

    EXPECT_EQ(test_support::read_bytes(record), hostile + "\n");
    int status = 0;
    // With WNOHANG, 0 would mean a child still running and a positive number one that had ended
    // unreaped; -1 says there is no child.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);  // no child left to reap
    EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

}  // namespace
