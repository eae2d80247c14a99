// news_reader_opml import: OPML shapes as exporters write them, to the exact
// feed list; the old bytes stay; a list that is missing or cannot be written
// is left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "command_support.hpp"

namespace opml_test {
namespace {

// The outlines go in as they stand, so the caller escapes them. An empty string gives a
// well-formed document whose body holds no feed.
std::string opml_body(const std::string& outlines) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><head><title>"
           "Subscriptions</title></head><body>\n" +
           outlines + "\n</body></opml>\n";
}

// Works for ASCII alone: FF FE marks little-endian order, then each byte is followed by a zero, so
// < becomes 3C 00. The zeros reach the file because std::string keeps its length and write_file
// writes all of it.
std::string utf16le_with_bom(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Opens depth folders, puts inner into the last one and closes them all: depth 2 gives two opening
// tags, inner and two closing tags. The shape that uses 300 has one more feed after the folders,
// which shows that reading goes on once they are closed.
std::string deep_folders(int depth, const std::string& inner) {
    std::string out;
    for (int i = 0; i < depth; ++i)
        out += "<outline text=\"folder\">";
    out += inner;
    for (int i = 0; i < depth; ++i)
        out += "</outline>";
    return out;
}

// One import and what it must leave behind. The rows of shapes() fill the fields by position, so
// moving a field means changing every row.
struct Shape {
    const char* name;
    std::string opml;
    std::string list_before;
    // The whole file after the import, byte for byte, with the old content in front.
    std::string list_after;
    int status;
    std::string err;  // standard error, exactly ({opml} for the file's path); "*" for any
};

// Ends in a line break, so an expected list is simply OLD plus the added lines. Shapes about a
// missing last break spell out their own list.
const std::string OLD = "https://old.example/feed\n";
const std::string UNCHANGED_ERR = "*";

// Status 0 does not mean that something was added: an outline may be skipped with its reason on
// standard error, or be listed already. Status 1 is for documents that are not OPML or hold no
// feed address at all, and there the list stays as it was. A missing type or one written RSS still
// counts as a feed, while type link is skipped even with an https address.
std::vector<Shape> shapes() {
    return {
        {"nested_folders_flattened_in_document_order",
         "<?xml version=\"1.0\"?><opml version=\"1.0\"><head/><body>"
         "<outline text=\"News\"><outline text=\"World\">"
         "<outline text=\"A\" type=\"rss\" xmlUrl=\"https://a.example/rss\"/>"
         "<outline text=\"Deep\"><outline text=\"B\" xmlUrl=\"https://b.example/atom\" "
         "type=\"atom\"/>"
         "</outline></outline>"
         "<outline text=\"C\" type=\"rss\" xmlUrl=\"http://c.example/\"/></outline>"
         "<outline text=\"D\" type=\"rss\" xmlUrl=\"https://d.example/\"/></body></opml>",
         OLD,
         OLD + "https://a.example/rss\nhttps://b.example/atom\nhttp://c.example/\nhttps://"
               "d.example/\n",
         0, ""},
        {"text_only_and_no_type",
         opml_body("<outline text=\"Only text\" xmlUrl=\"https://t.example/feed\"/>"), OLD,
         OLD + "https://t.example/feed\n", 0, ""},
        {"lower_case_xmlurl",
         opml_body("<outline title=\"L\" type=\"RSS\" xmlurl=\"https://l.example/\"/>"), OLD,
         OLD + "https://l.example/\n", 0, ""},
        {"entities_and_character_references",
         opml_body("<outline text=\"Caf&eacute; &amp; Co&nbsp;&#233;\" "
                   "xmlUrl=\"https://e.example/q?a=1&amp;b=2&#38;c=&#x33;&quot;\"/>"
                   "<outline text=\"bare\" xmlUrl=\"https://e.example/r?a=1&b=2\"/>"
                   "<outline text=\"blanks\" xmlUrl=\"  https://e.example/s  \"/>"),
         OLD,
         OLD + "https://e.example/q?a=1&b=2&c=3\"\nhttps://e.example/r?a=1&b=2\nhttps://e.example/"
               "s\n",
         0, ""},
        {"duplicates_of_the_list_and_of_the_document",
         opml_body("<outline text=\"x\" xmlUrl=\"https://old.example/feed\"/>"
                   "<outline text=\"y\" xmlUrl=\"https://n.example/\"/>"
                   "<outline text=\"z\" xmlUrl=\"https://n.example/\"/>"),
         OLD, OLD + "https://n.example/\n", 0,
         "news_reader_opml: skipped https://old.example/feed: already in the list\n"
         "news_reader_opml: skipped https://n.example/: already in the list\n"},
        {"non_web_schemes_and_non_feed_outlines",
         opml_body("<outline text=\"f\" xmlUrl=\"ftp://f.example/feed\"/>"
                   "<outline text=\"j\" xmlUrl=\"javascript:alert(1)\"/>"
                   "<outline text=\"x\" xmlUrl=\"exec:~/bin/feed\"/>"
                   "<outline text=\"r\" xmlUrl=\"/relative/feed\"/>"
                   "<outline text=\"l\" type=\"link\" xmlUrl=\"https://l.example/page\"/>"
                   "<outline text=\"s\" xmlUrl=\"HTTPS://UPPER.example/\"/>"),
         OLD, OLD + "HTTPS://UPPER.example/\n", 0,
         "news_reader_opml: skipped ftp://f.example/feed: not http or https\n"
         "news_reader_opml: skipped javascript:alert(1): not http or https\n"
         "news_reader_opml: skipped exec:~/bin/feed: not http or https\n"
         "news_reader_opml: skipped /relative/feed: not http or https\n"
         "news_reader_opml: skipped https://l.example/page: not a feed (outline type \"link\")\n"},
        {"line_break_by_reference_is_not_a_second_address",
         opml_body("<outline text=\"n\" xmlUrl=\"https://n.example/&#10;https://evil.example/\"/>"),
         OLD, OLD, 0,
         "news_reader_opml: skipped https://n.example/\\x0ahttps://evil.example/: holds a line "
         "break or control character\n"},
        {"declared_entities_are_never_expanded",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE opml [\n<!ENTITY e \"https://evil.example/\">\n"
         "<!ENTITY f SYSTEM \"file:///etc/hostname\">\n]>\n<opml version=\"1.0\"><body>"
         "<outline text=\"e\" xmlUrl=\"&e;\"/><outline text=\"f\" xmlUrl=\"&f;\"/>"
         "<outline text=\"ok\" xmlUrl=\"https://ok.example/\"/></body></opml>",
         OLD, OLD + "https://ok.example/\n", 0,
         "news_reader_opml: skipped &e;: not http or https\n"
         "news_reader_opml: skipped &f;: not http or https\n"},
        {"folders_nested_deeper_than_the_xml_parser_allows",
         opml_body(deep_folders(300, "<outline text=\"deep\" xmlUrl=\"https://deep.example/\"/>") +
                   "<outline text=\"after\" xmlUrl=\"https://after.example/\"/>"),
         OLD, OLD + "https://deep.example/\nhttps://after.example/\n", 0, ""},
        {"folders_never_closed",
         "<opml version=\"1.0\"><body><outline text=\"F\"><outline text=\"a > b\" "
         "xmlUrl='https://a.example/'><outline text=\"G\">"
         "<outline text=\"b\" xmlUrl=\"https://b.example/\"></body></opml>",
         OLD, OLD + "https://a.example/\nhttps://b.example/\n", 0, ""},
        {"cut_short_keeps_what_it_holds",
         "<opml version=\"2.0\"><body><outline text=\"a\" xmlUrl=\"https://a.example/\"/>"
         "<outline text=\"b\" xmlUrl=\"https://b.exa",
         OLD, OLD + "https://a.example/\n", 0,
         "news_reader_opml: {opml}: the document is cut short; feeds after that point are left "
         "out\n"},
        {"utf16_with_byte_order_mark",
         utf16le_with_bom("<?xml version=\"1.0\" encoding=\"UTF-16\"?><opml version=\"1.0\"><body>"
                          "<outline text=\"w\" xmlUrl=\"https://w.example/\"/></body></opml>"),
         OLD, OLD + "https://w.example/\n", 0, ""},
        {"latin1_declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><opml version=\"1.1\"><body>"
         "<outline text=\"caf\xE9\" xmlUrl=\"https://l.example/caf\xE9\"/></body></opml>",
         OLD, OLD + "https://l.example/caf\xC3\xA9\n", 0, ""},
        {"utf8_byte_order_mark",
         "\xEF\xBB\xBF" + opml_body("<outline text=\"b\" xmlUrl=\"https://bom.example/\"/>"), OLD,
         OLD + "https://bom.example/\n", 0, ""},
        {"missing_final_line_break_added_first",
         opml_body("<outline text=\"a\" xmlUrl=\"https://a.example/\"/>"),
         "https://old.example/feed", "https://old.example/feed\nhttps://a.example/\n", 0, ""},
        {"crlf_list_keeps_its_line_breaks",
         opml_body("<outline text=\"a\" xmlUrl=\"https://a.example/\"/>"
                   "<outline text=\"o\" xmlUrl=\"https://old.example/feed\"/>"),
         "https://old.example/feed\r\n\r\nhttps://two.example/",
         "https://old.example/feed\r\n\r\nhttps://two.example/\r\nhttps://a.example/\r\n", 0,
         "news_reader_opml: skipped https://old.example/feed: already in the list\n"},
        {"empty_list", opml_body("<outline text=\"a\" xmlUrl=\"https://a.example/\"/>"), "",
         "https://a.example/\n", 0, ""},
        {"everything_already_listed_writes_nothing",
         opml_body("<outline text=\"o\" xmlUrl=\"https://old.example/feed\"/>"), OLD, OLD, 0, "*"},
        {"not_an_opml_document",
         "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>t</title>"
         "<link>https://r.example/</link></channel></rss>",
         OLD, OLD, 1, "*"},
        {"html_page",
         "<!DOCTYPE html><html><body><a href=\"https://x.example/\">x</a></body></html>", OLD, OLD,
         1, "*"},
        {"empty_body", opml_body(""), OLD, OLD, 1, "*"},
        {"folders_without_feeds",
         opml_body("<outline text=\"Folder\"><outline text=\"Note\"/></outline>"), OLD, OLD, 1,
         "*"},
        {"empty_file", "", OLD, OLD, 1, "*"},
    };
}

TEST(OpmlImport, ShapesGiveTheExactList) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        // A new directory for each shape, so no list or document carries over from the one before.
        const TempDir dir;
        const auto list = dir.path() / "feed_urls.txt";
        const auto opml = dir.path() / "in.opml";
        // Written even when the content is empty, since the import refuses a list that does not
        // exist.
        write_file(list, shape.list_before);
        write_file(opml, shape.opml);
        const CommandResult run =
            run_opml({"import", opml.string(), "--list", list.string()}, dir.path());
        EXPECT_EQ(read_bytes(list), shape.list_after);
        EXPECT_EQ(run.status, shape.status) << run.err;
        // A star leaves the wording open; the check below still asks for some message when the
        // status is not 0.
        if (shape.err != "*") {
            std::string err = shape.err;
            // The path is known only once the directory exists, so the row holds a mark instead. 6
            // is the length of {opml}, and only its first occurrence is replaced.
            if (const auto at = err.find("{opml}"); at != std::string::npos) {
                err.replace(at, 6, opml.string());
            }
            EXPECT_EQ(run.err, err);
        }
        // A failed import must not claim on standard output that anything was added.
        if (shape.status != 0) {
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err, "");
        }
    }
}

