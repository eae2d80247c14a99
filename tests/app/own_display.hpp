// An X server of a test's own (Xvfb), for what needs a display set up in a
// way the shared one is not: another resolution, the desktop's resources.
#pragma once

#include <sys/types.h>

#include <string>

namespace test_support {

class OwnDisplay {
  public:
    // A screen at `dpi` whose root window carries `resources` as a desktop's
    // xrdb leaves them (the RESOURCE_MANAGER property); "" sets none.
    OwnDisplay(int dpi, const std::string& resources);
    // Ends the server.
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // The display's name, for DISPLAY.
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace test_support
