// Servers that misbehave on purpose: slow, silent, redirecting, compressing,
// huge, untrusted, or serving hostile text and images. Whatever they do, the
// reader keeps running, the feed list file stays as it was, and the good
// feeds and pictures still show.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>
#include <vips/vips8>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/app_fixture.hpp"
#include "tests/imaging/encode.hpp"

namespace {

using app_test::AppTest;
using app_test::rss;
using Clock = std::chrono::steady_clock;

// The shift is done in std::size_t, so products such as 200 * MiB are computed in that type as
// well.
constexpr std::size_t MiB = std::size_t{1} << 20;

// ---- memory -------------------------------------------------------------

// Peak resident set of this process (VmHWM), in MiB.
long peak_mib() {
    // The kernel gives the value in kB after the label. substr(6) drops "VmHWM:", and stol skips
    // the blanks and stops at the unit: "VmHWM:   204800 kB" gives 204800 / 1024 = 200.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024;
    }
    // Stands for "not known": no line of the status file began with the label.
    return -1;
}

// Lowers VmHWM to the current resident set, so each case measures its own peak.
void reset_peak() {
    // The unnamed stream is destroyed at the end of this statement, which flushes the write, so
    // the reset has been requested before the caller goes on.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Kept in the test results (XML) and printed with the test output.
void report(const std::string& key, const std::string& value) {
    // The property is attached to the test that is running, so report() belongs inside a test
    // body. Call it after refresh(), as output printed during the capture would land in the text
    // under test.
    testing::Test::RecordProperty(key, value);
    std::cout << "[  MEASURE ] " << key << " = " << value << std::endl;
}

// ---- text ---------------------------------------------------------------

// Strict UTF-8 (no overlongs, surrogates or NUL).
bool valid_utf8(const std::string& s) {
    // The index moves inside the body: by 1 for ASCII, by n + 1 for a longer sequence.
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == 0)
            return false;
        // n is the number of continuation bytes still to come and cp gathers the payload bits,
        // starting with those of the lead byte.
        int n;
        std::uint32_t cp;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            n = 1, cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            n = 2, cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            n = 3, cp = b & 0x07;
        } else {
            // Reached by a continuation byte where a lead byte is due, such as a lone 0x80, and by
            // bytes from 0xF8 up.
            return false;
        }
        // i + n is the index of the last byte of the sequence. For a text ending in E2 82, n is 2
        // and that index lies past the end, so the text is rejected before anything is read there.
        if (i + n >= s.size())
            return false;
        for (int k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits. E2 82 AC starts with 0x2, becomes 0x82 and
            // then 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        // Indexed by n, the smallest code point that needs that many continuation bytes; entry 0
        // is a filler, as ASCII never gets here. C0 AF decodes to 0x2F, below 0x80, and is refused
        // as overlong. ED A0 80 decodes to 0xD800, a surrogate.
        static constexpr std::uint32_t min_for[] = {0, 0x80, 0x800, 0x10000};
        if (cp < min_for[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Counts the bytes that are not continuation bytes, one for each code point of valid UTF-8: "é"
// has two bytes and counts once.
std::size_t code_points(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The first `count` code points of UTF-8 text.
std::string first_code_points(const std::string& text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The counter moves on lead bytes only, because && skips it for the others. The cut
        // therefore falls just before a lead byte: "aéb" with count 2 stops at index 3 and gives
        // "aé". Text with no more than count code points comes back whole.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count)
            return text.substr(0, i);
    }
    return text;
}

// Matches do not overlap, since the search resumes behind the last one. It moves on by the size of
// what, so what must not be empty.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The texts go in unescaped, which lets extra carry further elements such as author or pubDate;
// title and summary must therefore hold nothing that XML would read as markup. The link is made
// from the title's length, so titles of equal length share a link.
std::string item(const std::string& title, const std::string& summary,
                 const std::string& extra = "") {
    return "<item><title>" + title + "</title><link>http://example.org/" +
           std::to_string(title.size()) + "</link><description>" + summary + "</description>" +
           extra + "</item>";
}

// items is pasted in as it stands, usually several item() results in a row. The declaration says
// UTF-8 whatever bytes the texts hold, which the test of invalid text relies on.
std::string channel(const std::string& title, const std::string& description,
                    const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>" +
           title + "</title><description>" + description + "</description>" + items +
           "</channel></rss>";
}

// ---- compressed and streamed bodies -------------------------------------

// A body made of pieces, some repeated many times: served piece by piece,
// never whole in the test's memory.
struct Piece {
    std::string text;
    // With the default, {text} alone is a piece sent once.
    std::size_t repeat = 1;
};
using Pieces = std::vector<Piece>;

// Computed from sizes alone, so the length of a 200 MiB body is known without building it.
std::size_t total_size(const Pieces& pieces) {
    std::size_t n = 0;
    for (const auto& p : pieces)
        n += p.text.size() * p.repeat;
    return n;
}

// The opposite of stream(): the whole body in one string, for data that must be embedded in a PNG
// or passed as ready bytes.
std::string materialize(const Pieces& pieces) {
    std::string out;
    for (const auto& p : pieces)
        for (std::size_t i = 0; i < p.repeat; ++i)
            out += p.text;
    return out;
}

void stream(httplib::Response& res, Pieces pieces, const std::string& type) {
    // The provider runs after the handler has returned, so it needs pieces that outlive this call.
    // The shared pointer keeps them until the last copy of the lambda is gone.
    auto shared = std::make_shared<const Pieces>(std::move(pieces));
    res.set_content_provider(
        total_size(*shared), type,
        [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Finds the piece that holds the offset by adding up the spans before it. With "ab" ×
            // 3 and then "xyz", offset 5 lies in the first span and sends "b"; offset 7 lies in
            // the second, which starts at 6, and sends "yz".
            std::size_t start = 0;
            for (const auto& p : *shared) {
                const std::size_t span = p.text.size() * p.repeat;
                // A piece with empty text or a repeat of 0 has span 0 and is never chosen, so the
                // remainder below is not taken by zero.
                if (offset < start + span) {
                    const std::size_t pos = (offset - start) % p.text.size();
                    // Sends no more than the rest of the current copy. The library calls again
                    // with a larger offset, and the next copy starts at pos 0.
                    const std::size_t n = std::min({p.text.size() - pos, length, MiB});
                    return sink.write(p.text.data() + pos, n);
                }
                start += span;
            }
            // Reached just for an offset at or past the total size; false tells the library to
            // give up the transfer.
            return false;
        });
}

// Raw deflate of `text` from an empty history, ending byte-aligned after a
// full flush: copies of it concatenate into one valid stream, so a bomb
// costs one compression of one chunk, whatever it inflates to.
std::string deflate_block(std::string_view text, bool last = false) {
    // The zeroed struct selects zlib's own memory functions. Negative window bits mean raw deflate
    // without header or checksum, which compressed() adds itself.
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The cast serves zlib's non-const pointer type; deflate reads the input and does not change
    // it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    std::string out;
    char buffer[1 << 16];
    int rc;
    // A full buffer may mean that more output is waiting, so the loop goes on until a call leaves
    // room. The last block must also reach the end of the stream.
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        // A full flush forgets the history, so no copy refers back to bytes before it, which is
        // what lets blocks be repeated. Z_FINISH marks the final block instead.
        rc = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
    deflateEnd(&z);
    return out;
}

// Most significant byte first, as PNG fields and the zlib checksum need it: 0x01020304 gives 01 02
// 03 04.
void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}
// Least significant byte first, as the gzip trailer needs it: 0x01020304 gives 04 03 02 01.
void put_le32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift <= 24; shift += 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

// Both carry the same deflate data; the choice decides the header, the checksum and the byte order
// of the trailer.
enum class Wrapper { gzip, zlib };

// `prefix` followed by `chunk` × `repeat`, compressed.
Pieces compressed(Wrapper wrapper, const std::string& prefix, const std::string& chunk,
                  std::size_t repeat) {
    // The pieces follow the order of the format: header, prefix, repeated chunk, final block with
    // trailer. The chunk is compressed once and repeat is left to the piece, so the result stays
    // small in memory.
    Pieces out;
    // The lengths are given explicitly because a string built from the bare literal would end at
    // the first zero byte.
    out.push_back({wrapper == Wrapper::gzip ? std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10)
                                            : std::string("\x78\x9c", 2)});
    out.push_back({deflate_block(prefix)});
    out.push_back({deflate_block(chunk), repeat});
    // An empty final block ends the stream. The blocks before it are not marked as last, and a
    // decoder would wait for more without this one.
    std::string trailer = deflate_block("", true);
    if (wrapper == Wrapper::gzip) {
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(prefix.data()), prefix.size());
        const uLong chunk_crc =
            crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
        // Joins the checksum of one chunk to the running one, once for each copy. For 1 GiB of
        // text that is 1024 cheap steps instead of a pass over all the bytes.
        for (std::size_t i = 0; i < repeat; ++i)
            crc = crc32_combine(crc, chunk_crc, chunk.size());
        put_le32(trailer, static_cast<std::uint32_t>(crc));
        // The gzip size field holds the uncompressed length modulo 2^32, which the cast to 32 bits
        // gives.
        put_le32(trailer, static_cast<std::uint32_t>(prefix.size() + chunk.size() * repeat));
    } else {
        // Adler-32 starts at 1, not at 0 like the CRC. With a repeat of 0 the loop below does
        // nothing and the sum covers the prefix alone.
        uLong sum = adler32(1, reinterpret_cast<const Bytef*>(prefix.data()), prefix.size());
        const uLong chunk_sum =
            adler32(1, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
        for (std::size_t i = 0; i < repeat; ++i)
            sum = adler32_combine(sum, chunk_sum, chunk.size());
        put_be32(trailer, static_cast<std::uint32_t>(sum));
    }
    out.push_back({trailer});
    return out;
}

// ---- images -------------------------------------------------------------

using imaging_test::encode;

// Noise compresses badly, so cutting the file in half cuts into pixel data.
std::string noise(const char* suffix) {
    // One band of noise joined with two copies of itself gives three equal bands, a grey picture
    // stored as colour.
    vips::VImage grey = vips::VImage::gaussnoise(300, 200).cast(VIPS_FORMAT_UCHAR);
    return encode(grey.bandjoin({grey, grey}), suffix);
}

std::string solid_png(int width, int height, std::vector<double> rgb) {
    // black supplies the size and the three bands, new_from_image fills that shape with rgb, and
    // the cast brings the values back to 8 bits. rgb needs one value per band.
    return encode(vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3))
                      .new_from_image(rgb)
                      .cast(VIPS_FORMAT_UCHAR),
                  ".png");
}

