// Starts the real news_reader binary and drives it through X like a user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/c_file.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/local_server.hpp"
#include "tests/support/source_tree.hpp"
#include "tests/support/temp_dir.hpp"

// Last: Xlib's macros (None, Bool, Status...) collide with C++ headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_support::read_bytes;

std::string rss(const std::string& title, int entries, const std::string& item_extra = "") {
    std::string xml =
        "<rss version=\"2.0\"><channel><title>" + title + "</title><description>d</description>";
    for (int i = 0; i < entries; ++i) {
        xml += "<item><title>" + title + " " + std::to_string(i) +
               "</title><link>http://example.org/" + std::to_string(i) + "</link>" + item_extra +
               "</item>";
    }
    return xml + "</channel></rss>";
}

// The program's top-level X window with WM_NAME `title`, if mapped.
std::optional<Window> find_window(Display* display, Window under, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, under, &name) && name) {
        const bool match = title == name;
        XFree(name);
        XWindowAttributes attrs;
        if (match && XGetWindowAttributes(display, under, &attrs) &&
            attrs.map_state == IsViewable) {
            return under;
        }
    }
    Window root, parent, *kids = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, under, &root, &parent, &kids, &count))
        return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = find_window(display, kids[i], title);
    if (kids)
        XFree(kids);
    return found;
}

class Program : public testing::Test {
  protected:
    void SetUp() override {
        // Other tests' windows come and go while this one walks the tree.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "needs an X display (run under xvfb-run)";
    }
    void TearDown() override {
        release = true;
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (display)
            XCloseDisplay(display);
    }

    // Starts the program; `max_files`, when not 0, is its limit on open
    // descriptors (as `ulimit -n` would set it).
    // `user`, when given, runs it as that user with `home` as its home.
    void start(const std::string& binary = NR_READER_BINARY, const fs::path& cwd = {},
               rlim_t max_files = 0, const passwd* user = nullptr, const fs::path& home = {}) {
        const fs::path work = cwd.empty() ? dir : cwd;
        // The display's key, readable by that user.
        const fs::path xauth = dir / "xauthority";
        if (const char* key = std::getenv("XAUTHORITY"); user != nullptr && key != nullptr) {
            fs::copy_file(key, xauth, fs::copy_options::overwrite_existing);
            EXPECT_EQ(::chown(xauth.c_str(), user->pw_uid, user->pw_gid), 0);
        }
        pid = ::fork();
        if (pid == 0) {
            if (user != nullptr) {
                ::setenv("HOME", home.c_str(), 1);
                ::unsetenv("XDG_CONFIG_HOME");
                if (fs::exists(xauth))
                    ::setenv("XAUTHORITY", xauth.c_str(), 1);
            } else {
                // Installed, a list of the tester's own would stand in.
                ::setenv("XDG_CONFIG_HOME", (dir / "no_config").c_str(), 1);
            }
            if (::chdir(work.c_str()) != 0)
                ::_exit(126);
            if (max_files != 0) {
                const rlimit limit{max_files, max_files};
                if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                    ::_exit(125);
            }
            int out = ::open((dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = ::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (user != nullptr && (::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 ||
                                    ::setuid(user->pw_uid) != 0)) {
                ::_exit(124);
            }
            // Ends with the test, also when the test process dies first.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::execl(binary.c_str(), binary.c_str(), nullptr);
            ::_exit(127);
        }
    }

    std::optional<Window> wait_window(const std::string& title, double seconds = 15) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            if (auto w = find_window(display, DefaultRootWindow(display), title))
                return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    // What a window manager's close control sends.
    void close_window(Window w) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, w, False, NoEventMask, &event);
        XFlush(display);
    }

