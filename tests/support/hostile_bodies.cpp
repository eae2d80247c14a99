/*
 * Builds response bodies as lists of repeated pieces, so that a huge body needs little memory.
 * compressed() joins separately deflated parts into one gzip or zlib stream and derives its
 * checksum from those of the parts. The resulting Pieces can go to stream(), which serves them by
 * offset, or to materialize(), which joins them into one string that grey_png() can wrap as image
 * data. total_size() and stream() must count spans alike, because one announces the length that
 * the other has to fill.
 */
#include "tests/support/hostile_bodies.hpp"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace test_support {

std::size_t total_size(const Pieces& pieces) {
    std::size_t n = 0;
    for (const auto& p : pieces)
        n += p.text.size() * p.repeat;
    return n;
}

std::string materialize(const Pieces& pieces) {
    std::string out;
    for (const auto& p : pieces)
        for (std::size_t i = 0; i < p.repeat; ++i)
            out += p.text;
    return out;
}

void stream(httplib::Response& res, Pieces pieces, const std::string& type) {
    // httplib calls the provider after the handler has returned, so the lambda shares ownership of
    // the pieces instead of referring to a local.
    auto shared = std::make_shared<const Pieces>(std::move(pieces));
    res.set_content_provider(
        total_size(*shared), type,
        [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::size_t start = 0;
            for (const auto& p : *shared) {
                const std::size_t span = p.text.size() * p.repeat;
                // A piece with empty text or repeat 0 has span 0 and never matches, which also
                // keeps the modulo below from dividing by zero. With {"ab", 1} and {"xyz", 3},
                // offset 6 passes the first span, gives pos (6 - 2) % 3 = 1 and sends "yz".
                if (offset < start + span) {
                    const std::size_t pos = (offset - start) % p.text.size();
                    const std::size_t n = std::min({p.text.size() - pos, length, MiB});
                    return sink.write(p.text.data() + pos, n);
                }
                start += span;
            }
            return false;
        });
}

namespace {

// Raw deflate of `text` from an empty history, ending byte-aligned after a
// full flush: copies of it concatenate into one valid stream.
std::string deflate_block(std::string_view text, bool last = false) {
    z_stream z{};
    // Negative window bits give raw deflate without header or checksum; compressed() puts a single
    // one of each around the joined blocks.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    std::string out;
    char buffer[1 << 16];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        // A completely filled buffer may leave output pending, so the loop repeats with the same
        // flush mode; a last block runs on to Z_STREAM_END.
        rc = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
    deflateEnd(&z);
    return out;
}

void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}
void put_le32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift <= 24; shift += 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts data alone, while the CRC covers type and data.
std::string png_chunk(const std::string& type, const std::string& data) {
    std::string out;
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    put_be32(out, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    return out;
}

}  // namespace

Pieces compressed(Wrapper wrapper, const std::string& prefix, const std::string& chunk,
                  std::size_t repeat) {
    Pieces out;
    // The explicit lengths keep the zero bytes: from the bare literal, the gzip header would stop
    // after three bytes.
    out.push_back({wrapper == Wrapper::gzip ? std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10)
                                            : std::string("\x78\x9c", 2)});
    out.push_back({deflate_block(prefix)});
    out.push_back({deflate_block(chunk), repeat});
    // An empty final block ends the deflate stream, and the checksum has to come after it.
    std::string trailer = deflate_block("", true);
    if (wrapper == Wrapper::gzip) {
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(prefix.data()), prefix.size());
        const uLong chunk_crc =
            crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
        for (std::size_t i = 0; i < repeat; ++i)
            crc = crc32_combine(crc, chunk_crc, chunk.size());
        put_le32(trailer, static_cast<std::uint32_t>(crc));
        put_le32(trailer, static_cast<std::uint32_t>(prefix.size() + chunk.size() * repeat));
    } else {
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

// The declared size is not checked against zlib_data, so the two may disagree.
std::string grey_png(std::uint32_t width, std::uint32_t height, const std::string& zlib_data) {
    std::string header;
    put_be32(header, width);
    put_be32(header, height);
    header +=
        std::string("\x08\x00\x00\x00\x00", 5);  // depth 8, grey, deflate, no filter, no interlace
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
           png_chunk("IDAT", zlib_data) + png_chunk("IEND", "");
}

}  // namespace test_support