// The length field counts the data alone, while the checksum covers type and data together. type
// must be four characters long. An empty IEND chunk thus has length 0 and takes 12 bytes.
std::string png_chunk(const std::string& type, const std::string& data) {
    std::string out;
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    put_be32(out, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    return out;
}

// An 8-bit greyscale PNG of the declared size around the given image data.
std::string grey_png(std::uint32_t width, std::uint32_t height, const std::string& zlib_data) {
    // Four bytes of width, four of height and five of settings make the 13 bytes of IHDR. Nothing
    // compares the size with zlib_data, so the header can declare more rows than there are.
    std::string header;
    put_be32(header, width);
    put_be32(header, height);
    header +=
        std::string("\x08\x00\x00\x00\x00", 5);  // depth 8, grey, deflate, no filter, no interlace
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
           png_chunk("IDAT", zlib_data) + png_chunk("IEND", "");
}

// The stated length is 1 whatever the real size. The type is the feed's claim and need not match
// what the server sends.
std::string enclosure(const std::string& url, const std::string& type = "image/png") {
    return "<enclosure url=\"" + url + "\" type=\"" + type + "\" length=\"1\"/>";
}

// ---- servers ------------------------------------------------------------

// An httplib server of the test's own making (TLS, a bigger thread pool);
// register handlers, then start().
class OwnServer {
  public:
    explicit OwnServer(std::unique_ptr<httplib::Server> server) : http(std::move(server)) {}
    // A server that was never started has no thread to stop. Otherwise stop() comes first, because
    // it makes the listening call return, and join() would wait for ever without it; a thread
    // still joinable when destroyed would end the program.
    ~OwnServer() {
        if (thread_.joinable()) {
            http->stop();
            thread_.join();
        }
    }
    // Binding comes before the thread starts, so port_ is set when start() returns and url() can
    // be used. The wait at the end makes sure that the server is accepting before the first
    // request or a stop().
    void start() {
        port_ = http->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { http->listen_after_bind(); });
        while (!http->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Call it after start(); until then the port is 0. The scheme is a parameter because the same
    // class serves both http and https.
    std::string url(const std::string& scheme, const std::string& path) const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }
    // Public so that tests can register handlers on it directly. An SSLServer fits as well, being
    // a subclass.
    std::unique_ptr<httplib::Server> http;

  private:
    int port_ = 0;
    std::thread thread_;
};

// Redirects this process's stderr to a file that can be read while workers
// still write to it.
class StderrFile {
  public:
    explicit StderrFile(std::filesystem::path path) : path_(std::move(path)) {
        // Flushed before the switch, so text already written goes to the old target and not into
        // the file.
        std::fflush(stderr);
        // Keeps a second descriptor for the real standard error, which the destructor needs to put
        // it back.
        saved_ = ::dup(2);
        // O_TRUNC empties what an earlier case left under the same path. O_APPEND puts each write
        // at the current end, so threads do not overwrite one another.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // The reverse order of the constructor: flush into the file, restore descriptor 2, then drop
    // the saved copy.
    ~StderrFile() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    // Opens the file anew on each call, so it sees what has been written so far and does not
    // disturb the writers.
    std::string text() const {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Counts line ends, so a line still being written does not count until its newline arrives.
    std::size_t lines() const {
        const std::string t = text();
        return static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n'));
    }

  private:
    std::filesystem::path path_;
    int saved_ = -1;
};

// ---- fixture ------------------------------------------------------------

class Hostile : public AppTest {
  protected:
    // The comparison reads the file in dir, so it runs before the base class tears its part down.
    void TearDown() override {
        expect_list_kept();
        AppTest::TearDown();
    }

    // Writes the feed list and remembers it, to prove later it was never touched.
    void list_feeds(const std::vector<std::string>& urls) {
        // Keeps the exact bytes, one URL and a newline each, so the later comparison notices even
        // a changed line end.
        list_.clear();
        for (const auto& url : urls)
            list_ += url + "\n";
        write_feed_list(list_);
    }
    void expect_list_kept() const {
        // An empty list_ means that the test listed no feeds, and there is nothing to compare.
        if (!list_.empty()) {
            EXPECT_EQ(read_file(dir / "feed_urls.txt"), list_);
        }
    }

    // Registers the body and returns its address, so calls can be nested directly in the list
    // given to list_feeds().
    std::string feed(const std::string& path, std::string body) {
        server.serve(path, std::move(body));
        return server.url(path);
    }
    std::string good_feed() { return feed("/good", rss("Good", "still here", 1)); }

    // Builds a new view; returns the program's stdout and the seconds taken.
    std::pair<std::string, double> refresh() {
        // The old view goes before the capture and the clock start, so neither its output nor the
        // time to destroy it is counted. This makes refresh() usable several times in one test.
        view.reset();
        testing::internal::CaptureStdout();
        const auto start = Clock::now();
        make_view();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return {testing::internal::GetCapturedStdout(), seconds};
    }

    // Header-card titles top to bottom; news cards as "-".
    std::vector<std::string> column() const {
        std::vector<std::string> out;
        for (const auto& card : view->news_frames) {
            // The background colour tells the two kinds of card apart. A header card has its title
            // as first child.
            out.push_back(card.cget("-bg") == "thistle2" ? children(card).at(0).cget("-text")
                                                         : "-");
        }
        return out;
    }
    static std::vector<std::string> good_column() { return {"Good", "-"}; }

    static std::size_t status_lines(const std::string& out, int status = 200) {
        // The pattern includes the closing quote and bracket, so it matches the whole status text
        // as the program prints it.
        return occurrences(out, "'STATUS RESPONSE: <Response [" + std::to_string(status) + "]>'");
    }

    // Every label text in the column.
    std::vector<std::string> label_texts() const {
        std::vector<std::string> out;
        for (const auto& card : view->news_frames) {
            for (const auto& w : children(card)) {
                // The picture box is among the children too, and "-text" is an option of labels,
                // so other widget classes are skipped.
                if (tk::call({"winfo", "class", w.path()}) == "Label")
                    out.push_back(w.cget("-text"));
            }
        }
        return out;
    }

    // The picture sits in cell (0, 0) of a news card, with the title in (0, 1) and the text in (1,
    // 1).
    tk::Widget box(std::size_t card) const { return grid_cell(view->news_frames.at(card), 0, 0); }

    // The bytes last written to the feed list; empty until list_feeds() is called.
    std::string list_;
};

// ---- slow and silent servers --------------------------------------------

TEST_F(Hostile, DrippingServerIsReadToTheEnd) {
    // The bytes "item 1" of the last title arrive one per second.
    const std::string body = rss("Drip", "slow", 2);
    // find() gives the start of the title and 5 is the length of "Drip ", so the slow part is
    // exactly the six characters of "item 1".
    const std::size_t drip_at = body.find("Drip item 1") + 5, drips = 6;
    server.http.Get("/drip", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(body.size(), "application/rss+xml",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset < drip_at)
                                         return sink.write(body.data(), drip_at);
                                     // Past the slow bytes, the rest of the document goes out in
                                     // one write, so the delay comes from the title alone.
                                     if (offset >= drip_at + drips)
                                         return sink.write(body.data() + offset,
                                                           body.size() - offset);
                                     std::this_thread::sleep_for(std::chrono::seconds(1));
                                     return sink.write(body.data() + offset, 1);
                                 });
    });
    list_feeds({server.url("/drip"), good_feed()});
    const auto [out, seconds] = refresh();

    EXPECT_GE(seconds, 5.5);
    // Both servers answer with 200 in the end; slowness alone must not count as failure.
    EXPECT_EQ(status_lines(out), 2u) << out;
    EXPECT_EQ(column(), (std::vector<std::string>{"Drip", "-", "-", "Good", "-"}));
    EXPECT_EQ(grid_cell(view->news_frames.at(2), 0, 1).cget("-text"), "Drip item 1");
    report("drip_seconds", std::to_string(seconds));
}

