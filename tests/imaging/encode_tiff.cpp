// TIFF through libtiff, written to memory through its client procedures.
#include "encode.hpp"

#include <tiffio.h>

#include <cstring>
#include <memory>

namespace imaging_test {
namespace {

// A growing file in memory. The position is separate from the end because libtiff goes back to
// fill in offsets it could not know earlier, such as that of the directory.
struct MemoryFile {
    std::string data;
    toff_t position = 0;
};

MemoryFile& file_of(thandle_t handle) {
    return *static_cast<MemoryFile*>(handle);
}

// The file is opened for writing and starts empty, so there is nothing to read.
tmsize_t read_nothing(thandle_t, void*, tmsize_t) {
    return 0;
}

// A short count tells libtiff that writing failed.
tmsize_t write_at(thandle_t handle, void* data, tmsize_t size) {
    MemoryFile& file = file_of(handle);
    try {
        const std::size_t end = file.position + static_cast<std::size_t>(size);
        // Grows the data but does not shrink it: 4 bytes at position 8 of an 8-byte file make it
        // 12 long, while 4 bytes at position 4 only overwrite. A gap left by seeking past the end
        // is filled with zeros.
        if (file.data.size() < end) {
            file.data.resize(end);
        }
        std::memcpy(file.data.data() + file.position, data, static_cast<std::size_t>(size));
        file.position = end;
        return size;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

toff_t seek_to(thandle_t handle, toff_t offset, int whence) {
    MemoryFile& file = file_of(handle);
    // SEEK_SET falls to base 0. toff_t is unsigned, so a negative offset arrives wrapped and the
    // addition wraps it back.
    const toff_t base = whence == SEEK_CUR   ? file.position
                        : whence == SEEK_END ? file.data.size()
                                             : 0;
    file.position = base + offset;
    return file.position;
}

// The MemoryFile belongs to encode_tiff, which still needs its data after libtiff has closed.
int close_nothing(thandle_t) {
    return 0;
}

toff_t size_of(thandle_t handle) {
    return file_of(handle).data.size();
}

struct CloseTiff {
    void operator()(TIFF* tiff) const noexcept { TIFFClose(tiff); }
};

std::uint16_t photometric(Layout layout) {
    switch (layout) {
        case Layout::rgb:
        case Layout::rgba:
            return PHOTOMETRIC_RGB;
        case Layout::cmyk:
            return PHOTOMETRIC_SEPARATED;
        default:
            throw EncodeError("this TIFF writer takes RGB, RGBA or CMYK");
    }
}

// One row of samples as stored: 8-bit, 16-bit native or 32-bit float.
void fill_row(const Image& image, const TiffOptions& options, int y,
              std::vector<std::uint8_t>& row) {
    const std::size_t count = static_cast<std::size_t>(image.width) * image.channels();
    const std::uint16_t* samples = &image.samples[y * count];
    if (options.float_samples) {
        // Scales full intensity to 1.0: 255 at 8 bits and 65535 at 16 both become 1, and an 8-bit
        // 51 becomes 0.2.
        const float maximum = image.depth == 16 ? 65535.0F : 255.0F;
        row.resize(count * sizeof(float));
        for (std::size_t i = 0; i < count; ++i) {
            const float value = samples[i] / maximum;
            std::memcpy(&row[i * sizeof(float)], &value, sizeof(float));
        }
    } else if (image.depth == 16) {
        row.resize(count * 2);
        // No byte swapping is needed, since mode "w" creates a file in the host's byte order and
        // says so in its header.
        std::memcpy(row.data(), samples, count * 2);
    } else {
        // Each 16-bit element is narrowed to one byte.
        row.assign(samples, samples + count);
    }
}

}  // namespace

std::string encode_tiff(const Image& image, const TiffOptions& options) {
    // Refuses grey layouts before a file is started.
    const std::uint16_t colour = photometric(image.layout);
    // Declared before tiff so that it outlives it, because closing may still write through the
    // callbacks.
    MemoryFile file;
    std::unique_ptr<TIFF, CloseTiff> tiff(TIFFClientOpen("memory", "w", &file, read_nothing,
                                                         write_at, seek_to, close_nothing, size_of,
                                                         nullptr, nullptr));
    if (!tiff) {
        throw EncodeError("libtiff: cannot start a file");
    }
    TIFF* t = tiff.get();
    // Float output is 32 bits whatever the picture's depth; the depth then only decides the
    // divisor in fill_row.
    const std::uint16_t bits = options.float_samples ? 32 : static_cast<std::uint16_t>(image.depth);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(image.channels()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT,
                 options.float_samples ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, colour);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (image.layout == Layout::cmyk) {
        TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    }
    if (image.layout == Layout::rgba) {
        // Unassociated alpha: the colour samples are not multiplied by it. Without this tag a
        // reader would not know what the fourth sample means.
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (options.deflate) {
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // The predictor tag belongs to the codec, so libtiff knows it only once the compression is
        // set. Floats need a predictor of their own, which works on their bytes.
        TIFFSetField(t, TIFFTAG_PREDICTOR,
                     options.float_samples ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    } else {
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    }
    // The default is worked out from the size of a row, so width, samples and bits must be set
    // before it.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    std::vector<std::uint8_t> row;
    for (int y = 0; y < image.height; ++y) {
        // Filled anew for each row, also because libtiff's predictor may difference the buffer in
        // place.
        fill_row(image, options, y, row);
        if (TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
            throw EncodeError("libtiff: cannot write a row");
        }
    }
    // Called explicitly because TIFFClose returns nothing, so a failure while it wrote the
    // directory would go unnoticed.
    if (!TIFFWriteDirectory(t)) {
        throw EncodeError("libtiff: cannot write the directory");
    }
    // Closes while file still holds the data; left to the destructor, it would run after the
    // string had been moved out.
    tiff.reset();
    return std::move(file.data);
}

}  // namespace imaging_test
