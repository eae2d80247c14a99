// tools/thumbnail: a PNG on success, one line on stderr and a non-zero exit
// status on failure.
#include "encode.hpp"
#include "support.hpp"
#include "synthetic_photo.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace imaging_test {
namespace {

struct ToolRun {
    // The tool's exit status, or -1 when the command did not exit normally.
    int status;
    std::string err;
};

ToolRun run_tool(const TempDir& dir, const std::filesystem::path& in,
                 const std::filesystem::path& out) {
    const std::filesystem::path err = dir.path() / "stderr.txt";
    // The single quotes keep a path with spaces, such as "no such folder" below, in one shell
    // argument. This holds as long as no path contains a single quote itself. The 2> redirection
    // empties stderr.txt first, so each run sees only its own messages.
    const std::string command = std::string("'") + NR_THUMBNAIL_TOOL + "' '" + in.string() + "' '" +
                                out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, hence the macros.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_bytes(err)};
}

void write(const std::filesystem::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

TEST(ThumbnailTool, WritesPngOfTargetSize) {
    imaging::init();
    const TempDir dir;
    write(dir.path() / "in.jpg", encode_jpeg(from_picture(synthetic_photo(640, 480, 9))));
    const ToolRun run = run_tool(dir, dir.path() / "in.jpg", dir.path() / "out.png");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const imaging::Rgba out = read_png_opaque(dir.path() / "out.png");
    // The source is 4:3 and would fit the box as 133 x 100, so this also checks that the output
    // has the full target size.
    EXPECT_EQ(out.width, 150);
    EXPECT_EQ(out.height, 100);
}

TEST(ThumbnailTool, ReportsFailureOnOneLine) {
    imaging::init();
    const TempDir dir;
    const std::filesystem::path truncated = dir.path() / "truncated.jpg";
    const std::string jpeg = encode_jpeg(from_picture(synthetic_photo(640, 480, 9)));
    write(truncated, jpeg.substr(0, jpeg.size() / 2));
    const std::filesystem::path missing = dir.path() / "missing.jpg";
    const std::filesystem::path good = dir.path() / "good.jpg";
    write(good, jpeg);
    const std::filesystem::path out = dir.path() / "out.png";
    // The parent folder is never created, so the PNG cannot be opened for writing although its
    // source decodes.
    const std::filesystem::path unwritable = dir.path() / "no such folder" / "out.png";

    const struct {
        std::filesystem::path in;
        std::filesystem::path out;
        std::string expected;
    } cases[] = {
        {truncated, out,
         "thumbnail: " + truncated.string() + ": corrupt or truncated image data\n"},
        {missing, out,
         "thumbnail: " + missing.string() + ": cannot read: No such file or directory\n"},
        {good, unwritable, "thumbnail: " + unwritable.string() + ": cannot write PNG\n"},
    };
    for (const auto& c : cases) {
        const ToolRun run = run_tool(dir, c.in, c.out);
        EXPECT_NE(run.status, 0) << c.in;
        // Comparing the whole text, final newline included, also rules out extra lines from
        // libraries.
        EXPECT_EQ(run.err, c.expected);
        // The first two cases share one output path, so a file left by the first would fail the
        // second as well.
        EXPECT_FALSE(std::filesystem::exists(c.out));
    }
}

}  // namespace
}  // namespace imaging_test