TEST_F(Hostile, SilentServerIsGivenUpAfterAboutThreeSeconds) {
    test_support::SilentServer silent;
    list_feeds({silent.url("/feed"), good_feed()});
    const auto [out, seconds] = refresh();

    EXPECT_GE(seconds, 2.5);
    // Well above the expected three seconds, to leave room for a busy machine, yet low enough to
    // notice a reader that waits much longer.
    EXPECT_LT(seconds, 8.0);
    EXPECT_EQ(status_lines(out), 1u) << out;
    EXPECT_EQ(column(), good_column());
    report("silent_seconds", std::to_string(seconds));
}

// ---- redirects ------------------------------------------------------------

TEST_F(Hostile, RedirectsAreFollowedThirtyTimesAndOnlyToTheWeb) {
    // /chain/n redirects to /chain/n-1; /chain/0 is the feed.
    server.http.Get(R"(/chain/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        // The counter in the path falls by one per redirect, so the last path requested shows how
        // far the client came.
        if (n == 0)
            return res.set_content(rss("Chain", "end", 1), "application/rss+xml");
        res.set_redirect(server.url("/chain/" + std::to_string(n - 1)));
    });
    server.http.Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(server.url("/loop"));
    });
    server.http.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
    });
    const std::string passwd_head = read_file("/etc/passwd").substr(0, 12);
    ASSERT_FALSE(passwd_head.empty());
    const std::string good = good_feed();

    struct Case {
        const char* name;
        std::string start;
        bool shows;
        std::string last_request;  // how far the client went
        std::size_t requests;
    };
    // The first two cases stand on either side of the limit. Both take 31 requests; just the one
    // that reaches /chain/0 within 30 redirects shows its feed.
    const Case cases[] = {
        {"30 redirects", "/chain/30", true, "GET /chain/0", 31},
        {"31 redirects", "/chain/31", false, "GET /chain/1", 31},
        {"a loop", "/loop", false, "GET /loop", 31},
        {"to a local file", "/to-file", false, "GET /to-file", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list_feeds({server.url(c.start), good});
        const std::size_t before = server.requests().size();
        // Made anew in each turn: the file starts empty, and the destructor has restored the real
        // standard error before the next turn saves it.
        StderrFile err(dir / "stderr.txt");
        const auto [out, seconds] = refresh();

        auto seen = server.requests();
        // Drops the requests of earlier cases, since the log is not cleared between them.
        seen.erase(seen.begin(), seen.begin() + static_cast<long>(before));
        ASSERT_EQ(seen.back(), "GET /good");
        seen.pop_back();
        EXPECT_EQ(seen.size(), c.requests);
        EXPECT_EQ(seen.back(), c.last_request);
        EXPECT_EQ(status_lines(out), c.shows ? 2u : 1u) << out;
        auto expected = good_column();
        if (c.shows)
            expected.insert(expected.begin(), {"Chain", "-"});
        EXPECT_EQ(column(), expected);
        EXPECT_EQ(out.find(passwd_head), std::string::npos);
        EXPECT_EQ(err.text().find(passwd_head), std::string::npos);
        for (const auto& text : label_texts())
            EXPECT_EQ(text.find(passwd_head), std::string::npos);
        expect_list_kept();
    }
}

