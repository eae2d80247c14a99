// A Tk photo image made from RGBA pixels; deleted with its owner.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tk {

class Photo {
  public:
    // `rgba` holds width * height * 4 bytes, row-major.
    Photo(int width, int height, std::span<const std::uint8_t> rgba);
    ~Photo();
    Photo(Photo&& other) noexcept;
    Photo& operator=(Photo&& other) noexcept;
    Photo(const Photo&) = delete;
    Photo& operator=(const Photo&) = delete;

    // The image name to give to canvas items and labels.
    const std::string& name() const { return name_; }

  private:
    void put(int width, int height, std::span<const std::uint8_t> rgba);

    std::string name_;
};

}  // namespace tk
