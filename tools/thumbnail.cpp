// thumbnail IN OUT: writes the 150 x 100 thumbnail the reader would show for
// the image file IN to OUT as PNG.
#include "imaging/thumbnail.hpp"
#include "platform/c_file.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// libpng's simplified writer keeps its error path to itself and removes a
// partly written file.
bool write_png(const imaging::Rgba& thumbnail, const char* path) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(thumbnail.pixels.size() / 4 * 3);
    for (std::size_t i = 0; i < thumbnail.pixels.size(); i += 4) {
        rgb.insert(rgb.end(), thumbnail.pixels.begin() + i, thumbnail.pixels.begin() + i + 3);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(thumbnail.width);
    image.height = static_cast<png_uint_32>(thumbnail.height);
    image.format = PNG_FORMAT_RGB;
    const bool written = png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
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
    if (!write_png(thumbnail, out)) {
        std::fprintf(stderr, "thumbnail: %s: cannot write PNG\n", out);
        return 1;
    }
    return 0;
}