// ---- bodies too big, compressed or not ------------------------------------

TEST_F(Hostile, GzipBombFeedIsLeftOutWithBoundedMemory) {
    // 1 GiB of text inflated from about 1 MiB on the wire.
    const Pieces bomb =
        compressed(Wrapper::gzip,
                   "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Bomb</title>"
                   "<description>",
                   std::string(MiB, 'A'), 1024);
    server.http.Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        stream(res, bomb, "application/rss+xml");
    });
    list_feeds({server.url("/bomb"), good_feed()});
    // The order matters: build the bomb, reset the peak, read the baseline, then refresh.
    reset_peak();
    const long before = peak_mib();
    const auto [out, seconds] = refresh();
    const long peak = peak_mib();

    EXPECT_EQ(status_lines(out), 1u) << out;
    EXPECT_EQ(column(), good_column());
    // Holding the 1024 MiB of inflated filler in memory would by itself break this limit.
    EXPECT_LT(peak, 1024);
    report("gzip_bomb_feed_wire_bytes", std::to_string(total_size(bomb)));
    report("gzip_bomb_feed_peak_mib",
           std::to_string(peak) + " (before " + std::to_string(before) + ")");
    report("gzip_bomb_feed_seconds", std::to_string(seconds));
}

TEST_F(Hostile, TwoHundredMebibyteFeedIsReadWholeAndShown) {
    std::string filler;
    while (filler.size() < MiB)
        filler += "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    // The first item's description is the filler sent 200 times, and a small item follows it.
    // stream() sends the copies one after another, so the test never holds 200 MiB itself.
    const Pieces body = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss "
         "version=\"2.0\"><channel><title>Huge</title>"
         "<description>big</description><item><title>Huge item "
         "0</title><link>http://example.org/0</link>"
         "<description>"},
        {filler, 200},
        {"</description></item>" + item("Huge item 1", "small") + "</channel></rss>"},
    };
    server.http.Get("/huge", [&](const httplib::Request&, httplib::Response& res) {
        stream(res, body, "application/rss+xml");
    });
    list_feeds({server.url("/huge"), good_feed()});
    reset_peak();
    const long before = peak_mib();
    const auto [out, seconds] = refresh();
    const long peak = peak_mib();

    EXPECT_EQ(status_lines(out), 2u) << out;
    ASSERT_EQ(column(), (std::vector<std::string>{"Huge", "-", "-", "Good", "-"}));
    // The last item comes after the 200 MiB: the body was read whole.
    EXPECT_EQ(grid_cell(view->news_frames[2], 0, 1).cget("-text"), "Huge item 1");
    EXPECT_EQ(grid_cell(view->news_frames[1], 1, 1).cget("-text"),
              first_code_points(filler, 348) + "...\n\nAuthor: N/A");
    report("feed_200mib_body_bytes", std::to_string(total_size(body)));
    report("feed_200mib_peak_mib",
           std::to_string(peak) + " (before " + std::to_string(before) + ")");
    report("feed_200mib_seconds", std::to_string(seconds));
}