    std::optional<int> wait_exit(double seconds) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    // What xprop shows of `properties` on window w.
    static std::string xprop(Window w, const std::string& properties) {
        const std::string command = "xprop -id " + std::to_string(w) + " " + properties;
        std::string out;
        if (const platform::UniquePipe pipe{::popen(command.c_str(), "r")}) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
                out.append(buffer, n);
        }
        return out;
    }

    // The program's thread count now, or 0 once it is gone.
    std::size_t threads() const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Threads:", 0) == 0)
                return std::stoul(line.substr(8));
        }
        return 0;
    }

    static void xdotool(const std::string& args) {
        ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
    }

    // Clicks the Settings button of the main window at (100, 100). On a busy
    // machine the first click can come before the status bar is laid out; a
    // user would click again.
    std::optional<Window> open_settings(Window main) {
        XWindowAttributes attrs;
        XGetWindowAttributes(display, main, &attrs);
        std::optional<Window> settings;
        for (int attempt = 0; attempt < 3 && !settings; ++attempt) {
            xdotool("mousemove 140 " + std::to_string(100 + attrs.height - 16) + " click 1");
            settings = wait_window("RSS Reader Settings", 5);
        }
        return settings;
    }

    // Types `line` at the end of the open dialog's list and presses Save;
    // whether the dialog then closed.
    bool append_and_save(const std::string& line) {
        xdotool("mousemove 600 200 click 1");
        xdotool("key ctrl+End");
        xdotool("type --delay 5 '" + line + "'");
        xdotool("mousemove 600 385 click 1");
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until &&
               find_window(display, DefaultRootWindow(display), "RSS Reader Settings")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return !find_window(display, DefaultRootWindow(display), "RSS Reader Settings");
    }

    // Holds slow handlers back; released before the server stops.
    std::atomic<bool> release{false};
    Display* display = nullptr;
    test_support::TempDir temp_dir;
    const fs::path dir = temp_dir.path();
    pid_t pid = -1;
    test_support::LocalServer server;
};

