// Internal to tk/: an owning reference to a Tcl_Obj.
#pragma once

#include <tcl.h>

#include <string_view>
#include <utility>

#include "tk/tcl_text.hpp"

namespace tk::detail {

// Holds one counted reference to a Tcl object, or null: construction and copying add a count,
// moving hands it over, destruction gives it back.
class ObjRef {
  public:
    ObjRef() = default;
    explicit ObjRef(Tcl_Obj* obj) : obj_(obj) {
        if (obj_)
            Tcl_IncrRefCount(obj_);
    }
    explicit ObjRef(std::string_view text) : ObjRef(new_string_obj(text)) {}
    ObjRef(const ObjRef& other) : ObjRef(other.obj_) {}
    ObjRef(ObjRef&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
    // Taking the argument by value lets its destructor drop the old reference, also on
    // self-assignment.
    ObjRef& operator=(ObjRef other) noexcept {
        std::swap(obj_, other.obj_);
        return *this;
    }
    ~ObjRef() {
        if (obj_)
            Tcl_DecrRefCount(obj_);
    }

    Tcl_Obj* get() const { return obj_; }

  private:
    Tcl_Obj* obj_ = nullptr;
};

}  // namespace tk::detail
