// thumbnail IN OUT: writes the 150 x 100 thumbnail the reader would show for
// the image file IN to OUT as PNG.
#include "imaging/thumbnail.hpp"
#include "platform/c_file.hpp"

#include <vips/vips8>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int WIDTH = 150;
constexpr int HEIGHT = 100;

struct ReadError {
    std::string reason;
};

// Reads at most one byte past the limit: enough for make_thumbnail to refuse
// an oversized file without holding all of it.
std::string read_file(const char* path) {
    const platform::UniqueFile file(std::fopen(path, "rb"));
    if (!file) {
        throw ReadError{std::strerror(errno)};
    }
    std::string data(imaging::MAX_IMAGE_BYTES + 1, '\0');
    const std::size_t n = std::fread(data.data(), 1, data.size(), file.get());
    if (std::ferror(file.get())) {
        throw ReadError{std::strerror(errno)};
    }
    data.resize(n);
    return data;
}

bool write_png(const imaging::Rgba& thumbnail, const char* path) {
    try {
        const vips::VImage rgba = vips::VImage::new_from_memory(
            const_cast<std::uint8_t*>(thumbnail.pixels.data()), thumbnail.pixels.size(),
            thumbnail.width, thumbnail.height, 4, VIPS_FORMAT_UCHAR);
        rgba.extract_band(0, vips::VImage::option()->set("n", 3)).pngsave(path);
        return true;
    } catch (const vips::VError&) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: thumbnail IN OUT\n");
        return 2;
    }
    const char* in = argv[1];
    const char* out = argv[2];
    imaging::init();
    imaging::Rgba thumbnail;
    try {
        thumbnail = imaging::make_thumbnail(read_file(in), WIDTH, HEIGHT);
    } catch (const ReadError& e) {
        std::fprintf(stderr, "thumbnail: %s: cannot read: %s\n", in, e.reason.c_str());
        return 1;
    } catch (const imaging::DecodeError& e) {
        std::fprintf(stderr, "thumbnail: %s: %s\n", in, e.what());
        return 1;
    }
    const bool written = write_png(thumbnail, out);
    imaging::thread_shutdown();
    if (!written) {
        std::fprintf(stderr, "thumbnail: %s: cannot write PNG\n", out);
        return 1;
    }
    return 0;
}
