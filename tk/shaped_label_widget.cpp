// The shaped label itself (see tk/shaped_label.hpp), built as a module of
// its own: Pango, HarfBuzz, FriBidi and their libraries are mapped only
// when the first such label is made, not at every start of the reader.
#include "tk/shaped_label_module.hpp"

#include <X11/Xft/Xft.h>
#include <pango/pangoxft.h>
#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "tk/error.hpp"
#include "tk/obj.hpp"
#include "tk/tcl_text.hpp"
#include "tk/text_extent.hpp"

namespace tk {
namespace {

// GObject references, released by g_object_unref.
struct GObjectUnref {
    void operator()(void* p) const { g_object_unref(p); }
};
using LayoutRef = std::unique_ptr<PangoLayout, GObjectUnref>;

struct FontDescFree {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using FontDescRef = std::unique_ptr<PangoFontDescription, FontDescFree>;

struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};

// Tk's font `font` as Xft resolves it on `tkwin`'s screen: the attributes
// come from Tk's own resolution ("font actual"); XftFontMatch then applies
// the same resolution and scale settings that Tk's Xft font went through,
// which gives the pixel size Tk draws with.
FontDescRef resolve_font(Tcl_Interp* interp, Tk_Window tkwin, const char* font) {
    detail::ObjRef words[] = {detail::ObjRef("font"), detail::ObjRef("actual"),
                              detail::ObjRef(std::string_view(font))};
    Tcl_Obj* objv[] = {words[0].get(), words[1].get(), words[2].get()};
    if (Tcl_EvalObjv(interp, 3, objv, TCL_EVAL_GLOBAL) != TCL_OK)
        throw TkError(Tcl_GetStringResult(interp));
    detail::ObjRef actual(Tcl_GetObjResult(interp));
    Tcl_ResetResult(interp);
    const auto field = [&](const char* key) {
        detail::ObjRef name(std::string_view{key});
        Tcl_Obj* value = nullptr;
        if (Tcl_DictObjGet(interp, actual.get(), name.get(), &value) != TCL_OK || !value)
            throw TkError(std::string("font actual gave no ") + key);
        return detail::utf8_of(value);
    };
    const std::string family = field("-family");
    const double size = std::stod(field("-size"));
    const bool bold = field("-weight") == "bold";
    const bool italic = field("-slant") == "italic";

    std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Tk gives sizes in points; a negative size is in pixels.
    if (size > 0)
        FcPatternAddDouble(pattern.get(), FC_SIZE, size);
    else if (size < 0)
        FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, -size);
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_MEDIUM);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, PatternFree> match(
        XftFontMatch(Tk_Display(tkwin), Tk_ScreenNumber(tkwin), pattern.get(), &result));
    double pixels = 0;
    if (!match || FcPatternGetDouble(match.get(), FC_PIXEL_SIZE, 0, &pixels) != FcResultMatch)
        pixels = size < 0 ? -size : 12.0 * 96 / 72;

    FontDescRef desc(pango_font_description_new());
    pango_font_description_set_family(desc.get(), family.c_str());
    pango_font_description_set_absolute_size(desc.get(), pixels * PANGO_SCALE);
    pango_font_description_set_weight(desc.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc.get(), italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return desc;
}

// What every shaped label of the process shares: the Pango context of the
// display and the fonts resolved so far, by Tk's name of the font.
struct Shared {
    Display* display = nullptr;
    std::unique_ptr<PangoContext, GObjectUnref> context;
    std::map<std::string, FontDescRef, std::less<>> fonts;

    PangoContext* context_for(Tk_Window tkwin) {
        if (!context || display != Tk_Display(tkwin)) {
            display = Tk_Display(tkwin);
            fonts.clear();
            context.reset(pango_font_map_create_context(
                pango_xft_get_font_map(display, Tk_ScreenNumber(tkwin))));
        }
        return context.get();
    }

    const PangoFontDescription* font(Tcl_Interp* interp, Tk_Window tkwin, Tk_Font tk_font) {
        context_for(tkwin);
        const char* name = Tk_NameOfFont(tk_font);
        auto it = fonts.find(std::string_view(name));
        if (it == fonts.end())
            it = fonts.emplace(name, resolve_font(interp, tkwin, name)).first;
        return it->second.get();
    }
};

Shared& shared() {
    static Shared instance;
    return instance;
}

// The widget record. Tk's option machinery writes the option fields at
// their offsets, so it is a plain struct.
struct ShapedLabel {
    Tk_Window tkwin;
    Display* display;
    Tcl_Interp* interp;
    Tcl_Command command;
    Tk_OptionTable options;