TEST(OpmlImport, ReportsEachAddressAndTheCount) {
    const TempDir dir;
    const auto list = dir.path() / "feed_urls.txt";
    write_file(list, OLD);
    write_file(dir.path() / "in.opml",
               opml_body("<outline text=\"a\" xmlUrl=\"https://a.example/\"/>"
                         "<outline text=\"b\" xmlUrl=\"https://b.example/\"/>"));
    CommandResult run = run_opml(
        {"import", (dir.path() / "in.opml").string(), "--list", list.string()}, dir.path());
    EXPECT_EQ(run.status, 0);
    // Addresses are named in document order and the count comes last, with the list's path as it
    // was given.
    EXPECT_EQ(run.out, "added https://a.example/\nadded https://b.example/\n2 addresses added to " +
                           list.string() + "\n");

    // The same document again: both addresses are now listed, so nothing is added, yet the run
    // succeeds with a count of 0.
    run = run_opml({"import", (dir.path() / "in.opml").string(), "--list", list.string()},
                   dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "0 addresses added to " + list.string() + "\n");
}

TEST(OpmlImport, ReasonsForChangingNothing) {
    const TempDir dir;
    const auto list = dir.path() / "feed_urls.txt";
    write_file(list, OLD);
    write_file(dir.path() / "feed.xml", "<rss version=\"2.0\"><channel/></rss>");
    write_file(dir.path() / "empty.opml", opml_body(""));
    // file is a name inside the test's directory; err is the message from that name on, because
    // the path before it differs from run to run.
    const struct {
        std::string file;
        std::string err;
    } cases[] = {
        {"feed.xml", "feed.xml: not an OPML document; the feed list is unchanged\n"},
        {"empty.opml", "empty.opml: holds no feed address; the feed list is unchanged\n"},
        {"absent.opml", "absent.opml: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const auto file = dir.path() / c.file;
        const CommandResult run =
            run_opml({"import", file.string(), "--list", list.string()}, dir.path());
        EXPECT_EQ(run.status, 1) << c.file;
        // The whole of standard error is compared: for feed.xml it is the program's name, the full
        // path and then the reason. For absent.opml the reason is the system's own text for
        // ENOENT.
        EXPECT_EQ(run.err, "news_reader_opml: " + dir.path().string() + "/" + c.err);
        // Checked after each case because they share one list, so a change is blamed on the case
        // that made it.
        EXPECT_EQ(read_bytes(list), OLD);
    }
}

// The reader never creates its list; neither does the import.
TEST(OpmlImport, MissingListIsNotCreated) {
    const TempDir dir;
    write_file(dir.path() / "in.opml",
               opml_body("<outline text=\"a\" xmlUrl=\"https://a.example/\"/>"));
    // A directory exists at its path but cannot be a list, and must be answered just like a path
    // with nothing there.
    std::filesystem::create_directory(dir.path() / "a_directory");
    for (const char* name : {"absent.txt", "a_directory"}) {
        const auto list = dir.path() / name;
        const CommandResult run = run_opml(
            {"import", (dir.path() / "in.opml").string(), "--list", list.string()}, dir.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "news_reader_opml: no feed list at " + list.string() +
                               " (it is not created here)\n");
        EXPECT_EQ(run.out, "");
    }
    // Neither run may create or replace anything: the absent path stays absent and the directory
    // stays a directory.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "absent.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a_directory"));
}

// Without --list the list is the one the reader uses: feed_urls.txt in the
// working directory when run from the build tree.
TEST(OpmlImport, FindsTheListLikeTheReader) {
    const TempDir dir;
    write_file(dir.path() / "feed_urls.txt", OLD);
    write_file(dir.path() / "in.opml",
               opml_body("<outline text=\"a\" xmlUrl=\"https://a.example/\"/>"));
    // The redirections belong to the command after &&, so the shell opens them once cd has
    // happened; the scratch path and the tool's path must therefore be absolute. in.opml is
    // relative on purpose and is found only if the cd worked.
    const CommandResult run = run_opml({"import", "in.opml"}, dir.path(),
                                       "cd " + shell_quote(dir.path().string()) + " &&");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes(dir.path() / "feed_urls.txt"), OLD + "https://a.example/\n");
}

