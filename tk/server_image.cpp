/*
 * Keeps an image's pixels in an X pixmap, so that drawing is a copy within the X server. The
 * constructor registers an image type, creates an image of it by a Tcl command, finds the model
 * that create_model made and has upload fill it; Tk then draws and deletes through the type's
 * other functions. Where the main window's visual is not TrueColor, a Photo holds the pixels
 * instead. The image and its Tcl command share one Model, and deleting either deletes the other.
 */
#include "tk/server_image.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <tcl.h>
#include <tk.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <utility>

#include "tk/error.hpp"
#include "tk/interp.hpp"
#include "tk/tcl_interp.hpp"

namespace tk {
namespace {

// One colour channel of a true-colour pixel value.
struct Channel {
    unsigned long mask = 0;
    int shift = 0;
    unsigned long max = 0;

    // The lowest set bit gives the shift and the shifted mask the highest value: 0x07e0 gives
    // shift 5 and max 63. `shift` must stay declared before `max`, whose initialiser reads it. A
    // zero mask leaves max 0, which encode and decode test before dividing or shifting.
    explicit Channel(unsigned long m = 0)
        : mask(m), shift(m ? std::countr_zero(m) : 0), max(m >> shift) {}
    // Scales 0..255 to 0..max, rounding to nearest: with max 31, 128 gives (3968 + 127) / 255 =
    // 16.
    unsigned long encode(std::uint8_t value) const {
        return max ? ((value * max + 127) / 255) << shift : 0;
    }
    // Scales back with rounding: 16 of 31 gives (4080 + 15) / 31 = 132, so a byte encoded as 128
    // does not read back exactly.
    unsigned decode(unsigned long pixel) const {
        return max ? static_cast<unsigned>((((pixel & mask) >> shift) * 255 + max / 2) / max) : 0;
    }
};

// The image model: a pixmap on the main window's screen and what it takes to
// draw from it and read it back.
struct Model {
    Tk_ImageMaster token = nullptr;
    Tcl_Interp* interp = nullptr;
    // Null once either way of deletion has begun, which stops the two from calling each other
    // again.
    Tcl_Command command = nullptr;
    Display* display = nullptr;
    int screen = 0;
    int depth = 0;
    Channel red, green, blue;
    Pixmap pixmap = None;
    GC gc = nullptr;
    int width = 0;
    int height = 0;
};

int error(Tcl_Interp* interp, const std::string& message) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message.c_str(), -1));
    return TCL_ERROR;
}

// `NAME get X Y`, as a photo image answers it: "R G B".
int image_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    const Model& model = *static_cast<Model*>(data);
    int x = 0;
    int y = 0;
    if (objc != 4 || std::string(Tcl_GetString(objv[1])) != "get")
        return error(interp, std::string("wrong # args or option: should be \"") +
                                 Tcl_GetString(objv[0]) + " get x y\"");
    if (Tcl_GetIntFromObj(interp, objv[2], &x) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[3], &y) != TCL_OK)
        return TCL_ERROR;
    // Checked before the request, since XGetImage outside the pixmap raises an X protocol error.
    if (x < 0 || y < 0 || x >= model.width || y >= model.height || model.pixmap == None)
        return error(interp,
                     std::string(Tcl_GetString(objv[0])) + " get: coordinates out of range");
    XImage* image = XGetImage(model.display, model.pixmap, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return error(interp, std::string(Tcl_GetString(objv[0])) + " get: cannot read the pixel");
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    const std::string rgb = std::to_string(model.red.decode(pixel)) + ' ' +
                            std::to_string(model.green.decode(pixel)) + ' ' +
                            std::to_string(model.blue.decode(pixel));
    Tcl_SetObjResult(interp, Tcl_NewStringObj(rgb.c_str(), -1));
    return TCL_OK;
}

// The command went away first (renamed to nothing, or the interpreter ends):
// so does the image, as with a photo image.
void command_deleted(ClientData data) {
    Model* model = static_cast<Model*>(data);
    if (!model->command)
        return;  // deleted by delete_model
    // Cleared first: Tk_DeleteImage leads to delete_model, which would otherwise delete this
    // command a second time.
    model->command = nullptr;
    Tk_DeleteImage(model->interp, Tk_NameOfImage(model->token));
}

int create_model(Tcl_Interp* interp, CONST86 char* name, int objc, Tcl_Obj* const[],
                 CONST86 Tk_ImageType*, Tk_ImageMaster token, ClientData* data) {
    if (objc != 0)
        return error(interp, "server images take no options");
    Model* model = new Model;
    model->token = token;
    model->interp = interp;
    // The command and the image both point to this model; only delete_model frees it.
    model->command = Tcl_CreateObjCommand(interp, name, image_command, model, command_deleted);
    *data = model;
    return TCL_OK;
}

// Windows on the model's screen and of its depth draw from its pixmap; any
// other window shows nothing.
ClientData get_instance(Tk_Window window, ClientData data) {
    // XCopyArea needs a source and target of the same screen and depth. The instance is the model
    // itself or null, which display_instance takes as nothing to draw.
    const Model* model = static_cast<Model*>(data);
    const bool usable = Tk_Display(window) == model->display &&
                        Tk_ScreenNumber(window) == model->screen &&
                        Tk_Depth(window) == model->depth;
    return usable ? data : nullptr;
}

void display_instance(ClientData instance, Display* display, Drawable drawable, int image_x,
                      int image_y, int width, int height, int drawable_x, int drawable_y) {
    const Model* model = static_cast<Model*>(instance);
    if (!model || model->pixmap == None)
        return;
    XCopyArea(display, model->pixmap, drawable, model->gc, image_x, image_y,
              static_cast<unsigned>(width), static_cast<unsigned>(height), drawable_x, drawable_y);
}

