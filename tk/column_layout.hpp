// A geometry manager for a column of any length. X11 keeps window positions
// in 16 bits, so a frame taller than 32 767 px cannot hold its children in
// place: this one keeps the column's layout as numbers and gives windows
// only to the children that meet the view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "tk/widget.hpp"

namespace tk {

class ColumnLayout {
  public:
    // Manages children of `master`; master's own size is left to its parent.
    explicit ColumnLayout(const Widget& master);
    ~ColumnLayout();
    ColumnLayout(const ColumnLayout&) = delete;
    ColumnLayout& operator=(const ColumnLayout&) = delete;

    // Takes `child` (a child of master) at the bottom of the column, at
    // master's width and its requested height, with `pad` pixels above and
    // below. Destroying the child, or handing it to another geometry
    // manager, takes it out of the column.
    void append(const Widget& child, int pad);

    // Shows the band of the column from `top` down, `height` pixels tall, in
    // master at `width`: children that meet the band are mapped at their
    // offset from `top`, all others are unmapped.
    void set_view(std::int64_t top, int width, int height);

    // Where a child lies in the column, padding left out.
    struct Extent {
        std::int64_t top;
        int height;
    };
    // `child`'s place in the column as of the latest layout (brought up to
    // date first when changes are pending); none when it is not in the column.
    std::optional<Extent> extent(const Widget& child) const;

    // The column's height: every child's requested height and padding.
    std::int64_t height() const;
    std::size_t size() const;

    // Called once after each batch of changes to the column (children added,
    // gone or asking for another height), when the new layout is in force.
    void on_change(std::function<void()> fn);

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace tk