TEST_F(Program, SettingsFlowAsAUserDoesIt) {
    server.serve("/a", rss("Alpha", 2));
    server.serve("/b", rss("Beta", 1));
    std::ofstream(dir / "feed_urls.txt") << server.url("/a") << "\n";
    start();
    auto main = wait_window("RSS Reader");
    ASSERT_TRUE(main) << read_bytes(dir / "stderr.txt");

    // The window sits at (100, 100); the Settings button at its bottom left.
    XWindowAttributes attrs;
    XGetWindowAttributes(display, *main, &attrs);
    Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(display, *main, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(attrs.width, 800);
    xdotool("mousemove " + std::to_string(x + 40) + " " + std::to_string(y + attrs.height - 16) +
            " click 1");
    auto dialog = wait_window("RSS Reader Settings");
    ASSERT_TRUE(dialog);

    // Type a second address at the end of the list and press Save.
    EXPECT_TRUE(append_and_save(server.url("/b")));
    EXPECT_EQ(read_bytes(dir / "feed_urls.txt"), server.url("/a") + "\n" + server.url("/b"));

    close_window(*main);
    EXPECT_EQ(wait_exit(5), 0);
    const std::string out = read_bytes(dir / "stdout.txt");
    const std::string ok = "'STATUS RESPONSE: <Response [200]>'\n";
    // Start-up: one fetch and an empty listing; Save: two fetches and the
    // three old cards listed.
    EXPECT_TRUE(out.starts_with(ok + "news_frames:\n[]\n" + ok + ok + "news_frames:\n['")) << out;
    // Three status lines and the three cards of the first column, quoted.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\''), 3 * 2 + 3 * 2) << out;
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /a", "GET /a", "GET /b"}));
}

TEST_F(Program, DesktopSeesItsClassAndIconAndEscapeClosesSettings) {
    server.serve("/a", rss("Alpha", 1));
    const std::string list = server.url("/a") + "\r\n\n";
    std::ofstream(dir / "feed_urls.txt", std::ios::binary) << list;
    start();
    auto main = wait_window("RSS Reader");
    ASSERT_TRUE(main) << read_bytes(dir / "stderr.txt");
    // Docks match the window to news_reader.desktop by its class.
    EXPECT_NE(xprop(*main, "WM_CLASS").find("WM_CLASS(STRING) = \"news_reader\", \"news_reader\""),
              std::string::npos);
    const std::string icon = xprop(*main, "_NET_WM_ICON");
    EXPECT_NE(icon.find("Icon (128 x 128)"), std::string::npos) << icon.substr(0, 200);
    EXPECT_NE(icon.find("Icon (16 x 16)"), std::string::npos);

    XWindowAttributes attrs;
    XGetWindowAttributes(display, *main, &attrs);
    xdotool("mousemove 140 " + std::to_string(100 + attrs.height - 16) + " click 1");
    auto dialog = wait_window("RSS Reader Settings");
    ASSERT_TRUE(dialog);
    EXPECT_NE(xprop(*dialog, "_NET_WM_ICON").find("Icon (48 x 48)"), std::string::npos);
    xdotool("mousemove 600 200 click 1");
    xdotool("type --delay 5 'edited'");
    xdotool("key Escape");
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until &&
           find_window(display, DefaultRootWindow(display), "RSS Reader Settings")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(find_window(display, DefaultRootWindow(display), "RSS Reader Settings"));
    EXPECT_EQ(read_bytes(dir / "feed_urls.txt"), list);
    close_window(*main);
    EXPECT_EQ(wait_exit(5), 0);
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /a"}));  // no refresh
}

// An 8 x 8 magenta PNG.
const std::string MAGENTA_PNG(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00"
    "\x08"
    "\x08\x02\x00\x00\x00\x4b\x6d\x29\xdc\x00\x00\x00\x11\x49\x44\x41\x54\x78\xda\x63\xf8\xcf\xf0"
    "\x1f\x2b\x62\x18\x5a\x12\x00\xd1\xa7\x7f\x81\x0a\x1f\x3f\x7d\x00\x00\x00\x00\x49\x45\x4e\x44"
    "\xae\x42\x60\x82",
    74);

// Whether window w shows a pixel of the colour 0xRRGGBB (24-bit TrueColor),
// each channel within `tolerance`.
bool shows_colour(Display* display, Window w, unsigned long rgb, int tolerance = 0) {
    const auto near = [&](unsigned long pixel) {
        for (const int shift : {0, 8, 16}) {
            const int a = static_cast<int>(pixel >> shift & 0xff);
            const int b = static_cast<int>(rgb >> shift & 0xff);
            if (std::abs(a - b) > tolerance)
                return false;
        }
        return true;
    };
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display, w, &attrs))
        return false;
    XImage* image = XGetImage(display, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool found = false;
    for (int y = 0; y < attrs.height && !found; ++y) {
        for (int x = 0; x < attrs.width && !found; ++x)
            found = near(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return found;
}

// The real program decodes with the image library it loads at run time.
TEST_F(Program, ThumbnailsAreDecodedAndShown) {
    server.serve("/img/m.png", MAGENTA_PNG);
    server.serve("/a",
                 rss("Alpha", 1,
                     "<enclosure url=\"" + server.url("/img/m.png") + "\" type=\"image/png\"/>"));
    std::ofstream(dir / "feed_urls.txt") << server.url("/a") << "\n";
    start();
    auto main = wait_window("RSS Reader");
    ASSERT_TRUE(main) << read_bytes(dir / "stderr.txt");
    const auto until = Clock::now() + std::chrono::seconds(10);
    bool shown = false;
    while (!shown && Clock::now() < until) {
        shown = shows_colour(display, *main, 0xff00ff);
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(shown) << read_bytes(dir / "stderr.txt");
    EXPECT_EQ(read_bytes(dir / "stderr.txt"), "");
}

// libheif, with the HEVC and AV1 decoders it brings, stays out of the reader
// until an AVIF picture comes; a refused format loads nothing.
TEST_F(Program, LoadsTheHeifDecoderOnlyForHeifPictures) {
    std::atomic<bool> send_avif{false};
    server.serve("/img/m.png", MAGENTA_PNG);
    server.serve("/img/page.pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
    const std::string avif =
        read_bytes(test_support::source_dir() / "tests" / "e2e" / "fixtures" / "green_16x16.avif");
    ASSERT_FALSE(avif.empty());
    server.http.Get("/img/g.avif", [&](const httplib::Request&, httplib::Response& res) {
        while (!send_avif && !release)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res.set_content(avif, "image/avif");
    });
    std::string items;
    for (const char* picture : {"/img/m.png", "/img/page.pdf", "/img/g.avif"}) {
        items += "<item><title>Entry</title><link>http://example.org/</link><enclosure url=\"" +
                 server.url(picture) + "\" type=\"image/png\"/></item>";
    }
    server.serve("/a",
                 "<rss version=\"2.0\"><channel><title>Alpha</title><description>d"
                 "</description>" +
                     items + "</channel></rss>");
    std::ofstream(dir / "feed_urls.txt") << server.url("/a") << "\n";
    start();
    auto main = wait_window("RSS Reader");
    ASSERT_TRUE(main) << read_bytes(dir / "stderr.txt");

    // The file names of the mapped libraries whose names hold `part`, one a line.
    const auto mapped = [&](const std::string& part) {
        std::string found;
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        for (std::string line; std::getline(maps, line);) {
            const auto slash = line.rfind('/');
            if (slash == std::string::npos)
                continue;
            const std::string file = line.substr(slash + 1);
            if (file.find(part) != std::string::npos && found.find(file) == std::string::npos)
                found += file + "\n";
        }
        return found;
    };
    const auto wait_until = [](const std::function<bool()>& done) {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (!done() && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return done();
    };
    EXPECT_TRUE(wait_until([&] {
        return shows_colour(display, *main, 0xff00ff) &&
               read_bytes(dir / "stderr.txt").find("page.pdf") != std::string::npos;
    })) << read_bytes(dir / "stderr.txt");
    EXPECT_NE(mapped("imaging.so"), "");
    EXPECT_EQ(mapped("libheif"), "");

    send_avif = true;
    EXPECT_TRUE(wait_until([&] { return shows_colour(display, *main, 0x13c83b, 12); }))
        << read_bytes(dir / "stderr.txt");
    EXPECT_NE(mapped("libheif"), "");
    EXPECT_EQ(mapped("libvips"), "");
}

TEST_F(Program, ClosingWhileManyWorkersDownloadEndsAtOnce) {
    server.http.Get("/img/slow.png", [&](const httplib::Request&, httplib::Response& res) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        res.status = 404;
    });
    const std::string item =
        "<enclosure url=\"" + server.url("/img/slow.png") + "\" type=\"image/png\"/>";
    std::string list;
    for (int f = 0; f < 40; ++f) {
        server.serve("/f" + std::to_string(f), rss("F" + std::to_string(f), 5, item));
        list += server.url("/f" + std::to_string(f)) + "\n";
    }
    std::ofstream(dir / "feed_urls.txt") << list;
    start();
    auto main = wait_window("RSS Reader", 30);
    ASSERT_TRUE(main);
    const auto closed_at = Clock::now();
    close_window(*main);
    EXPECT_EQ(wait_exit(3), 0);
    EXPECT_LT(Clock::now() - closed_at, std::chrono::seconds(2));
    release = true;
}

// A 1 x 1 PNG.
const std::string DOT(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01"
    "\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41"
    "\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00"
    "\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);

// 200 feeds of five pictures, each answered after 3 s, under the usual
// limit of 1024 descriptors: the window appears and the program lives on,
// with the threads of its thumbnail pool (8 workers) and a fixed few more.
TEST_F(Program, ThousandSlowPicturesUnderTheUsualDescriptorLimit) {
    server.http.Get(R"(/img/(\d+)\.png)", [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 300 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content(DOT, "image/png");
    });
    std::string list;
    for (int f = 0; f < 200; ++f) {
        std::string items;
        for (int i = 0; i < 5; ++i) {
            const std::string n = std::to_string(f * 5 + i);
            items += "<item><title>" + n + "</title><link>http://example.org/" + n +
                     "</link><enclosure url=\"" + server.url("/img/" + n + ".png") +
                     "\" type=\"image/png\"/></item>";
        }
        server.serve("/f" + std::to_string(f), "<rss version=\"2.0\"><channel><title>F" +
                                                   std::to_string(f) + "</title>" + items +
                                                   "</channel></rss>");
        list += server.url("/f" + std::to_string(f)) + "\n";
    }
    std::ofstream(dir / "feed_urls.txt") << list;
    start(NR_READER_BINARY, {}, 1024);
    auto main = wait_window("RSS Reader", 120);
    ASSERT_TRUE(main) << read_bytes(dir / "stderr.txt");

    // Long enough for the first pictures to arrive and the next to be asked for.
    std::size_t most = 0;
    for (const auto until = Clock::now() + std::chrono::seconds(5); Clock::now() < until;) {
        most = std::max(most, threads());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(threads(), 0u) << "the program is gone: " << read_bytes(dir / "stderr.txt");
    EXPECT_LE(most, 8u + 4u);
    close_window(*main);
    EXPECT_EQ(wait_exit(5), 0);
    // An answer after 3 s races the 3 s stall limit: lines about pictures
    // are allowed, nothing else (no notifier abort).
    std::istringstream err(read_bytes(dir / "stderr.txt"));
    for (std::string line; std::getline(err, line);)
        EXPECT_TRUE(line.starts_with("thumbnail: ")) << line;
    std::cout << "[  MEASURE ] threads at most " << most << '\n';
}

// Started from the desktop there is no terminal to read standard error: the
// reason is shown in a message box, and only then the program ends.
TEST_F(Program, UnreadableFeedListIsShownThenStops) {
    std::ofstream(dir / "feed_urls.txt", std::ios::binary) << "http://caf\xe9.example/\n";
    start();
    const auto box = wait_window("RSS Reader");
    ASSERT_TRUE(box) << read_bytes(dir / "stderr.txt");
    XWindowAttributes attrs;
    XGetWindowAttributes(display, *box, &attrs);
    EXPECT_NE(attrs.width, 800) << "the main window is shown";
    EXPECT_FALSE(wait_exit(0.5)) << "ended before the user saw why";
    close_window(*box);
    EXPECT_EQ(wait_exit(10), 1);
    const std::string err = read_bytes(dir / "stderr.txt");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("cannot read the feed list: "), std::string::npos) << err;
    EXPECT_NE(err.find("feed_urls.txt"), std::string::npos) << err;
    EXPECT_EQ(read_bytes(dir / "stdout.txt"), "");
}

TEST_F(Program, InstalledProgramReadsTheListFromItsResourceDirectory) {
    const fs::path prefix = dir / "prefix";
    const std::string install = std::string("\"") + NR_CMAKE + "\" --install \"" + NR_BUILD_DIR +
                                "\" --prefix \"" + prefix.string() + "\" > \"" +
                                (dir / "install.log").string() + "\" 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << read_bytes(dir / "install.log");
    const fs::path list = prefix / "share" / "news_reader" / "feed_urls.txt";
    ASSERT_TRUE(fs::is_regular_file(list));
    EXPECT_FALSE(fs::is_symlink(list));  // the link into /etc is for a system install only
    EXPECT_TRUE(fs::exists(prefix / "share" / "metainfo" /
                           "org.example.brimvale.news_reader.metainfo.xml"));
    EXPECT_TRUE(fs::exists(prefix / "share" / "applications" / "news_reader.desktop"));
    EXPECT_TRUE(fs::exists(prefix / "share" / "icons" / "hicolor" / "scalable" / "apps" /
                           "news_reader.svg"));

    server.serve("/installed", rss("Installed", 1));
    std::ofstream(list) << server.url("/installed") << "\n";
    // Started from a directory with a list of its own, which must be ignored.
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "feed_urls.txt") << server.url("/ignored") << "\n";
    start((prefix / "bin" / "news_reader").string(), elsewhere);
    auto main = wait_window("RSS Reader");
    ASSERT_TRUE(main) << read_bytes(dir / "stderr.txt");
    // The icon installed under <prefix>/share/icons.
    EXPECT_NE(xprop(*main, "_NET_WM_ICON").find("Icon (48 x 48)"), std::string::npos);
    close_window(*main);
    EXPECT_EQ(wait_exit(5), 0);
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /installed"}));
    EXPECT_TRUE(read_bytes(dir / "stdout.txt")
                    .starts_with("'STATUS RESPONSE: <Response [200]>'\nnews_frames:\n[]\n"));
}

// Installed, the system list is not an ordinary user's to write: Save makes
// the user's own list with exactly the dialog's text, the column and the
// next start read it, and the system list stays as it was. Runs the program
// installed here, or the one NR_INSTALLED_READER names (the packaging test
// installs the .deb into a scratch root and points here).
TEST_F(Program, OrdinaryUserSavesAListOfTheirOwn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as another user";
    const passwd* user = ::getpwnam("nobody");
    if (user == nullptr)
        GTEST_SKIP() << "no user 'nobody' to run the program as";
    fs::path reader;
    if (const char* installed = std::getenv("NR_INSTALLED_READER")) {
        reader = installed;
    } else {
        const fs::path prefix = dir / "prefix";
        const std::string install = std::string("\"") + NR_CMAKE + "\" --install \"" +
                                    NR_BUILD_DIR + "\" --prefix \"" + prefix.string() + "\" > \"" +
                                    (dir / "install.log").string() + "\" 2>&1";
        ASSERT_EQ(std::system(install.c_str()), 0) << read_bytes(dir / "install.log");
        reader = prefix / "bin" / "news_reader";
    }
    const fs::path system_list =
        reader.parent_path().parent_path() / "share" / "news_reader" / "feed_urls.txt";
    server.serve("/system", rss("System", 1));
    server.serve("/mine", rss("Mine", 2));
    const std::string system_text = server.url("/system") + "\n";
    std::ofstream(system_list, std::ios::binary | std::ios::trunc) << system_text;
    ::chmod(fs::canonical(system_list).c_str(), 0644);
    const fs::path home = dir / "home";
    fs::create_directories(home);
    ASSERT_EQ(::chown(home.c_str(), user->pw_uid, user->pw_gid), 0);
    ::chmod(dir.c_str(), 0755);

    start(reader.string(), dir, 0, user, home);
    auto main = wait_window("RSS Reader");
    ASSERT_TRUE(main) << read_bytes(dir / "stderr.txt");
    ASSERT_TRUE(open_settings(*main));
    EXPECT_TRUE(append_and_save(server.url("/mine"))) << read_bytes(dir / "stderr.txt");
    close_window(*main);
    EXPECT_EQ(wait_exit(5), 0);

    const fs::path own = home / ".config" / "news_reader" / "feed_urls.txt";
    EXPECT_EQ(read_bytes(own), system_text + server.url("/mine"));
    struct stat st {};
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user->pw_uid);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(read_bytes(system_list), system_text);
    EXPECT_EQ(read_bytes(dir / "stderr.txt"), "");
    // Start-up, then the refresh after Save, which read the new list.
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"GET /system", "GET /system", "GET /mine"}));
    const std::string ok = "'STATUS RESPONSE: <Response [200]>'\n";
    EXPECT_TRUE(read_bytes(dir / "stdout.txt").starts_with(ok + "news_frames:\n[]\n" + ok + ok))
        << read_bytes(dir / "stdout.txt");

    // The next start reads the user's own list.
    start(reader.string(), dir, 0, user, home);
    main = wait_window("RSS Reader");
    ASSERT_TRUE(main) << read_bytes(dir / "stderr.txt");
    close_window(*main);
    EXPECT_EQ(wait_exit(5), 0);
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"GET /system", "GET /system", "GET /mine", "GET /system",
                                        "GET /mine"}));
    EXPECT_EQ(read_bytes(system_list), system_text);
}