// Instances own nothing: each is the shared model or null.
void free_instance(ClientData, Display*) {}

void delete_model(ClientData data) {
    Model* model = static_cast<Model*>(data);
    // Emptied before the command is deleted, so that command_deleted sees null and does not delete
    // the image again.
    if (Tcl_Command command = std::exchange(model->command, nullptr))
        Tcl_DeleteCommandFromToken(model->interp, command);
    if (model->gc)
        XFreeGC(model->display, model->gc);
    if (model->pixmap != None)
        XFreePixmap(model->display, model->pixmap);
    delete model;
}

// Tk copies it when it is registered.
const Tk_ImageType server_image_type{"serverimage",    create_model,  get_instance,
                                     display_instance, free_instance, delete_model,
                                     nullptr,          nullptr,       nullptr};

// Image types are known per thread; only the UI thread makes images.
void register_type() {
    thread_local bool registered = false;
    if (!std::exchange(registered, true))
        Tk_CreateImageType(&server_image_type);
}

// Converts the pixels for the main window's visual and sends them to a
// pixmap on its screen.
void upload(Model& model, Tk_Window main, int width, int height,
            std::span<const std::uint8_t> rgba) {
    Visual* visual = Tk_Visual(main);
    model.display = Tk_Display(main);
    model.screen = Tk_ScreenNumber(main);
    model.depth = Tk_Depth(main);
    model.red = Channel(visual->red_mask);
    model.green = Channel(visual->green_mask);
    model.blue = Channel(visual->blue_mask);
    model.width = width;
    model.height = height;

    // Made without data so that Xlib works out bytes_per_line with 32-bit row padding; the buffer
    // is sized from that.
    XImage* image =
        XCreateImage(model.display, visual, static_cast<unsigned>(model.depth), ZPixmap, 0, nullptr,
                     static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (!image)
        throw TkError("image: cannot make an X image of " + std::to_string(width) + " x " +
                      std::to_string(height));
    // XDestroyImage frees the data with free().
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) *
                                                 static_cast<std::size_t>(height)));
    if (!image->data) {
        XDestroyImage(image);
        throw TkError("image: out of memory");
    }
    // The source has four bytes a pixel and no row padding. The fourth, alpha, is not used: the
    // pixmap is opaque.
    const std::uint8_t* p = rgba.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 4)
            XPutPixel(image, x, y,
                      model.red.encode(p[0]) | model.green.encode(p[1]) | model.blue.encode(p[2]));
    }
    // From here the model owns the pixmap, and next the GC; delete_model frees both, also when a
    // later step fails.
    model.pixmap = XCreatePixmap(model.display, RootWindow(model.display, model.screen),
                                 static_cast<unsigned>(width), static_cast<unsigned>(height),
                                 static_cast<unsigned>(model.depth));
    XGCValues values{};
    // Otherwise each XCopyArea with this GC would make the server send GraphicsExpose or NoExpose
    // events.
    values.graphics_exposures = False;
    model.gc = XCreateGC(model.display, model.pixmap, GCGraphicsExposures, &values);
    XPutImage(model.display, model.pixmap, model.gc, image, 0, 0, 0, 0,
              static_cast<unsigned>(width), static_cast<unsigned>(height));
    XDestroyImage(image);
    // Gives Tk the image's size and marks all of it changed, so that widgets showing it lay out
    // and redraw.
    Tk_ImageChanged(model.token, 0, 0, width, height, width, height);
}

}  // namespace

ServerImage::ServerImage(int width, int height, std::span<const std::uint8_t> rgba) {
    // The sign is tested before the casts, where a negative size would wrap to a huge one. A 2 x 3
    // image needs 24 bytes.
    if (width <= 0 || height <= 0 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        throw TkError("image: pixel data does not match its size");
    }
    Tcl_Interp* const raw = detail::tcl_interp();
    Tk_Window main = Tk_MainWindow(raw);
    // Channel masks suffice to compute pixel values only for TrueColor; for other visuals Tk's
    // photo code handles the colours.
    if (!main || Tk_Visual(main)->c_class != TrueColor) {
        photo_.emplace(width, height, rgba);
        name_ = photo_->name();
        return;
    }
    register_type();
    // No name is given, so Tk picks one and returns it; create_model runs during this call.
    name_ = call({"image", "create", server_image_type.name});
    try {
        CONST86 Tk_ImageType* type = nullptr;
        auto* model = static_cast<Model*>(Tk_GetImageMasterData(raw, name_.c_str(), &type));
        // Tk keeps a copy of the type: compare what it does.
        if (!model || !type || type->createProc != create_model)
            throw TkError("image: " + name_ + " is gone");
        upload(*model, main, width, height, rgba);
    } catch (...) {
        // The constructor does not finish, so no destructor deletes the image.
        call({"image", "delete", std::exchange(name_, {})});
        throw;
    }
}

ServerImage::~ServerImage() {
    // An empty name means moved from; a photo_ deletes its own image.
    if (name_.empty() || photo_)
        return;
    try {
        interp().call({"image", "delete", name_});
    } catch (const std::exception&) {
        // The interpreter is gone; so is the image.
    }
}

ServerImage::ServerImage(ServerImage&& other) noexcept
    : name_(std::exchange(other.name_, {})), photo_(std::move(other.photo_)) {}

// Name and photo are swapped together, because the name is the photo's when there is one. The old
// image goes with `other`.
ServerImage& ServerImage::operator=(ServerImage&& other) noexcept {
    std::swap(name_, other.name_);
    std::swap(photo_, other.photo_);
    return *this;
}

}  // namespace tk