TEST(OpmlImport, WritesThroughSymbolicLinkKeepingModeAndLink) {
    const TempDir dir;
    // The target is alone in a directory of its own, so the last check can see a file left beside
    // it. The link lives one level up.
    std::filesystem::create_directory(dir.path() / "real");
    const auto target = dir.path() / "real" / "list.txt";
    const auto link = dir.path() / "feed_urls.txt";
    write_file(target, OLD);
    // A new file gets 0644 under the common umask 022, so 0640 shows whether the old mode was
    // carried over.
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    std::filesystem::create_symlink(target, link);
    write_file(dir.path() / "in.opml",
               opml_body("<outline text=\"a\" xmlUrl=\"https://a.example/\"/>"));
    const CommandResult run = run_opml(
        {"import", (dir.path() / "in.opml").string(), "--list", link.string()}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    // A new file renamed over the given path would turn the link into a regular file and leave the
    // target with its old bytes; this check and the next rule that out.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_bytes(target), OLD + "https://a.example/\n");
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
    // A temporary copy left behind would show up as a second entry.
    EXPECT_EQ(entries(dir.path() / "real"), std::vector<std::string>{"list.txt"});
}

// Both failures happen for root too: a list without write permission bits
// is refused outright, and a file size limit makes the temporary copy fail
// half-way, as a full disk would.
TEST(OpmlImport, FailedWriteLeavesListUntouched) {
    // 900 + 1 + 24 = 925 bytes, with no last line break. That is below the smaller limit of 1024,
    // so the old content alone would still fit and only the grown list goes over.
    const std::string old_list = std::string(900, 'x') + "\nhttps://old.example/feed";
    std::string outlines;
    // Forty lines of 46 or 47 bytes with their breaks, except 45 + 1 digit for the first ten, come
    // to 1870 bytes. With the old 925 and the break added after them the new list is 2796 bytes,
    // more than 2048.
    for (int i = 0; i < 40; ++i) {
        outlines += "<outline text=\"n\" xmlUrl=\"https://new.example/feed/" + std::to_string(i) +
                    "/with/a/longer/path\"/>";
    }
    // Ignoring XFSZ matters: an ignored signal stays ignored in the program the shell starts, so a
    // write past the limit fails with an error the tool can report. Otherwise the signal would end
    // the process, and status 1 with its message would never come.
    const struct {
        const char* name;
        std::filesystem::perms mode;
        std::string prefix;
    } cases[] = {
        {"read_only_list", std::filesystem::perms(0444), ""},
        // 2 blocks: 1 KiB or 2 KiB depending on the shell, both below the new list's size.
        {"disk_full_while_writing", std::filesystem::perms(0644), "trap '' XFSZ; ulimit -f 2;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        // Keeps in.opml and the output files of run_command out of the directory whose entries are
        // checked below.
        std::filesystem::create_directory(dir.path() / "lists");
        const auto list = dir.path() / "lists" / "feed_urls.txt";
        write_file(list, old_list);
        // Set after writing, since a list with mode 0444 could not be opened for writing by an
        // ordinary user. The directory itself stays writable, so only the list's own mode stands
        // in the way.
        std::filesystem::permissions(list, c.mode);
        write_file(dir.path() / "in.opml", opml_body(outlines));
        const CommandResult run =
            run_opml({"import", (dir.path() / "in.opml").string(), "--list", list.string()},
                     dir.path(), c.prefix);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // The reason in front of this text differs between the cases, so only the common ending is
        // looked for.
        EXPECT_NE(run.err.find("; the feed list is unchanged\n"), std::string::npos) << run.err;
        EXPECT_EQ(read_bytes(list), old_list);
        EXPECT_EQ(std::filesystem::status(list).permissions(), c.mode);
        // A half-written temporary copy must be gone too, not just kept from replacing the list.
        EXPECT_EQ(entries(dir.path() / "lists"), std::vector<std::string>{"feed_urls.txt"});
    }
}

TEST(OpmlImport, UsageErrors) {
    const TempDir dir;
    // In turn: no command, no file, two files, an option import does not take, --list without its
    // value, a surplus argument and an unknown command. The files named do not exist, so the
    // arguments must be refused before a file is opened; a missing file would give status 1
    // instead of 2.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"import"},
                                               {"import", "a.opml", "b.opml"},
                                               {"import", "a.opml", "--titles"},
                                               {"import", "a.opml", "--list"},
                                               {"export", "extra"},
                                               {"convert"}}) {
        const CommandResult run = run_opml(args, dir.path());
        EXPECT_EQ(run.status, 2);
        // rfind with position 0 can match only at the very start, so the message must begin with
        // this line, whatever follows it.
        EXPECT_EQ(run.err.rfind("usage: news_reader_opml import FILE.opml [--list PATH]\n", 0), 0u);
    }
}

}  // namespace
}  // namespace opml_test
