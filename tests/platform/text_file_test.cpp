#include "platform/text_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class TextFile : public testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("nr_text_file_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    static void put(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string get(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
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
    EXPECT_EQ(get(dir / "real"), "a\n b \n\nc");
    struct stat st {};
    ::stat((dir / "real").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

    platform::write_text_file_atomic(dir / "real", "");
    EXPECT_EQ(fs::file_size(dir / "real"), 0u);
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
        EXPECT_EQ(get(dir / "f"), c.after) << c.name;
    }
}

TEST_F(TextFile, FailedWriteLeavesTheOldContent) {
    put(dir / "ro", "keep\n");
    ::chmod((dir / "ro").c_str(), 0444);
    EXPECT_THROW(platform::write_text_file_atomic(dir / "ro", "new"), platform::FileError);
    EXPECT_EQ(get(dir / "ro"), "keep\n");

    if (::geteuid() != 0) {  // root may write into any directory
        put(dir / "in_ro_dir", "keep\n");
        ::chmod(dir.c_str(), 0555);
        EXPECT_THROW(platform::write_text_file_atomic(dir / "in_ro_dir", "new"),
                     platform::FileError);
        ::chmod(dir.c_str(), 0755);
        EXPECT_EQ(get(dir / "in_ro_dir"), "keep\n");
    }
    EXPECT_THROW(platform::write_text_file_atomic(dir / "missing", "new"), platform::FileError);
    // Nothing created, no temporary file left.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string()[0], '.');
}

}  // namespace
