/*
 * Checks where the feed list is looked for and which of two files, the system list or the user's
 * own, is read and written. Paths come from the environment through user_feed_list and
 * feed_list_paths; saving is then tried on files in a temporary folder, with feed_list_to_read
 * asked before and after. The environment is shared by the whole process, so the path test changes
 * it only through a guard that restores it.
 */
#include "platform/feed_list.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/text_file.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/ordinary_user.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is written and closed before chmod runs. That order lets
// a 0444 file be filled first, and chmod makes the mode exact whatever the umask is.
void put(const fs::path& p, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(p, std::ios::binary) << bytes;
    ::chmod(p.c_str(), mode);
}
// Keeps a missing file (no value) apart from an empty one (""), which the cases below rely on to
// show that no list was created.
std::optional<std::string> get(const fs::path& p) {
    if (!fs::exists(p))
        return std::nullopt;
    return test_support::read_bytes(p);
}
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Drops the file type bits and keeps the permission bits, so a regular file gives 0644 and not
    // 0100644.
    return st.st_mode & 07777;
}

// Sets one environment variable for as long as the object lives, then restores what was there.
class EnvVar {
  public:
    // A null value removes the variable instead of setting it. The old value is copied first,
    // since the change may invalidate the pointer from getenv.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // A variable that was not set before is removed again, not left behind as an empty one.
    ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(FeedList, UsersOwnListLiesInTheConfigurationFolder) {
    const EnvVar home("HOME", "/home/ann");
    struct Case {
        const char* name;
        const char* xdg_config_home;
        fs::path expected;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME unset", nullptr, "/home/ann/.config/news_reader/feed_urls.txt"},
        {"XDG_CONFIG_HOME absolute", "/cfg", "/cfg/news_reader/feed_urls.txt"},
        {"XDG_CONFIG_HOME relative", "cfg", "/home/ann/.config/news_reader/feed_urls.txt"},
        {"XDG_CONFIG_HOME empty", "", "/home/ann/.config/news_reader/feed_urls.txt"},
    };
    for (const auto& c : cases) {
        // Made anew for each case and undone at the end of it, so no case sees the value of the
        // one before. A relative or empty value is expected to count as unset.
        const EnvVar xdg("XDG_CONFIG_HOME", c.xdg_config_home);
        EXPECT_EQ(platform::user_feed_list(), c.expected) << c.name;
    }
    // Unpackaged, the working directory's list is the only one.
    EXPECT_EQ(platform::feed_list_paths({}).system, "feed_urls.txt");
    // An empty path says that there is no list of the user's own.
    EXPECT_EQ(platform::feed_list_paths({}).user, fs::path());
    EXPECT_EQ(platform::feed_list_paths("/usr/share/news_reader").user,
              "/home/ann/.config/news_reader/feed_urls.txt");
}

// Which list is read and which is written, for each state of the two files.
// A system list without write bits stands for one that is not the user's to
// write, which root may otherwise write anyway.
TEST(FeedList, SaveWritesTheListTheUserCanHave) {
    struct Case {
        const char* name;
        bool packaged;
        std::optional<std::string> system;  // none: missing
        // 0 where there is no system list, as nothing is then created to carry a mode.
        mode_t system_mode;
        std::optional<std::string> user;
        const char* read;  // "system" or "user"
        // Contents after saving "new"; no value means that the file must not exist.
        std::optional<std::string> system_after, user_after;
    };
    // In the "own list made" case, for example, the system list is 0444 and holds "s\n". It is the
    // one read at first; saving leaves it as it was and puts "new" in the user's list, which is
    // read from then on.
    const Case cases[] = {
        {"unpackaged, writable", false, "s\n", 0644, std::nullopt, "system", "new", std::nullopt},
        {"unpackaged, no list: none created", false, std::nullopt, 0, std::nullopt, "system",
         std::nullopt, std::nullopt},
        {"writable system list, as ever", true, "s\n", 0644, std::nullopt, "system", "new",
         std::nullopt},
        {"read-only system list: own list made", true, "s\n", 0444, std::nullopt, "system", "s\n",
         "new"},
        {"own list read and written", true, "s\n", 0644, "u\n", "user", "s\n", "new"},
        {"own list beside a read-only one", true, "s\n", 0444, "u\n", "user", "s\n", "new"},
        {"no system list: none created", true, std::nullopt, 0, std::nullopt, "system",
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir dir;
        const fs::path system = dir.path() / "share" / "feed_urls.txt";
        // Only the system list's folder is made here. The user's stays missing unless the case has
        // a list there, so saving has to create the folders itself.
        fs::create_directories(system.parent_path());
        const fs::path user = dir.path() / "home" / ".config" / "news_reader" / "feed_urls.txt";
        if (c.system)
            put(system, *c.system, c.system_mode);
        if (c.user) {
            fs::create_directories(user.parent_path());
            put(user, *c.user);
        }
        const platform::FeedListPaths paths{system, c.packaged ? user : fs::path()};
        // Asked before saving, which may create the user's list and so change the answer. The
        // std::string makes this a comparison of text, not of pointers.
        EXPECT_EQ(platform::feed_list_to_read(paths),
                  c.read == std::string("user") ? user : system);
        platform::save_feed_list(paths, "new");
        EXPECT_EQ(get(system), c.system_after);
        EXPECT_EQ(get(user), c.user_after);
        // Only for a list that this save created. From a system list of 0444 the expected mode is
        // 0444 | 0200 = 0644.
        if (c.user_after && !c.user) {
            // Readable as the system list is, and the user's to write.
            EXPECT_EQ(mode_of(user), c.system_mode | 0200);
            EXPECT_EQ(mode_of(user.parent_path()), 0700u);
            EXPECT_EQ(platform::feed_list_to_read(paths), user);
        }
    }
}

// The case the list of one's own is for: an ordinary user and a 0644 system
// list that root owns.
TEST(FeedList, OrdinaryUserGetsAListOfTheirOwn) {
    test_support::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const fs::path system = dir.path() / "feed_urls.txt";
    put(system, "s\n", 0644);
    const fs::path home = dir.path() / "home";
    fs::create_directory(home);
    // Root could write the system list whatever its mode, so the saving is done as another user,
    // who must own the home folder to create anything in it.
    if (::geteuid() == 0) {
        const passwd* user = test_support::stand_in_user();
        if (user == nullptr)
            GTEST_SKIP() << "running as root, and no ordinary user to write as";
        // The system list stays root's; the home is the user's.
        ASSERT_EQ(::chown(home.c_str(), user->pw_uid, user->pw_gid), 0);
    } else if (platform::is_writable_file(system)) {
        ::chmod(system.c_str(), 0444);  // our own file: only its mode keeps us out
    }
    // Neither "cfg" nor "news_reader" exists yet, so the first save has to make both.
    const fs::path user = home / "cfg" / "news_reader" / "feed_urls.txt";
    // The result comes back as text: empty if all went well, otherwise the error or what was
    // wrong, so that the checks can be made out here.
    const auto outcome = test_support::as_ordinary_user([&]() -> std::string {
        const platform::FeedListPaths paths{system, user};
        try {
            platform::save_feed_list(paths, "mine\n");
            // The first save creates the list; this one finds it there and must replace its
            // content, which is why only "mine again\n" is expected at the end.
            platform::save_feed_list(paths, "mine again\n");
        } catch (const platform::FileError& e) {
            return e.what();
        }
        return platform::feed_list_to_read(paths) == user ? "" : "the system list is still read";
    });
    // There is no value if the steps could not be run as an ordinary user, so this must hold
    // before the result is read.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, "");
    EXPECT_EQ(get(system), "s\n");
    EXPECT_EQ(get(user), "mine again\n");
}

}  // namespace
