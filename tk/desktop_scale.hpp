// What the desktop says about its resolution, and the toolkit settings that
// make text and the toolkit's own lengths follow a chosen scale.
#pragma once

#include <optional>
#include <string>

namespace tk {

// The text of `Xft.dpi` in the resource database the desktop put on the
// display (the RESOURCE_MANAGER property), or none when it sets none.
std::optional<std::string> xft_dpi_resource();

// The screen's vertical resolution in dots per inch, from its size in pixels
// and in millimetres as the toolkit sees them (Xft's fallback for fonts).
double screen_dpi();

// Draws text given in points at `dpi`: the toolkit's point scaling and Xft's
// resolution for every font opened from now on. Call before the first window
// shows text.
void set_font_dpi(double dpi);

// Multiplies the toolkit's own default lengths given in pixels (border and
// highlight widths, label padding, the scroll bar's width) by `scale`, as
// the lowest-priority option database entries, so that anything a widget
// or the user's resources set still wins.
void scale_default_lengths(double scale);

}  // namespace tk
