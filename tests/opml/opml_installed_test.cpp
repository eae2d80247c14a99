// Installed beside the reader, the command finds the reader's packaged list.
#include <gtest/gtest.h>

#include <string>

#include "command_support.hpp"

namespace opml_test {
namespace {

TEST(OpmlInstalled, UsesThePackagedListFromAnyDirectory) {
    const TempDir dir;
    const auto prefix = dir.path() / "prefix";
    // Installs the build tree into the test's directory, so the command runs from a bin directory
    // with share beside it and the system stays untouched.
    const CommandResult install =
        run_command({NR_CMAKE, "--install", NR_BUILD_DIR, "--prefix", prefix.string()}, dir.path());
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const auto command = prefix / "bin" / "news_reader_opml";
    const auto list = prefix / "share" / "news_reader" / "feed_urls.txt";
    ASSERT_TRUE(std::filesystem::is_regular_file(command));
    ASSERT_TRUE(std::filesystem::is_regular_file(list));
    // Read before the import, as the expected result is built from whatever the packaged list
    // holds.
    const std::string installed_list = read_bytes(list);

    // Started from a directory with a list of its own, which must be ignored.
    const auto elsewhere = dir.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    write_file(elsewhere / "feed_urls.txt", "");
    write_file(
        elsewhere / "in.opml",
        "<opml version=\"2.0\"><body><outline text=\"n\" xmlUrl=\"https://new.example/feed\"/>"
        "</body></opml>");
    // No --list is given in either run, so the choice of list rests on the command's own search.
    const std::string cd = "cd " + shell_quote(elsewhere.string()) + " &&";
    const CommandResult imported =
        run_command({command.string(), "import", "in.opml"}, dir.path(), cd);
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(read_bytes(elsewhere / "feed_urls.txt"), "");
    // The import ends an unfinished last line first: a list ending in x gives x, a break and the
    // new address, while one ending in a break, or an empty one, just gets the address.
    const std::string expected = installed_list.empty() || installed_list.back() == '\n'
                                     ? installed_list + "https://new.example/feed\n"
                                     : installed_list + "\nhttps://new.example/feed\n";
    EXPECT_EQ(read_bytes(list), expected);

    // Export must find the same list as import did, so the address just added has to appear.
    const CommandResult exported = run_command({command.string(), "export"}, dir.path(), cd);
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.out.find("xmlUrl=\"https://new.example/feed\""), std::string::npos);
}

}  // namespace
}  // namespace opml_test