// ---- untrusted certificate ----------------------------------------------

TEST_F(Hostile, SelfSignedCertificateIsRefused) {
    const auto key = dir / "key.pem", cert = dir / "cert.pem";
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " +
        key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
    // The test needs the openssl program; a failure to run it stops the test here and not at a
    // puzzling later step.
    ASSERT_EQ(std::system(command.c_str()), 0);
    OwnServer tls(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
    ASSERT_TRUE(tls.http->is_valid());
    std::atomic<int> served{0};
    tls.http->Get("/feed", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content(rss("Untrusted", "d", 1), "application/rss+xml");
    });
    // Comes after the handler is registered and before tls.url(), which needs the port.
    tls.start();
    list_feeds({tls.url("https", "/feed"), good_feed()});
    const auto [out, seconds] = refresh();

    EXPECT_EQ(served, 0);  // the handshake failed before any request
    EXPECT_EQ(occurrences(out, "STATUS RESPONSE"), 1u) << out;
    EXPECT_EQ(column(), good_column());
    // The server itself works: only the certificate is refused.
    httplib::SSLClient client("127.0.0.1", tls.port());
    client.enable_server_certificate_verification(false);
    const auto res = client.Get("/feed");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

// ---- hostile text -----------------------------------------------------------

TEST_F(Hostile, TclSyntaxAndLongLinesAreShownLiterally) {
    const auto marker = dir / "pwned";
    // Holds what Tcl would act on: a command in brackets, a variable, a lone brace, a backslash, a
    // quote and semicolons. If the text were ever evaluated, the command would create the marker
    // file.
    const std::string evil = "[exec touch " + marker.string() + "]; $env(HOME) { \\ \" ;";
    // 10 000 code points on one line, some of them two bytes long.
    std::string line;
    while (code_points(line) < 10'000)
        line += evil + " \u00e9\u00e8 ";
    // The loop overshoots by part of a round, so the text is cut back to exactly 10 000 code
    // points, never inside a two-byte character.
    line = first_code_points(line, 10'000);
    // A blank is one byte and so is the replacement, so the count stays the same.
    if (line.back() == ' ')
        line.back() = 'x';  // trailing blanks could be trimmed by the parser
    ASSERT_EQ(code_points(line), 10'000u);

    // Puts the text into each field a card shows. The second item swaps the roles, with the long
    // line as title and the short text as summary.
    const std::string body =
        channel(evil, line,
                item(evil, line, "<author>" + evil + "</author><pubDate>" + evil + "</pubDate>") +
                    item(line, evil));
    list_feeds({feed("/evil", body), good_feed()});
    const auto [out, seconds] = refresh();

    ASSERT_EQ(column(), (std::vector<std::string>{evil, "-", "-", "Good", "-"}));
    EXPECT_EQ(children(view->news_frames[0]).at(1).cget("-text"), line);
    EXPECT_EQ(grid_cell(view->news_frames[1], 0, 1).cget("-text"), evil);
    // The summary is cut after 348 code points, while author and date appear whole.
    EXPECT_EQ(
        grid_cell(view->news_frames[1], 1, 1).cget("-text"),
        first_code_points(line, 348) + "...\n\nAuthor: " + evil + "\nDate published: " + evil);
    EXPECT_EQ(grid_cell(view->news_frames[2], 0, 1).cget("-text"), line);
    // A summary within the limit gets no dots, and without a pubDate the date line is left out.
    EXPECT_EQ(grid_cell(view->news_frames[2], 1, 1).cget("-text"), evil + "\n\nAuthor: N/A");
    // Clicking runs the link handler, not the text.
    tk::call({"event", "generate", grid_cell(view->news_frames[1], 0, 1).path(), "<Button-1>", "-x",
              "2", "-y", "2"});
    // Lets the events caused by the click run before the marker is looked for.
    settle();
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Texts far beyond any real feed in each field a label shows: the reader
// starts with every other feed in place, each label stays well inside what
// the X server allows, and no X error is reported. A cut text keeps a prefix
// of whole code points and ends with "...".
TEST_F(Hostile, HugeTextsAreCutToDrawableLabels) {
    using app::NewsReaderApp;
    // 1500 line feeds make 1501 lines out of very few characters, so it is the line count that has
    // to be limited.
    const std::string line_feeds = "A" + std::string(1500, '\n') + "B";
    std::string unbroken;  // 200 KB, two bytes per code point, no break
    while (unbroken.size() < 200'000)
        unbroken += "\u00e9";
    // Glyphs about two ems wide, in words a little wider than half a wrap
    // width (one word per line): within the caps, yet too tall a label.
    std::string wide_words;
    // Each round adds twelve glyphs and a blank, 13 code points. It takes 924 rounds to pass 12
    // 000.
    while (code_points(wide_words) < 12'000) {
        for (int i = 0; i < 12; ++i)
            wide_words += "\u2031";
        wide_words += ' ';
    }
    // Ends the text with a glyph, because a trailing blank could be trimmed away.
    wide_words += "\u2031";

    struct Shape {
        const char* name;
        std::string text;
        std::string shown;  // empty: a prefix, cut further to fit the height
    };
    // For the line feeds, "A" and LABEL_MAX_LINES - 1 breaks make exactly LABEL_MAX_LINES lines,
    // the last of which holds the dots.
    const Shape shapes[] = {
        {"1500 line feeds", line_feeds,
         "A" + std::string(NewsReaderApp::LABEL_MAX_LINES - 1, '\n') + "..."},
        {"200 KB without a break", unbroken,
         first_code_points(unbroken, NewsReaderApp::LABEL_MAX_CODE_POINTS) + "..."},
        {"wide words", wide_words, ""},
    };
    // body is a plain function pointer, so its lambdas cannot capture anything. For card 0, row is
    // the position among the children and column is not used.
    struct Field {
        const char* name;
        std::string (*body)(const std::string& text);
        std::size_t card, row, column;  // where the label sits
        std::string before;             // label text ahead of the field's text
    };
    const Field fields[] = {
        {"feed title", [](const std::string& t) { return channel(t, "d", item("t", "s")); }, 0, 0,
         0, ""},
        {"feed description", [](const std::string& t) { return channel("T", t, item("t", "s")); },
         0, 1, 0, ""},
        {"entry title", [](const std::string& t) { return channel("T", "d", item(t, "s")); }, 1, 0,
         1, ""},
        {"author",
         [](const std::string& t) {
             return channel("T", "d", item("t", "s", "<author>" + t + "</author>"));
         },
         1, 1, 1, "s\n\nAuthor: "},
        {"date",
         [](const std::string& t) {
             return channel("T", "d", item("t", "s", "<pubDate>" + t + "</pubDate>"));
         },
         1, 1, 1, "s\n\nAuthor: N/A\nDate published: "},
    };

    // Gives each of the 15 combinations of field and shape its own path, from /huge0 to /huge14.
    int served = 0;
    for (const auto& field : fields) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(field.name) + ", " + shape.name);
            list_feeds(
                {feed("/huge" + std::to_string(served++), field.body(shape.text)), good_feed()});
            // The capture spans settle() as well, since drawing, and with it an X error, can come
            // after the view is built.
            testing::internal::CaptureStderr();
            refresh();
            settle();
            const std::string err = testing::internal::GetCapturedStderr();

            EXPECT_EQ(err, "");
            const auto col = column();
            // A header and one news card for the huge feed and the same for the good one. The
            // first title is not compared here, as it may be the huge text itself.
            ASSERT_EQ(col.size(), 4u);
            EXPECT_EQ(col[2], "Good");
            EXPECT_EQ(col[3], "-");
            for (const auto& card : view->news_frames) {
                for (const auto& w : children(card)) {
                    // Checks the height that each child of a card asks for, not just the label
                    // under test.
                    EXPECT_LE(std::stoi(tk::call({"winfo", "reqheight", w.path()})),
                              NewsReaderApp::LABEL_MAX_HEIGHT);
                }
            }
            const tk::Widget label =
                field.card == 0 ? children(view->news_frames[0]).at(field.row)
                                : grid_cell(view->news_frames[1], static_cast<int>(field.row),
                                            static_cast<int>(field.column));
            const std::string text = label.cget("-text");
            if (!shape.shown.empty()) {
                EXPECT_EQ(text, field.before + shape.shown);
            } else {
                ASSERT_TRUE(text.starts_with(field.before));
                ASSERT_TRUE(text.ends_with("..."));
                // Removes the text ahead of the field and the three dots, which leaves the part
                // kept from the original.
                const std::string kept =
                    text.substr(field.before.size(), text.size() - field.before.size() - 3);
                EXPECT_TRUE(shape.text.starts_with(kept));
                // Strictly less: the text is longer than the code point limit, so a shorter result
                // shows that the height made a further cut.
                EXPECT_LT(code_points(kept), NewsReaderApp::LABEL_MAX_CODE_POINTS);
            }
        }
    }
}

TEST_F(Hostile, InvalidUtf8AndNulBytesGiveValidText) {
    // One kind of broken text per entry. The one with the zero byte gives its length, 10, because
    // the string would otherwise end at that byte.
    const std::string bad[] = {
        std::string("lone continuation \x80 end"),
        std::string("ff fe \xff\xfe end"),
        std::string("truncated \xe2\x82 end"),
        std::string("overlong \xc0\xaf end"),
        std::string("surrogate \xed\xa0\x80 end"),
        std::string("nul \0 byte", 10),
        std::string("five bytes \xf8\x88\x80\x80\x80 end"),
    };
    std::string items;
    // Seven items go in, but a feed shows at most five, so the last two texts would not appear on
    // a card of their own.
    for (const auto& b : bad)
        items += item(b, b, "<author>" + b + "</author>");
    // The header card is tested too: bad[5] and bad[6] reach the labels through the feed's title
    // and description.
    list_feeds({feed("/bad", channel(bad[0] + bad[5], bad[2] + bad[6], items)), good_feed()});
    const auto [out, seconds] = refresh();

    EXPECT_EQ(status_lines(out), 2u) << out;
    const auto col = column();
    // The broken feed keeps its header card and five news cards.
    ASSERT_EQ(col.size(), 8u);
    // The header title is left out of the comparison, as its exact repaired form is not laid down;
    // the loop below asks just that it be valid.
    EXPECT_EQ(std::vector<std::string>(col.begin() + 1, col.end()),
              (std::vector<std::string>{"-", "-", "-", "-", "-", "Good", "-"}));
    for (const auto& text : label_texts())
        EXPECT_TRUE(valid_utf8(text)) << text;
}

TEST_F(Hostile, ThousandEntriesGiveFiveCards) {
    list_feeds({feed("/many", rss("Many", "d", 1000)), good_feed()});
    const auto [out, seconds] = refresh();

    EXPECT_EQ(column(), (std::vector<std::string>{"Many", "-", "-", "-", "-", "-", "Good", "-"}));
    // The five cards are the first five entries in the feed's order. Card 0 is the header, so
    // entry i is at 1 + i.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(grid_cell(view->news_frames[1 + i], 0, 1).cget("-text"),
                  "Many item " + std::to_string(i));
}

// ---- many feeds, half of them failing -------------------------------------

TEST_F(Hostile, FiveHundredFeedsHalfFailing) {
    auto pool = std::make_unique<httplib::Server>();
    // Sixteen worker threads answer the requests. The library takes over the pool that the factory
    // returns, and the setting must be in place before start().
    pool->new_task_queue = [] { return new httplib::ThreadPool(16); };
    OwnServer own(std::move(pool));
    own.http->Get(R"(/good/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(rss("Feed" + req.matches[1].str(), "d", 2), "application/rss+xml");
    });
    own.http->Get(R"(/page/(\d+))", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><p>Not a feed</p></body></html>", "text/html");
    });
    own.start();
    const std::string refused = "http://127.0.0.1:" + std::to_string(test_support::closed_port());

    // Even lines are good feeds; odd ones fail in turn: 404, refused, a web page.
    std::vector<std::string> urls, expected;
    std::size_t missing = 0, pages = 0;
    // The pattern repeats every six lines: 1 is missing, 3 is refused, 5 is a page and 7 is
    // missing again. Over 500 lines that makes 84, 83 and 83 failures.
    for (int i = 0; i < 500; ++i) {
        const std::string n = std::to_string(i);
        if (i % 2 == 0) {
            urls.push_back(own.url("http", "/good/" + n));
            expected.insert(expected.end(), {"Feed" + n, "-", "-"});
        } else if (i / 2 % 3 == 0) {
            urls.push_back(own.url("http", "/missing/" + n));
            // Counted here because a 404 still prints a status line, although it adds no card.
            ++missing;
        } else if (i / 2 % 3 == 1) {
            urls.push_back(refused + "/feed/" + n);
        } else {
            urls.push_back(own.url("http", "/page/" + n));
            expected.push_back("");  // a 200 body that holds no feed: an empty header card
            ++pages;
        }
    }
    list_feeds(urls);
    reset_peak();
    const long before = peak_mib();
    const auto [out, seconds] = refresh();
    const long peak = peak_mib();

    EXPECT_EQ(column(), expected);
    // 250 good feeds and 83 pages: 333 lines.
    EXPECT_EQ(status_lines(out, 200), 250 + pages);
    EXPECT_EQ(status_lines(out, 404), missing);
    EXPECT_LT(seconds, 120.0);
    report("feeds_500_seconds", std::to_string(seconds));
    report("feeds_500_peak_mib", std::to_string(peak) + " (before " + std::to_string(before) + ")");
}

