/*
 * Creates a named Tk photo image by a Tcl command, then copies RGBA pixels into it through Tk's C
 * interface. The name is the only state: while it is not empty this object must delete the image,
 * and a move passes that duty on with the name.
 */
#include "tk/photo.hpp"

#include <tcl.h>
#include <tk.h>

#include <utility>

#include "tk/error.hpp"
#include "tk/interp.hpp"
#include "tk/tcl_interp.hpp"

namespace tk {

Photo::Photo(int width, int height, std::span<const std::uint8_t> rgba) {
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        throw TkError("photo: pixel data does not match its size");
    }
    name_ = call({"image", "create", "photo", "-width", std::to_string(width), "-height",
                  std::to_string(height)});
    try {
        put(width, height, rgba);
    } catch (...) {
        // The constructor does not finish, so no destructor deletes the image.
        call({"image", "delete", std::exchange(name_, {})});
        throw;
    }
}

void Photo::put(int width, int height, std::span<const std::uint8_t> rgba) {
    Tcl_Interp* const raw = detail::tcl_interp();
    Tk_PhotoHandle handle = Tk_FindPhoto(raw, name_.c_str());
    if (!handle)
        throw TkError("photo: image " + name_ + " is gone");
    Tk_PhotoImageBlock block{};
    // The block's pointer is not const, but Tk_PhotoPutBlock only reads the pixels.
    block.pixelPtr = const_cast<unsigned char*>(rgba.data());
    block.width = width;
    block.height = height;
    block.pitch = width * 4;
    block.pixelSize = 4;
    block.offset[0] = 0;
    block.offset[1] = 1;
    block.offset[2] = 2;
    block.offset[3] = 3;
    // The SET rule replaces the stored pixels, alpha included, instead of blending over them.
    if (Tk_PhotoPutBlock(raw, handle, &block, 0, 0, width, height, TK_PHOTO_COMPOSITE_SET) !=
        TCL_OK) {
        throw TkError(Tcl_GetStringResult(raw));
    }
}

Photo::~Photo() {
    // A moved-from photo has no name and nothing to delete.
    if (name_.empty())
        return;
    try {
        interp().call({"image", "delete", name_});
    } catch (const std::exception&) {
        // The interpreter is gone; so is the image.
    }
}

Photo::Photo(Photo&& other) noexcept : name_(std::exchange(other.name_, {})) {}

// The swap leaves the old image to `other`, whose destructor deletes it.
Photo& Photo::operator=(Photo&& other) noexcept {
    std::swap(name_, other.name_);
    return *this;
}

}  // namespace tk
