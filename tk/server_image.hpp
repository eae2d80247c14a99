// A toolkit image made from opaque RGBA pixels whose only copy lives on the
// X server. A photo image keeps its pixels in the process twice over (four
// bytes a pixel, and three more for each window that shows it) besides the
// pixmap it draws from; for a column of thumbnails that is most of the
// reader's memory. This image keeps the pixmap alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tk/photo.hpp"

namespace tk {

class ServerImage {
  public:
    // `rgba` holds width * height * 4 bytes, row-major; alpha is ignored.
    // The image is made on the main window's screen and drawn in windows of
    // its depth. `name get X Y` answers "R G B" as a photo image does.
    // On a screen without true colour it is a photo image.
    ServerImage(int width, int height, std::span<const std::uint8_t> rgba);
    ~ServerImage();
    ServerImage(ServerImage&& other) noexcept;
    ServerImage& operator=(ServerImage&& other) noexcept;
    ServerImage(const ServerImage&) = delete;
    ServerImage& operator=(const ServerImage&) = delete;

    // The image name to give to canvas items and labels.
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    std::optional<Photo> photo_;
};

}  // namespace tk
