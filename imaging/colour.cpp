#include "imaging/colour.hpp"

#include "imaging/decode_error.hpp"

namespace imaging::detail {
namespace {

constexpr int BACKGROUND_GREY = 127;

VipsImagePtr checked(VipsImagePtr image) {
    if (!image) {
        throw DecodeError("unsupported colour layout");
    }
    return image;
}

VipsImagePtr to_uchar(VipsImage* in) {
    // shift keeps the top byte of 16-bit samples instead of clipping them
    return checked(vips_out([&](VipsImage** out) {
        return vips_cast(in, out, VIPS_FORMAT_UCHAR, "shift", TRUE, nullptr);
    }));
}

// (255 - C)(255 - K) / 255 per channel: the usual profile-less conversion,
// the one browsers fall back to when a CMYK JPEG carries no profile.
VipsImagePtr cmyk_to_rgb(VipsImage* in) {
    VipsImagePtr cmyk = in->BandFmt == VIPS_FORMAT_UCHAR ? add_ref(in) : to_uchar(in);
    VipsImagePtr inks = checked(vips_out(
        [&](VipsImage** out) { return vips_extract_band(cmyk.get(), out, 0, "n", 4, nullptr); }));
    VipsImagePtr inverse =
        checked(vips_out([&](VipsImage** out) { return vips_invert(inks.get(), out, nullptr); }));
    VipsImagePtr rgb_part = checked(vips_out([&](VipsImage** out) {
        return vips_extract_band(inverse.get(), out, 0, "n", 3, nullptr);
    }));
    VipsImagePtr black_part = checked(vips_out(
        [&](VipsImage** out) { return vips_extract_band(inverse.get(), out, 3, nullptr); }));
    VipsImagePtr product = checked(vips_out([&](VipsImage** out) {
        return vips_multiply(rgb_part.get(), black_part.get(), out, nullptr);
    }));
    VipsImagePtr rgb = checked(vips_out([&](VipsImage** out) {
        return vips_linear1(product.get(), out, 1.0 / 255, 0.5, "uchar", TRUE, nullptr);
    }));
    if (cmyk->Bands > 4) {
        VipsImagePtr alpha = checked(vips_out(
            [&](VipsImage** out) { return vips_extract_band(cmyk.get(), out, 4, nullptr); }));
        rgb = checked(vips_out(
            [&](VipsImage** out) { return vips_bandjoin2(rgb.get(), alpha.get(), out, nullptr); }));
    }
    return checked(vips_out([&](VipsImage** out) {
        return vips_copy(rgb.get(), out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
    }));
}

}  // namespace

VipsImagePtr to_srgb8(VipsImage* in) {
    VipsImagePtr image;
    if (vips_image_guess_interpretation(in) == VIPS_INTERPRETATION_CMYK && in->Bands >= 4) {
        image = cmyk_to_rgb(in);
    } else {
        image = checked(vips_out([&](VipsImage** out) {
            return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
        }));
        if (image->BandFmt != VIPS_FORMAT_UCHAR) {
            image = to_uchar(image.get());
        }
    }
    if (image->Bands < 3) {
        image = checked(vips_out(
            [&](VipsImage** out) { return vips_extract_band(image.get(), out, 0, nullptr); }));
        return checked(vips_out([&](VipsImage** out) {
            VipsImage* bands[] = {image.get(), image.get(), image.get()};
            return vips_bandjoin(bands, out, 3, nullptr);
        }));
    }
    const int colour_bands = vips_image_hasalpha(image.get()) ? 4 : 3;
    if (image->Bands > colour_bands) {
        image = checked(vips_out([&](VipsImage** out) {
            return vips_extract_band(image.get(), out, 0, "n", colour_bands, nullptr);
        }));
    }
    return image;
}

void flatten_row(const std::uint8_t* rgba, int width, std::uint8_t* rgb) {
    for (int x = 0; x < width; ++x, rgba += 4, rgb += 3) {
        const int alpha = rgba[3];
        for (int c = 0; c < 3; ++c) {
            rgb[c] = static_cast<std::uint8_t>(
                (rgba[c] * alpha + BACKGROUND_GREY * (255 - alpha) + 127) / 255);
        }
    }
}

}  // namespace imaging::detail