// ---- hostile images -----------------------------------------------------------

TEST_F(Hostile, BadImagesLeaveGreyBoxesAndOneLineEach) {
    const std::string good_png = solid_png(30, 20, {0, 200, 0});
    // The same noise settings in two formats, each later cut to its first half.
    const std::string jpeg = noise(".jpg"), png = noise(".png");
    // 10 000 × 10 000 grey pixels, complete, in about 100 KiB.
    std::string rows;
    for (int r = 0; r < 100; ++r)
        rows += std::string(10'001, '\0');  // filter byte + pixels
    const std::string full_bomb =
        grey_png(10'000, 10'000, materialize(compressed(Wrapper::zlib, "", rows, 100)));
    ASSERT_LT(full_bomb.size(), 200'000u);
    // A real picture followed by 64 MiB of zeros, gzipped for the transport.
    const Pieces gzip_bomb = compressed(Wrapper::gzip, good_png, std::string(MiB, '\0'), 64);

    struct Case {
        const char* name;
        std::string bytes;
        std::string type;
        std::string content_encoding;
    };
    // In the first case the compressed data is complete and correct but holds a single row of 30
    // 001 bytes, so the declared height is the false part.
    const Case cases[] = {
        {"header declaring 30000 x 30000",
         grey_png(30'000, 30'000,
                  materialize(compressed(Wrapper::zlib, std::string(30'001, '\0'), "", 0))),
         "image/png", ""},
        {"decompression bomb", full_bomb, "image/png", ""},
        {"gzip bomb", materialize(gzip_bomb), "image/png", "gzip"},
        {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2), "image/jpeg", ""},
        {"truncated png", png.substr(0, png.size() / 2), "image/png", ""},
        {"vector drawing", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>",
         "image/svg+xml", ""},
        {"web page as png", "<html><body>hello</body></html>", "image/png", ""},
    };

    // One feed per picture: a card per feed, the good picture first.
    server.serve("/img/good.png", good_png, "image/png");
    std::vector<std::string> urls = {
        feed("/pictures/good",
             channel("Pictures", "d",
                     item("Good picture", "ok", enclosure(server.url("/img/good.png")))))};
    std::vector<std::string> expected = {"Pictures", "-"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string path = "/img/case" + std::to_string(i);
        // Captures a reference to an element of cases, which lives as long as the test body; the
        // loop variable's own scope does not matter.
        server.http.Get(path, [&c](const httplib::Request&, httplib::Response& res) {
            if (!c.content_encoding.empty())
                res.set_header("Content-Encoding", c.content_encoding);
            res.set_content(c.bytes, c.type);
        });
        urls.push_back(
            feed("/pictures/" + std::to_string(i),
                 channel(c.name, "d",
                         item("Bad picture", "broken", enclosure(server.url(path), c.type)))));
        expected.insert(expected.end(), {c.name, "-"});
    }
    urls.push_back(good_feed());
    expected.insert(expected.end(), {"Good", "-"});
    list_feeds(urls);

    reset_peak();
    // Set up before the refresh, so that no early message from a worker is missed.
    StderrFile err(dir / "stderr.txt");
    refresh();
    // Waits for a line per bad picture and for the good picture. If either stays away, the log is
    // printed with the failed check below.
    const bool all_done = wait_for(
        [&] { return err.lines() >= std::size(cases) && !view->article_images.empty(); }, 30);
    wait_for([] { return false; }, 0.5);  // room for lines that should not come
    const std::string log = err.text();
    // Read after the waiting, so that decoding done in the background is part of the peak.
    const long peak = peak_mib();

    EXPECT_TRUE(all_done) << log;
    ASSERT_EQ(column(), expected);
    EXPECT_NE(box(1)({"find", "all"}), "");
    EXPECT_EQ(view->article_images.size(), 1u);
    // Exactly one line per case: the short wait above gave a second message time to show up.
    EXPECT_EQ(err.lines(), std::size(cases)) << log;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The colon closes the address, so a number in the path must match whole and not as the
        // start of a longer one.
        EXPECT_EQ(occurrences(log, server.url("/img/case" + std::to_string(i)) + ":"), 1u) << log;
        // An empty answer from the canvas means that nothing was drawn. For case i the news card
        // is 3 + 2i, behind the good picture's two cards and its own header.
        EXPECT_EQ(box(3 + 2 * i)({"find", "all"}), "");
        EXPECT_EQ(box(3 + 2 * i).cget("-bg"), "grey50");
    }
    EXPECT_LT(peak, 1024);
    report("bad_images_peak_mib", std::to_string(peak));
    std::cout << log;
}

}  // namespace