    Tcl_Obj* text;
    Tk_Font font;
    XColor* foreground;
    Tk_3DBorder background;
    int border_width;
    int relief;
    int padx;
    int pady;
    int wrap_length;
    Tk_Justify justify;
    Tk_Anchor anchor;
    Tk_Cursor cursor;

    PangoLayout* layout;
    int text_width;
    int text_height;
    bool redraw_pending;
};

// Options whose change alters the laid-out text; the others (border,
// padding, colours) leave the text as measured.
constexpr int RELAYOUT = 1;

// The defaults of Tk's own label on X11.
const Tk_OptionSpec OPTION_SPECS[] = {
    {TK_OPTION_ANCHOR, "-anchor", "anchor", "Anchor", "center", -1, offsetof(ShapedLabel, anchor),
     0, nullptr, 0},
    {TK_OPTION_BORDER, "-background", "background", "Background", "#d9d9d9", -1,
     offsetof(ShapedLabel, background), 0, const_cast<char*>("white"), 0},
    {TK_OPTION_SYNONYM, "-bd", nullptr, nullptr, nullptr, 0, -1, 0,
     const_cast<char*>("-borderwidth"), 0},
    {TK_OPTION_SYNONYM, "-bg", nullptr, nullptr, nullptr, 0, -1, 0,
     const_cast<char*>("-background"), 0},
    {TK_OPTION_PIXELS, "-borderwidth", "borderWidth", "BorderWidth", "1", -1,
     offsetof(ShapedLabel, border_width), 0, nullptr, 0},
    {TK_OPTION_CURSOR, "-cursor", "cursor", "Cursor", "", -1, offsetof(ShapedLabel, cursor),
     TK_OPTION_NULL_OK, nullptr, 0},
    {TK_OPTION_SYNONYM, "-fg", nullptr, nullptr, nullptr, 0, -1, 0,
     const_cast<char*>("-foreground"), 0},
    {TK_OPTION_FONT, "-font", "font", "Font", "TkDefaultFont", -1, offsetof(ShapedLabel, font), 0,
     nullptr, RELAYOUT},
    {TK_OPTION_COLOR, "-foreground", "foreground", "Foreground", "#000000", -1,
     offsetof(ShapedLabel, foreground), 0, const_cast<char*>("black"), 0},
    {TK_OPTION_JUSTIFY, "-justify", "justify", "Justify", "center", -1,
     offsetof(ShapedLabel, justify), 0, nullptr, 0},
    {TK_OPTION_PIXELS, "-padx", "padX", "Pad", "1", -1, offsetof(ShapedLabel, padx), 0, nullptr, 0},
    {TK_OPTION_PIXELS, "-pady", "padY", "Pad", "1", -1, offsetof(ShapedLabel, pady), 0, nullptr, 0},
    {TK_OPTION_RELIEF, "-relief", "relief", "Relief", "flat", -1, offsetof(ShapedLabel, relief), 0,
     nullptr, 0},
    {TK_OPTION_STRING, "-text", "text", "Text", "", offsetof(ShapedLabel, text), -1, 0, nullptr,
     RELAYOUT},
    {TK_OPTION_PIXELS, "-wraplength", "wrapLength", "WrapLength", "0", -1,
     offsetof(ShapedLabel, wrap_length), 0, nullptr, RELAYOUT},
    {TK_OPTION_END, nullptr, nullptr, nullptr, nullptr, 0, -1, 0, nullptr, 0},
};

// The label's text as Pango takes it: valid UTF-8 without NUL.
std::string pango_text(Tcl_Obj* text) {
    std::string utf8 = text ? detail::utf8_of(text) : std::string();
    std::erase(utf8, '\0');
    if (g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr))
        return utf8;
    char* valid = g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

// Lines break at the wrap width, between words where they can.
void set_wrap(PangoLayout* layout, int wrap_length) {
    if (wrap_length > 0) {
        pango_layout_set_width(layout, wrap_length * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
}

// The text laid out in one line per paragraph; set_wrap breaks it.
LayoutRef make_layout(ShapedLabel* self) {
    Shared& s = shared();
    LayoutRef layout(pango_layout_new(s.context_for(self->tkwin)));
    pango_layout_set_font_description(layout.get(), s.font(self->interp, self->tkwin, self->font));
    const std::string text = pango_text(self->text);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    return layout;
}

// A laid-out text costs some kilobytes: only the labels drawn last keep
// theirs, enough for a screenful, so a long column costs no more than its
// texts.
constexpr std::size_t LAYOUTS_KEPT = 64;
std::deque<ShapedLabel*>& layout_holders() {
    static std::deque<ShapedLabel*> holders;
    return holders;
}

void drop_layout(ShapedLabel* self) {
    if (!self->layout)
        return;
    std::erase(layout_holders(), self);
    g_object_unref(self->layout);
    self->layout = nullptr;
}

PangoLayout* held_layout(ShapedLabel* self) {
    if (self->layout)
        return self->layout;
    auto& holders = layout_holders();
    if (holders.size() == LAYOUTS_KEPT)
        drop_layout(holders.front());
    LayoutRef layout = make_layout(self);
    set_wrap(layout.get(), self->wrap_length);
    self->layout = layout.release();
    holders.push_back(self);
    return self->layout;
}

// The size of the text: its widest line and the height of all lines. The
// lines are drawn by Pango's breaker, but measured from one shaping pass
// where that gives the same lines: the column measures every label it
// makes, and draws only those in view.
detail::TextExtent text_extent(ShapedLabel* self) {
    const LayoutRef layout = make_layout(self);
    if (self->wrap_length > 0) {
        if (auto extent = detail::wrapped_extent(layout.get(), self->wrap_length * PANGO_SCALE))
            return *extent;
        set_wrap(layout.get(), self->wrap_length);
    }
    detail::TextExtent extent;
    for (GSList* l = pango_layout_get_lines_readonly(layout.get()); l; l = l->next) {
        PangoRectangle logical;
        pango_layout_line_get_extents(static_cast<PangoLayoutLine*>(l->data), nullptr, &logical);
        extent.width = std::max(extent.width, logical.width);
    }
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    extent.height = logical.height;
    return extent;
}

void measure(ShapedLabel* self) {
    drop_layout(self);
    const detail::TextExtent extent = text_extent(self);
    int widest = extent.width;
    // A space at a break may hang past the wrap width; Tk's lines stay within it.
    if (self->wrap_length > 0)
        widest = std::min(widest, self->wrap_length * PANGO_SCALE);
    self->text_width = PANGO_PIXELS_CEIL(widest);
    self->text_height = PANGO_PIXELS_CEIL(extent.height);
}

void display(ClientData data);

void schedule_redraw(ShapedLabel* self) {
    if (self->tkwin && Tk_IsMapped(self->tkwin) && !self->redraw_pending) {
        self->redraw_pending = true;
        Tcl_DoWhenIdle(display, self);
    }
}

// After the options changed: size request, background, cursor, redraw.
// Shaping is the costly part, so the text is measured again only when
// `relayout` says it may have changed.
void apply_options(ShapedLabel* self, bool relayout) {
    Tk_SetBackgroundFromBorder(self->tkwin, self->background);
    if (self->cursor)
        Tk_DefineCursor(self->tkwin, self->cursor);
    else
        Tk_UndefineCursor(self->tkwin);
    if (relayout)
        measure(self);
    const int inset_x = self->border_width + self->padx;
    const int inset_y = self->border_width + self->pady;
    Tk_GeometryRequest(self->tkwin, self->text_width + 2 * inset_x,
                       self->text_height + 2 * inset_y);
    Tk_SetInternalBorder(self->tkwin, self->border_width);
    schedule_redraw(self);
}

enum class Side { Start, Middle, End };

Side horizontal(Tk_Anchor anchor) {
    switch (anchor) {
        case TK_ANCHOR_NW:
        case TK_ANCHOR_W:
        case TK_ANCHOR_SW:
            return Side::Start;
        case TK_ANCHOR_NE:
        case TK_ANCHOR_E:
        case TK_ANCHOR_SE:
            return Side::End;
        default:
            return Side::Middle;
    }
}

Side vertical(Tk_Anchor anchor) {
    switch (anchor) {
        case TK_ANCHOR_NW:
        case TK_ANCHOR_N:
        case TK_ANCHOR_NE:
            return Side::Start;
        case TK_ANCHOR_SW:
        case TK_ANCHOR_S:
        case TK_ANCHOR_SE:
            return Side::End;
        default:
            return Side::Middle;
    }
}

Side justified(Tk_Justify justify) {
    return justify == TK_JUSTIFY_LEFT    ? Side::Start
           : justify == TK_JUSTIFY_RIGHT ? Side::End
                                         : Side::Middle;
}

Side mirrored(Side side) {
    return side == Side::Start ? Side::End : side == Side::End ? Side::Start : Side::Middle;
}

// Where a run of `size` starts in `room` beginning at `origin`.
int place(Side side, int origin, int room, int size) {
    return side == Side::Start ? origin
           : side == Side::End ? origin + room - size
                               : origin + (room - size) / 2;
}

// Draws the label as Tk's label does (anchor for the block of lines,
// justify for each line in it), with one difference: a right-to-left line
// is placed as in a mirror, so with anchor w and justify left a
// right-to-left paragraph stands against the label's right edge.
void display(ClientData data) {
    auto* self = static_cast<ShapedLabel*>(data);
    self->redraw_pending = false;
    Tk_Window tkwin = self->tkwin;
    if (!tkwin || !Tk_IsMapped(tkwin))
        return;
    const int width = Tk_Width(tkwin);
    const int height = Tk_Height(tkwin);
    if (width <= 0 || height <= 0)
        return;
    Display* dpy = self->display;
    // Drawn off screen first, as Tk's label is, so a redraw never flashes.
    Pixmap pixmap = Tk_GetPixmap(dpy, Tk_WindowId(tkwin), width, height, Tk_Depth(tkwin));
    Tk_Fill3DRectangle(tkwin, pixmap, self->background, 0, 0, width, height, self->border_width,
                       self->relief);

    XftDraw* draw = XftDrawCreate(dpy, pixmap, Tk_Visual(tkwin), Tk_Colormap(tkwin));
    const XRenderColor render_color{self->foreground->red, self->foreground->green,
                                    self->foreground->blue, 0xFFFF};
    XftColor color;
    XftColorAllocValue(dpy, Tk_Visual(tkwin), Tk_Colormap(tkwin), &render_color, &color);

    const int inner_x = (self->border_width + self->padx) * PANGO_SCALE;
    const int inner_y = self->border_width + self->pady;
    const int room_x = width * PANGO_SCALE - 2 * inner_x;
    const int room_y = height - 2 * inner_y;
    const int block_width = self->text_width * PANGO_SCALE;
    const int top = place(vertical(self->anchor), inner_y, room_y, self->text_height);

    PangoLayoutIter* iter = pango_layout_get_iter(held_layout(self));
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
        PangoRectangle logical;
        pango_layout_line_get_extents(line, nullptr, &logical);
        const bool rtl = line->resolved_dir == PANGO_DIRECTION_RTL;
        Side block_side = horizontal(self->anchor);
        Side line_side = justified(self->justify);
        if (rtl) {
            block_side = mirrored(block_side);
            line_side = mirrored(line_side);
        }
        const int block_x = place(block_side, inner_x, room_x, block_width);
        const int x = place(line_side, block_x, block_width, logical.width) - logical.x;
        const int baseline = top * PANGO_SCALE + pango_layout_iter_get_baseline(iter);
        pango_xft_render_layout_line(draw, &color, line, x, baseline);
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);

    XftColorFree(dpy, Tk_Visual(tkwin), Tk_Colormap(tkwin), &color);
    XftDrawDestroy(draw);
    XCopyArea(dpy, pixmap, Tk_WindowId(tkwin),
              Tk_3DBorderGC(tkwin, self->background, TK_3D_FLAT_GC), 0, 0,
              static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0);
    Tk_FreePixmap(dpy, pixmap);
}

void free_record(char* data) {
    delete reinterpret_cast<ShapedLabel*>(data);
}

void on_event(ClientData data, XEvent* event) {
    auto* self = static_cast<ShapedLabel*>(data);
    if (event->type == Expose && event->xexpose.count == 0) {
        schedule_redraw(self);
    } else if (event->type == ConfigureNotify) {
        schedule_redraw(self);
    } else if (event->type == DestroyNotify) {
        if (!self->tkwin)
            return;
        if (self->redraw_pending)
            Tcl_CancelIdleCall(display, self);
        self->redraw_pending = false;
        drop_layout(self);
        Tk_FreeConfigOptions(reinterpret_cast<char*>(self), self->options, self->tkwin);
        self->tkwin = nullptr;
        Tcl_DeleteCommandFromToken(self->interp, self->command);
        Tcl_EventuallyFree(self, free_record);
    }
}

// The widget's command was deleted (e.g. renamed away): the window goes too.
void on_command_deleted(ClientData data) {
    auto* self = static_cast<ShapedLabel*>(data);
    if (self->tkwin)
        Tk_DestroyWindow(self->tkwin);
}

// A named font the label uses was changed: resolve it anew.
void world_changed(ClientData data) {
    auto* self = static_cast<ShapedLabel*>(data);
    shared().fonts.clear();
    apply_options(self, true);
}

const Tk_ClassProcs CLASS_PROCS = {sizeof(Tk_ClassProcs), world_changed, nullptr, nullptr};

int configure(Tcl_Interp* interp, ShapedLabel* self, int objc, Tcl_Obj* const objv[],
              bool created = false) {
    Tk_SavedOptions saved;
    int changed = 0;
    if (Tk_SetOptions(interp, reinterpret_cast<char*>(self), self->options, objc, objv, self->tkwin,
                      &saved, &changed) != TCL_OK)
        return TCL_ERROR;
    const bool relayout = created || (changed & RELAYOUT) != 0;
    try {
        apply_options(self, relayout);
    } catch (const std::exception& e) {
        Tk_RestoreSavedOptions(&saved);
        apply_options(self, relayout);
        Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
        return TCL_ERROR;
    }
    Tk_FreeSavedOptions(&saved);
    return TCL_OK;
}

int widget_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* self = static_cast<ShapedLabel*>(data);
    static const char* const SUBCOMMANDS[] = {"cget", "configure", nullptr};
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "option ?arg ...?");
        return TCL_ERROR;
    }
    int index = 0;
    if (Tcl_GetIndexFromObj(interp, objv[1], SUBCOMMANDS, "option", 0, &index) != TCL_OK)
        return TCL_ERROR;
    Tcl_Preserve(self);
    int status = TCL_OK;
    if (index == 0) {
        if (objc != 3) {
            Tcl_WrongNumArgs(interp, 2, objv, "option");
            status = TCL_ERROR;
        } else {
            Tcl_Obj* value = Tk_GetOptionValue(interp, reinterpret_cast<char*>(self), self->options,
                                               objv[2], self->tkwin);
            if (value)
                Tcl_SetObjResult(interp, value);
            else
                status = TCL_ERROR;
        }
    } else if (objc <= 3) {
        Tcl_Obj* info = Tk_GetOptionInfo(interp, reinterpret_cast<char*>(self), self->options,
                                         objc == 3 ? objv[2] : nullptr, self->tkwin);
        if (info)
            Tcl_SetObjResult(interp, info);
        else
            status = TCL_ERROR;
    } else {
        status = configure(interp, self, objc - 2, objv + 2);
    }
    Tcl_Release(self);
    return status;
}

