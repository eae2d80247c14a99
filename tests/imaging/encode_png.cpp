// PNG through libpng. Its errors longjmp back into encode_png; the write
// callback turns a failed append into a libpng error instead of throwing.
#include "encode.hpp"

#include <png.h>

#include <array>
#include <csetjmp>
#include <map>
#include <memory>

namespace imaging_test {
namespace {

// The state of one encoding, reached from libpng's callbacks by pointer, hence not copyable. The
// destructor also copes with a half-built Writer, since png_destroy_write_struct accepts null
// pointers.
struct Writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string out;
    std::string message;

    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() { png_destroy_write_struct(&png, &info); }
};

// libpng requires an error handler that does not return. The text is copied before the jump,
// because it may lie in a stack frame that the jump discards.
[[noreturn]] void jump_on_error(png_structp png, png_const_charp message) {
    auto* writer = static_cast<Writer*>(png_get_error_ptr(png));
    writer->message = message;
    png_longjmp(png, 1);
}

void stay_silent(png_structp, png_const_charp) {}

void append(png_structp png, png_bytep data, png_size_t size) {
    auto* writer = static_cast<Writer*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        writer->out.append(reinterpret_cast<const char*>(data), size);
    } catch (const std::bad_alloc&) {
        appended = false;
    }
    // png_error is called outside the handler: its longjmp would otherwise leave the catch block
    // without ending the exception.
    if (!appended) {
        png_error(png, "out of memory");
    }
}

// The string needs no flushing, but a null pointer would make libpng use its default, which treats
// the io pointer as a FILE.
void flush(png_structp) {}

int colour_type(Layout layout) {
    switch (layout) {
        case Layout::grey:
            return PNG_COLOR_TYPE_GRAY;
        case Layout::grey_alpha:
            return PNG_COLOR_TYPE_GRAY_ALPHA;
        case Layout::rgb:
            return PNG_COLOR_TYPE_RGB;
        case Layout::rgba:
            return PNG_COLOR_TYPE_RGB_ALPHA;
        case Layout::cmyk:
            break;
    }
    throw EncodeError("PNG has no CMYK");
}

// The distinct colours in order of appearance, and each pixel's index.
struct Indexed {
    // Empty unless a palette was asked for, and fill_row chooses between indices and samples by
    // that.
    std::vector<png_color> palette;
    std::vector<png_byte> alpha;  // tRNS, one per palette entry
    std::vector<png_byte> indices;
};

// Scans the picture once, row by row, giving each new colour the next palette entry. It throws at
// the 257th, because an index has to fit in a byte.
Indexed index_colours(const Image& image) {
    if (image.depth != 8 || (image.layout != Layout::rgb && image.layout != Layout::rgba)) {
        throw EncodeError("a PNG palette is made from 8-bit RGB or RGBA");
    }
    const bool has_alpha = image.layout == Layout::rgba;
    Indexed indexed;
    // Alpha is part of the key, so the same RGB at alpha 255 and at alpha 0 takes two entries. RGB
    // pictures count as 255 throughout.
    std::map<std::array<std::uint16_t, 4>, png_byte> index_of;
    indexed.indices.reserve(static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::array<std::uint16_t, 4> colour{
                image.at(x, y, 0), image.at(x, y, 1), image.at(x, y, 2),
                has_alpha ? image.at(x, y, 3) : std::uint16_t{255}};
            auto [found, added] =
                index_of.try_emplace(colour, static_cast<png_byte>(indexed.palette.size()));
            if (added) {
                // For a 257th colour the index above was cast from 256 to 0; throwing here keeps
                // that index from being used.
                if (indexed.palette.size() == 256) {
                    throw EncodeError("more than 256 colours for a PNG palette");
                }
                indexed.palette.push_back({static_cast<png_byte>(colour[0]),
                                           static_cast<png_byte>(colour[1]),
                                           static_cast<png_byte>(colour[2])});
                indexed.alpha.push_back(static_cast<png_byte>(colour[3]));
            }
            indexed.indices.push_back(found->second);
        }
    }
    // Without an alpha list encode_png writes no tRNS chunk.
    if (!has_alpha) {
        indexed.alpha.clear();
    }
    return indexed;
}

// One row as libpng takes it: indices, or samples with 16-bit ones big-endian.
void fill_row(const Image& image, const Indexed& indexed, int y, std::vector<png_byte>& row) {
    if (!indexed.palette.empty()) {
        const auto first = indexed.indices.begin() + static_cast<std::ptrdiff_t>(y) * image.width;
        row.assign(first, first + image.width);
        return;
    }
    // Samples are counted over all channels: in an RGB picture 10 wide, row 2 starts at sample 60.
    const std::size_t count = static_cast<std::size_t>(image.width) * image.channels();
    const std::uint16_t* samples = &image.samples[y * count];
    row.resize(count * (image.depth / 8));
    for (std::size_t i = 0; i < count; ++i) {
        if (image.depth == 16) {
            // Shifting gives the high byte first on any host: 0x1234 becomes 0x12, 0x34.
            row[2 * i] = static_cast<png_byte>(samples[i] >> 8);
            row[2 * i + 1] = static_cast<png_byte>(samples[i]);
        } else {
            row[i] = static_cast<png_byte>(samples[i]);
        }
    }
}

