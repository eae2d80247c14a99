/*
 * Picks one scale factor for the process and turns 96-dpi lengths into device pixels with it.
 * apply_desktop_scale gathers the candidate sources, lets choose_scale pick one, stores the
 * result, then adjusts the toolkit's text resolution and default lengths. The length helpers read
 * the stored factor on every call, so a string px() returned before the factor was set keeps the
 * old size.
 */
#include "app/desktop_scale.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "tk/desktop_scale.hpp"

namespace app {
namespace {

// Set on the UI thread at start, read by thumbnail workers too.
std::atomic<double> process_scale{1.0};

double to_quarter_within_limits(double factor) {
    // Rounds to quarters first, then clamps: 1.3 becomes 5.2, 5 and so 1.25, while 0.5 is raised
    // to 1.
    return std::clamp(std::round(factor * 4.0) / 4.0, 1.0, MAX_SCALE);
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    const std::string trimmed(text.substr(first, last - first + 1));
    char* end = nullptr;
    const double value = std::strtod(trimmed.c_str(), &end);
    // strtod stops at the first character it cannot use, so "96dpi" fails the end test; it also
    // accepts "inf" and "nan", which the finite test rejects.
    if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double scale_from_dpi(double dpi) {
    if (!std::isfinite(dpi) || dpi <= 0)
        return 1.0;
    return to_quarter_within_limits(dpi / BASE_DPI);
}

double choose_scale(std::optional<std::string_view> override_text,
                    std::optional<std::string_view> xft_dpi, double screen_dpi) {
    if (override_text) {
        // Text that is no number falls through to the next source instead of ending the choice.
        if (const auto factor = parse_number(*override_text))
            return to_quarter_within_limits(*factor);
    }
    if (xft_dpi) {
        if (const auto dpi = parse_number(*xft_dpi); dpi && *dpi > 0)
            return scale_from_dpi(*dpi);
    }
    return scale_from_dpi(screen_dpi);
}

bool fonts_need_scaling(double factor, bool overridden, double font_dpi) {
    if (factor != 1.0 || overridden)
        return true;
    // The same quarter rounding without the clamp: 100 dpi gives 4.17, hence 4, and is left alone,
    // but 72 dpi gives 3 and needs scaling although its factor is clamped to 1.
    return !std::isfinite(font_dpi) || font_dpi <= 0 ||
           std::round(font_dpi / BASE_DPI * 4.0) != 4.0;
}

double scale() {
    return process_scale;
}

void set_scale(double factor) {
    process_scale = factor;
}

int scaled(int length) {
    // Halves round away from zero: 5 at scale 1.5 is 7.5, so 8.
    return static_cast<int>(std::lround(length * process_scale));
}

std::string px(int length) {
    return std::to_string(scaled(length));
}

std::string geometry(int width, int height, int x, int y) {
    return px(width) + "x" + px(height) + "+" + px(x) + "+" + px(y);
}

void apply_desktop_scale() {
    const char* env = std::getenv("NEWS_READER_SCALE");
    std::optional<std::string_view> override_text;
    // Only a numeric value counts as an override, because its mere presence makes
    // fonts_need_scaling return true.
    if (env != nullptr && parse_number(env))
        override_text = env;
    const auto xft_dpi = tk::xft_dpi_resource();
    const double screen = tk::screen_dpi();
    const double factor = choose_scale(override_text, xft_dpi, screen);
    set_scale(factor);

    // Xft draws text at the desktop's Xft.dpi, or else at the screen's
    // resolution; a value that is no number leaves Xft's choice unknown.
    double font_dpi = screen;
    if (xft_dpi)
        font_dpi = parse_number(*xft_dpi).value_or(std::numeric_limits<double>::quiet_NaN());
    if (fonts_need_scaling(factor, override_text.has_value(), font_dpi))
        tk::set_font_dpi(BASE_DPI * factor);
    if (factor != 1.0)
        tk::scale_default_lengths(factor);
}

}  // namespace app
