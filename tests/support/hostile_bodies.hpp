// Bodies that cost a server little and a client much: streamed repeats,
// gzip and zlib bombs, PNG files around any pixel data.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

constexpr std::size_t MiB = std::size_t{1} << 20;

// A body made of pieces, some repeated many times: served piece by piece,
// never whole in the test's memory.
struct Piece {
    std::string text;
    std::size_t repeat = 1;
};
using Pieces = std::vector<Piece>;

std::size_t total_size(const Pieces& pieces);
std::string materialize(const Pieces& pieces);
// Answers with `pieces`, at most a MiB per write.
void stream(httplib::Response& res, Pieces pieces, const std::string& type);

enum class Wrapper { gzip, zlib };

// `prefix` followed by `chunk` × `repeat`, compressed: the work is one
// compression of `chunk`, whatever the whole inflates to.
Pieces compressed(Wrapper wrapper, const std::string& prefix, const std::string& chunk,
                  std::size_t repeat);

// An 8-bit greyscale PNG of the declared size around the given zlib data.
std::string grey_png(std::uint32_t width, std::uint32_t height, const std::string& zlib_data);

}  // namespace test_support
