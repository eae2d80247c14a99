// A top-level window at the screen's corner with nothing over it, for tests
// that read back the pixels the X server shows.
#pragma once

#include <gtest/gtest.h>

#include "tk/interp.hpp"
#include "tk/widget.hpp"

namespace test_support {

class UncoveredWindow : public testing::Test {
  protected:
    void SetUp() override {
        tk::call({"wm", "withdraw", "."});
        window = tk::Widget::create("toplevel", tk::root());
        tk::call({"wm", "geometry", window.path(), "+0+0"});
    }
    void TearDown() override { window.destroy(); }

    tk::Widget window;
};

}  // namespace test_support