int create_command(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "pathName ?-option value ...?");
        return TCL_ERROR;
    }
    Tk_Window tkwin =
        Tk_CreateWindowFromPath(interp, Tk_MainWindow(interp), Tcl_GetString(objv[1]), nullptr);
    if (!tkwin)
        return TCL_ERROR;
    // Class Label: the option database and `winfo class` treat it as one.
    Tk_SetClass(tkwin, "Label");
    auto* self = new ShapedLabel{};
    self->tkwin = tkwin;
    self->display = Tk_Display(tkwin);
    self->interp = interp;
    self->options = Tk_CreateOptionTable(interp, OPTION_SPECS);
    self->command =
        Tcl_CreateObjCommand(interp, Tk_PathName(tkwin), widget_command, self, on_command_deleted);
    Tk_SetClassProcs(tkwin, &CLASS_PROCS, self);
    Tk_CreateEventHandler(tkwin, ExposureMask | StructureNotifyMask, on_event, self);
    if (Tk_InitOptions(interp, reinterpret_cast<char*>(self), self->options, tkwin) != TCL_OK ||
        configure(interp, self, objc - 2, objv + 2, true) != TCL_OK) {
        Tk_DestroyWindow(tkwin);
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(Tk_PathName(tkwin), -1));
    return TCL_OK;
}

// Sets the result to the Pango font description of Tk font `font`.
int font_description(Tcl_Interp* interp, const char* font) {
    Tk_Window main = Tk_MainWindow(interp);
    Tk_Font tk_font = Tk_GetFont(interp, main, font);
    if (!tk_font)
        return TCL_ERROR;
    int status = TCL_OK;
    try {
        char* text = pango_font_description_to_string(shared().font(interp, main, tk_font));
        Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
        g_free(text);
    } catch (const std::exception& e) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(e.what(), -1));
        status = TCL_ERROR;
    }
    Tk_FreeFont(tk_font);
    return status;
}

}  // namespace
}  // namespace tk

extern "C" __attribute__((visibility("default"))) const tk::detail::ShapedLabelApi*
nr_shaped_label_module_api() {
    static constexpr tk::detail::ShapedLabelApi api{tk::create_command, tk::font_description};
    return &api;
}