// Started (after su or sudo -u, say) in a folder below one that the user
// may not search, the reader reads its list by the relative path; Save
// writes it the same way, and the next start reads the new list.
TEST_F(Program, OrdinaryUserBelowAFolderTheyCannotSearchReadsAndSaves) {
    const passwd* user = nullptr;
    if (::geteuid() == 0) {
        user = ::getpwnam("nobody");
        if (user == nullptr)
            GTEST_SKIP() << "running as root, and no user 'nobody' to run the program as";
    }
    server.serve("/a", rss("Alpha", 1));
    server.serve("/b", rss("Beta", 2));
    const fs::path closed = dir / "closed";
    const fs::path work = closed / "work";
    const fs::path home = dir / "home";
    fs::create_directories(work);
    fs::create_directories(home);
    const fs::path list = work / "feed_urls.txt";
    std::ofstream(list, std::ios::binary) << server.url("/a") << "\n";
    ::chmod(dir.c_str(), 0755);
    if (user != nullptr) {
        for (const auto& p : {work, list, home})
            ASSERT_EQ(::chown(p.c_str(), user->pw_uid, user->pw_gid), 0) << p;
    }
    // The reader starts in the working folder; then the folder above is
    // closed to it (to the stand-in user, or to us, its owner).
    const fs::path old_cwd = fs::current_path();
    fs::current_path(work);
    ::chmod(closed.c_str(), 0600);
    struct Restore {
        fs::path closed, cwd;
        ~Restore() {
            ::chmod(closed.c_str(), 0700);
            fs::current_path(cwd);
        }
    } restore{closed, old_cwd};

    start(NR_READER_BINARY, ".", 0, user, home);
    auto main = wait_window("RSS Reader");
    ASSERT_TRUE(main) << read_bytes(dir / "stderr.txt");
    ASSERT_TRUE(open_settings(*main));
    EXPECT_TRUE(append_and_save(server.url("/b"))) << read_bytes(dir / "stderr.txt");
    close_window(*main);
    EXPECT_EQ(wait_exit(5), 0);
    EXPECT_EQ(read_bytes(dir / "stderr.txt"), "");
    // Read as the reader did: the folder above is closed to us too when we are its owner.
    EXPECT_EQ(read_bytes("feed_urls.txt"), server.url("/a") + "\n" + server.url("/b"));
    // Start-up, then the refresh after Save, which read the new list.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET /a", "GET /a", "GET /b"}));

    // The next start reads the new list.
    start(NR_READER_BINARY, ".", 0, user, home);
    main = wait_window("RSS Reader");
    ASSERT_TRUE(main) << read_bytes(dir / "stderr.txt");
    close_window(*main);
    EXPECT_EQ(wait_exit(5), 0);
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"GET /a", "GET /a", "GET /b", "GET /a", "GET /b"}));
}

}  // namespace
