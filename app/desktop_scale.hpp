// The desktop's scale: every length of the reader is given for a 96-dpi
// desktop and multiplied by this factor where it is used.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr double BASE_DPI = 96.0;
// Beyond this, lengths would pass what a screen shows; a hostile value is
// held here.
inline constexpr double MAX_SCALE = 4.0;

// `text` as a resolution or scale: a finite number, the whole text (surrounding
// blanks allowed); none otherwise.
std::optional<double> parse_number(std::string_view text);

// The scale of a desktop at `dpi`: dpi / 96 to the nearest quarter, at least
// 1 and at most MAX_SCALE; 1 for a resolution that is no positive number.
double scale_from_dpi(double dpi);

// The scale chosen at start: `override_text` (NEWS_READER_SCALE) when it is
// a number, rounded to a quarter within [1, MAX_SCALE]; else the desktop's
// Xft.dpi when it is a number; else the screen's resolution.
double choose_scale(std::optional<std::string_view> override_text,
                    std::optional<std::string_view> xft_dpi, double screen_dpi);

// Whether text needs its resolution set to match `scale`: not when the scale
// is 1, was not asked for, and the desktop's own text resolution rounds to 1
// (a 96- or 100-dpi desktop is left exactly as it is).
bool fonts_need_scaling(double scale, bool overridden, double font_dpi);

// The process's scale; 1 until set.
double scale();
void set_scale(double factor);

// A length of the 96-dpi layout at the process's scale, rounded; px() gives
// it as the toolkit's text.
int scaled(int length);
std::string px(int length);
// A window geometry "WxH+X+Y" of the 96-dpi layout at the process's scale.
std::string geometry(int width, int height, int x, int y);

// At start, once the toolkit is up and before the main view: chooses the
// scale from NEWS_READER_SCALE and the display, and sets the toolkit's text
// resolution and default lengths to match.
void apply_desktop_scale();

}  // namespace app
