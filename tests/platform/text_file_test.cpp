#include "platform/text_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "tests/support/file_bytes.hpp"
#include "tests/support/ordinary_user.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

using test_support::read_bytes;

class TextFile : public testing::Test {
  protected:
    static void put(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    test_support::TempDir temp_dir;
    const fs::path dir = temp_dir.path();
};

TEST_F(TextFile, ReadTranslatesEveryLineBreakToLineFeed) {
    struct Case {
        const char* name;
        std::string bytes, text;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"lf", "a\nb\n", "a\nb\n"},
        {"crlf", "a\r\nb\r\n", "a\nb\n"},
        {"lone cr", "a\rb", "a\nb"},
        {"mixed, no final break", "a\r\n\rb\nc", "a\n\nb\nc"},
        {"blanks kept", " a \t\n", " a \t\n"},
        {"utf-8", "caf\xc3\xa9\n", "caf\xc3\xa9\n"},
        {"nul bytes kept", std::string("a\0b\n\0", 5), std::string("a\0b\n\0", 5)},
        {"byte-order mark is not text", "\xEF\xBB\xBFhttp://a\n", "http://a\n"},
        {"only a leading mark is one", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
    };
    for (const auto& c : cases) {
        put(dir / "f", c.bytes);
        EXPECT_EQ(platform::read_text_file(dir / "f"), c.text) << c.name;
    }
}

TEST_F(TextFile, UnreadableOrUndecodableFileThrowsNamingIt) {
    put(dir / "latin1", "caf\xe9\n");
    try {
        platform::read_text_file(dir / "latin1");
        FAIL();
    } catch (const platform::FileError& e) {
        EXPECT_NE(std::string(e.what()).find("latin1"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("UTF-8"), std::string::npos);
    }
    EXPECT_THROW(platform::read_text_file(dir / "missing"), platform::FileError);
}

TEST_F(TextFile, ExistenceFollowsLinksAndIgnoresDirectories) {
    put(dir / "real", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "real", dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_TRUE(platform::is_regular_file(dir / "real"));
    EXPECT_TRUE(platform::is_regular_file(dir / "link"));
    EXPECT_FALSE(platform::is_regular_file(dir / "folder"));
    EXPECT_FALSE(platform::is_regular_file(dir / "dangling"));
    EXPECT_FALSE(platform::is_regular_file(dir / "missing"));
}

TEST_F(TextFile, WriteReplacesContentKeepingModeAndLinks) {
    put(dir / "real", "old\r\nlist\r\n");
    ::chmod((dir / "real").c_str(), 0640);
    fs::create_symlink("real", dir / "link");

    platform::write_text_file_atomic(dir / "link", "a\n b \n\nc");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_bytes(dir / "real"), "a\n b \n\nc");
    struct stat st {};
    ::stat((dir / "real").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

    platform::write_text_file_atomic(dir / "real", "");
    EXPECT_EQ(fs::file_size(dir / "real"), 0u);
}

// Save writes the file the system reaches through the links, however they
// are made, and every link stays a link.
TEST_F(TextFile, WriteFollowsLinksAsTheSystemDoes) {
    fs::create_directories(dir / "x" / "y");
    fs::create_directories(dir / "x" / "z");
    fs::create_directories(dir / "z");
    fs::create_directory_symlink("x/y", dir / "folder_link");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name in dir, its text
        fs::path real;
    };
    const Case cases[] = {
        {"relative", {{"list", "x/z/real"}}, dir / "x" / "z" / "real"},
        {"absolute", {{"list", (dir / "z" / "real").string()}}, dir / "z" / "real"},
        {"chain", {{"list", "next"}, {"next", "x/z/real"}}, dir / "x" / "z" / "real"},
        // ".." after a linked folder leaves the folder it links to.
        {"through a linked folder", {{"list", "folder_link/../z/real"}}, dir / "x" / "z" / "real"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.real, "old");
        for (const auto& [name, text] : c.links)
            fs::create_symlink(text, dir / name);
        platform::write_text_file_atomic(dir / "list", "new");
        EXPECT_EQ(read_bytes(c.real), "new");
        for (const auto& [name, text] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
            fs::remove(dir / name);
        }
        fs::remove(c.real);
    }
    // A loop of links is an error that names the list, as the system's.
    fs::create_symlink("loop", dir / "loop");
    try {
        platform::write_text_file_atomic(dir / "loop", "new");
        ADD_FAILURE() << "a loop of links was written";
    } catch (const platform::FileError& e) {
        EXPECT_EQ(std::string(e.what()), (dir / "loop").string() + ": " + std::strerror(ELOOP));
    }
}

// Started in a folder below one it may not search, the reader reads its
// list by the relative path; Save must write it the same way, never
// through an absolute path that passes the closed folder.
TEST_F(TextFile, WorksBelowAFolderTheUserMayNotSearch) {
    const fs::path closed = dir / "closed";
    const fs::path work = closed / "work";
    fs::create_directories(work / "conf");
    ::chmod(dir.c_str(), 0755);
    put(work / "list", "old\n");
    put(work / "conf" / "real", "old\n");
    fs::create_symlink("conf/real", work / "link");
    if (::geteuid() == 0) {
        const passwd* user = test_support::stand_in_user();
        if (user == nullptr)
            GTEST_SKIP() << "running as root, and no ordinary user to write as";
        for (const auto& p : {work, work / "conf", work / "list", work / "conf" / "real"})
            ASSERT_EQ(::lchown(p.c_str(), user->pw_uid, user->pw_gid), 0) << p;
    }
    const fs::path old_cwd = fs::current_path();
    fs::current_path(work);
    // Closed to the ordinary user: the stand-in user, or its owner, us.
    ::chmod(closed.c_str(), 0600);
    const auto outcome = test_support::as_ordinary_user([]() -> std::string {
        std::string result;
        for (const char* name : {"list", "link"}) {
            try {
                if (::access("..", X_OK) == 0)
                    return "the folder above can be searched";
                const std::string text = platform::read_text_file(name);
                platform::write_text_file_atomic(name, text + name);
                result += platform::read_text_file(name) + ";";
            } catch (const platform::FileError& e) {
                result += std::string(e.what()) + ";";
            }
        }
        return result;
    });
    ::chmod(closed.c_str(), 0700);
    fs::current_path(old_cwd);
    ASSERT_TRUE(outcome.has_value()) << "no ordinary user";
    EXPECT_EQ(*outcome, "old\nlist;old\nlink;");
    EXPECT_TRUE(fs::is_symlink(work / "link"));
    EXPECT_EQ(read_bytes(work / "conf" / "real"), "old\nlink");
}

TEST_F(TextFile, ByteOrderMarkSurvivesAReadAndWriteBack) {
    struct Case {
        const char* name;
        std::string before, after;  // bytes in the file
    };
    const Case cases[] = {
        {"mark kept",
         "\xEF\xBB\xBF"
         "a\r\nb",
         "\xEF\xBB\xBF"
         "a\nb"},
        {"none added", "a\nb", "a\nb"},
        {"mark alone", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
    };
    for (const auto& c : cases) {
        put(dir / "f", c.before);
        platform::write_text_file_atomic(dir / "f", platform::read_text_file(dir / "f"));
        EXPECT_EQ(read_bytes(dir / "f"), c.after) << c.name;
    }
}

TEST_F(TextFile, FailedWriteLeavesTheOldContent) {
    put(dir / "ro", "keep\n");
    ::chmod((dir / "ro").c_str(), 0444);
    EXPECT_THROW(platform::write_text_file_atomic(dir / "ro", "new"), platform::FileError);
    EXPECT_EQ(read_bytes(dir / "ro"), "keep\n");

    // The message names the file one would have to change, not the link.
    fs::create_symlink("ro", dir / "link");
    try {
        platform::write_text_file_atomic(dir / "link", "new");
        ADD_FAILURE() << "a read-only file was written";
    } catch (const platform::FileError& e) {
        EXPECT_EQ(std::string(e.what()), (dir / "ro").string() + ": file is read-only");
    }
    fs::remove(dir / "link");
    EXPECT_THROW(platform::write_text_file_atomic(dir / "missing", "new"), platform::FileError);
    // Nothing created, no temporary file left.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string()[0], '.');
}

// A writable list in a folder that is not: no temporary file can be made
// beside it, so it is rewritten in place, the same file with its links and
// owner; a failure of that rewrite is reported like any other.
TEST_F(TextFile, WritableFileInReadOnlyFolderIsRewrittenInPlace) {
    ::chmod(dir.c_str(), 0755);  // the ordinary user's way in
    const fs::path folder = dir / "ro";
    fs::create_directory(folder);
    put(folder / "list", "old\n");
    ::chmod((folder / "list").c_str(), 0666);
    fs::create_hard_link(folder / "list", dir / "other_name");
    ::chmod(folder.c_str(), 0555);
    struct stat before {};
    ::stat((folder / "list").c_str(), &before);

    const auto outcome = test_support::as_ordinary_user([&]() -> std::string {
        try {
            platform::write_text_file_atomic(folder / "list", "new\nlist");
            return "";
        } catch (const platform::FileError& e) {
            return e.what();
        }
    });
    if (!outcome)
        GTEST_SKIP() << "running as root, and no ordinary user to write as";
    EXPECT_EQ(*outcome, "");
    struct stat after {};
    ::stat((folder / "list").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(read_bytes(dir / "other_name"), "new\nlist");

    const auto failed = test_support::as_ordinary_user([&]() -> std::string {
        // A file size limit stands for a full disk (in this process when
        // it is already an ordinary user's, so the limit is given back).
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        const rlimit small{4, old.rlim_max};
        const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0)
            return "setrlimit failed";
        std::string result = "the write passed the file size limit";
        try {
            platform::write_text_file_atomic(folder / "list", "far too long for the limit");
        } catch (const platform::FileError& e) {
            result = e.what();
        }
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, old_handler);
        return result;
    });
    EXPECT_TRUE(failed->starts_with((folder / "list").string() + ": ")) << *failed;
    // Nothing else in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