// The key is matched against stored samples, so its values are on the picture's own scale: white
// is 255 at 8 bits and 65535 at 16. An alpha layout is refused, as PNG forbids tRNS there.
png_color_16 transparent_colour(const Image& image, const std::vector<int>& samples) {
    png_color_16 key{};
    if (image.layout == Layout::grey && samples.size() == 1) {
        key.gray = static_cast<png_uint_16>(samples[0]);
    } else if (image.layout == Layout::rgb && samples.size() == 3) {
        key.red = static_cast<png_uint_16>(samples[0]);
        key.green = static_cast<png_uint_16>(samples[1]);
        key.blue = static_cast<png_uint_16>(samples[2]);
    } else {
        throw EncodeError("a tRNS colour is one grey or RGB colour of a picture without alpha");
    }
    return key;
}

// What the header says and the rows need, settled before libpng starts.
struct Plan {
    int colour_type = 0;
    Indexed indexed;
    png_color_16 transparent{};
};

// Does the checks that throw and the work that allocates before encode_png calls setjmp, so a
// libpng error cannot jump over a half-built plan.
Plan plan_for(const Image& image, const PngOptions& options) {
    Plan plan;
    if (options.palette) {
        plan.colour_type = PNG_COLOR_TYPE_PALETTE;
        plan.indexed = index_colours(image);
    } else {
        plan.colour_type = colour_type(image.layout);
    }
    if (!options.transparent.empty()) {
        plan.transparent = transparent_colour(image, options.transparent);
    }
    return plan;
}

}  // namespace

std::string encode_png(const Image& image, const PngOptions& options) {
    const Plan plan = plan_for(image, options);
    const Indexed& indexed = plan.indexed;
    std::vector<png_byte> row;

    // On the heap: libpng changes it between setjmp and longjmp.
    const auto w = std::make_unique<Writer>();
    // The Writer is passed as the error pointer, which is how jump_on_error finds it.
    w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, w.get(), jump_on_error, stay_silent);
    if (w->png != nullptr) {
        w->info = png_create_info_struct(w->png);
    }
    // Covers both failures, since info also stays null when png could not be created.
    if (w->info == nullptr) {
        throw EncodeError("libpng: out of memory");
    }
    // Set before the first call below that may report an error through jump_on_error; without a
    // jump target libpng would abort.
    if (setjmp(png_jmpbuf(w->png))) {
        throw EncodeError("libpng: " + w->message);
    }
    png_set_write_fn(w->png, w.get(), append, flush);
    png_set_compression_level(w->png, options.compression);
    // No row filters: the benchmark's PNG files keep the sizes and decode
    // costs of its earlier reports.
    png_set_filter(w->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    // The header comes before PLTE and tRNS, because libpng checks those against its colour type.
    // A palette's depth is 8 here, as index_colours accepts nothing else.
    png_set_IHDR(w->png, w->info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), image.depth, plan.colour_type,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A palette takes its transparency from the alpha of its entries; the single transparent
    // colour is written only without a palette.
    if (options.palette) {
        png_set_PLTE(w->png, w->info, indexed.palette.data(),
                     static_cast<int>(indexed.palette.size()));
        if (!indexed.alpha.empty()) {
            png_set_tRNS(w->png, w->info, indexed.alpha.data(),
                         static_cast<int>(indexed.alpha.size()), nullptr);
        }
    } else if (!options.transparent.empty()) {
        png_set_tRNS(w->png, w->info, nullptr, 0, &plan.transparent);
    }
    // Writes the chunks that precede the pixels, so whatever belongs in them must be set by now.
    png_write_info(w->png, w->info);
    // Adam7 takes every row once per pass; libpng picks the pixels of each.
    const int passes = png_set_interlace_handling(w->png);
    // There are 7 passes with Adam7 and 1 without, so an interlaced picture 10 high makes 70 calls
    // to png_write_row.
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < image.height; ++y) {
            fill_row(image, indexed, y, row);
            png_write_row(w->png, row.data());
        }
    }
    png_write_end(w->png, w->info);
    // out is a member and not a local variable, so without std::move it would be copied.
    return std::move(w->out);
}

// Uses libpng's simplified API, which reports errors by return value and a message in the image,
// so no setjmp is needed.
imaging::Rgba read_png_opaque(const std::filesystem::path& path) {
    // Frees what libpng holds between the two read calls on every way out, also when the resize
    // below throws.
    struct Reader {
        png_image image{};
        ~Reader() { png_image_free(&image); }
    } reader;
    png_image& image = reader.image;
    // libpng checks the version first and refuses a structure without it; the other fields start
    // as zero.
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        throw EncodeError(path.string() + ": " + image.message);
    }
    // 8-bit RGBA keeps the colour samples as stored; alpha is then dropped.
    image.format = PNG_FORMAT_RGBA;
    imaging::Rgba rgba{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    // The macro works from the format, so that is set first: 10 by 5 pixels at 4 bytes make 200.
    rgba.pixels.resize(PNG_IMAGE_SIZE(image));
    // The null background is allowed because the output keeps alpha, and a row stride of 0 means
    // rows without gaps.
    if (png_image_finish_read(&image, nullptr, rgba.pixels.data(), 0, nullptr) == 0) {
        throw EncodeError(path.string() + ": " + image.message);
    }
    // Alpha is the fourth byte of each pixel, at 3, 7, 11 and so on.
    for (std::size_t i = 3; i < rgba.pixels.size(); i += 4) {
        rgba.pixels[i] = 255;
    }
    return rgba;
}

}  // namespace imaging_test
