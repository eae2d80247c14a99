#include "tk/column_layout.hpp"

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "tk/error.hpp"
#include "tk/interp.hpp"
#include "tk/tcl_interp.hpp"

namespace tk {
namespace {

// The range of a window position or size on the X protocol.
constexpr int X_MAX = 32767;
constexpr int X_MIN = -32768;

}  // namespace

struct ColumnLayout::State {
    struct Slot {
        Tk_Window win;  // null once the child left the column
        int pad;
        int height;
        bool mapped;
    };

    Tcl_Interp* interp = nullptr;
    Tk_Window master = nullptr;
    std::vector<Slot> slots;
    // tops[i]: where slot i begins (its padding above included); tops[n]: the end.
    std::vector<std::int64_t> tops{0};
    // What Tk hands back to a child's event handler.
    struct Child {
        State* state;
        Tk_Window win;
    };
    struct Entry {
        std::unique_ptr<Child> child;
        std::size_t slot;
    };
    std::unordered_map<Tk_Window, Entry> index;
    std::int64_t view_top = 0;
    int view_width = 0;
    int view_height = 0;
    // Slots [first, last) may be mapped; all others are not.
    std::size_t first = 0;
    std::size_t last = 0;
    bool idle_pending = false;
    std::function<void()> changed;

    static Tk_GeomMgr manager;

    void schedule() {
        if (idle_pending || !master)
            return;
        idle_pending = true;
        Tcl_DoWhenIdle(run_idle, this);
    }

    static void run_idle(ClientData data) {
        auto* self = static_cast<State*>(data);
        self->idle_pending = false;
        self->relayout();
        try {
            if (self->changed)
                self->changed();
        } catch (const std::exception& e) {
            // No C++ exception may cross Tcl's C frames; one line as for callbacks.
            detail::report(e.what());
        }
    }

    // Drops gone children and takes every child's requested height anew:
    // one pass per batch, however many children asked.
    void relayout() {
        std::vector<Slot> kept;
        kept.reserve(slots.size());
        for (const auto& slot : slots) {
            if (slot.win)
                kept.push_back(slot);
        }
        slots = std::move(kept);
        tops.assign(slots.size() + 1, 0);
        for (std::size_t i = 0; i < slots.size(); ++i) {
            auto& slot = slots[i];
            index.at(slot.win).slot = i;
            // A child cannot be taller than a window can be.
            slot.height = std::clamp(Tk_ReqHeight(slot.win), 0, X_MAX);
            tops[i + 1] = tops[i] + 2 * std::int64_t{slot.pad} + slot.height;
        }
        // Indices moved: judge every slot, not just the last band.
        first = 0;
        last = slots.size();
        show(view_top, view_width, view_height);
    }

    void show(std::int64_t top, int width, int height) {
        view_top = top;
        view_width = width;
        view_height = height;
        const std::size_t n = slots.size();
        // First slot that ends below the band's top; first that starts below its bottom.
        const auto begin = static_cast<std::size_t>(
            std::upper_bound(tops.begin() + 1, tops.end(), top) - (tops.begin() + 1));
        const auto end = static_cast<std::size_t>(
            std::lower_bound(tops.begin(), tops.begin() + static_cast<std::ptrdiff_t>(n),
                             top + height) -
            tops.begin());
        const std::size_t new_first = width > 0 && height > 0 ? std::min(begin, end) : 0;
        const std::size_t new_last = width > 0 && height > 0 ? end : 0;

        for (std::size_t i = first; i < std::min(last, n); ++i) {
            if ((i < new_first || i >= new_last) && slots[i].mapped) {
                Tk_UnmapWindow(slots[i].win);
                slots[i].mapped = false;
            }
        }
        for (std::size_t i = new_first; i < new_last; ++i) {
            auto& slot = slots[i];
            if (!slot.win)
                continue;
            if (slot.height <= 0) {
                if (slot.mapped)
                    Tk_UnmapWindow(slot.win);
                slot.mapped = false;
                continue;
            }
            const auto y =
                static_cast<int>(std::clamp<std::int64_t>(tops[i] + slot.pad - top, X_MIN, X_MAX));
            if (Tk_X(slot.win) != 0 || Tk_Y(slot.win) != y || Tk_Width(slot.win) != width ||
                Tk_Height(slot.win) != slot.height) {
                Tk_MoveResizeWindow(slot.win, 0, y, width, slot.height);
            }
            if (!slot.mapped)
                Tk_MapWindow(slot.win);
            slot.mapped = true;
        }
        first = new_first;
        last = new_last;
    }

    void forget(Tk_Window win) {
        auto it = index.find(win);
        if (it == index.end())
            return;
        slots[it->second.slot].win = nullptr;
        slots[it->second.slot].mapped = false;
        Tk_DeleteEventHandler(win, StructureNotifyMask, on_child_event, it->second.child.get());
        index.erase(it);
        schedule();
    }

    static void on_request(ClientData data, Tk_Window) { static_cast<State*>(data)->schedule(); }

    // Another geometry manager took the child.
    static void on_lost(ClientData data, Tk_Window win) {
        static_cast<State*>(data)->forget(win);
        Tk_UnmapWindow(win);
    }

    static void on_child_event(ClientData data, XEvent* event) {
        if (event->type != DestroyNotify)
            return;
        auto* child = static_cast<Child*>(data);
        // Also reported for the child's own children: only its own end counts.
        if (event->xdestroywindow.window != Tk_WindowId(child->win))
            return;
        child->state->forget(child->win);
    }

    static void on_master_event(ClientData data, XEvent* event) {
        if (event->type != DestroyNotify)
            return;
        auto* self = static_cast<State*>(data);
        if (!self->master || event->xdestroywindow.window != Tk_WindowId(self->master))
            return;
        if (self->idle_pending)
            Tcl_CancelIdleCall(run_idle, self);
        self->idle_pending = false;
        self->master = nullptr;
    }
};

Tk_GeomMgr ColumnLayout::State::manager = {"column", ColumnLayout::State::on_request,
                                           ColumnLayout::State::on_lost};

ColumnLayout::ColumnLayout(const Widget& master) : state_(std::make_unique<State>()) {
    Tcl_Interp* raw = detail::tcl_interp();
    Tk_Window win = Tk_NameToWindow(raw, master.path().c_str(), Tk_MainWindow(raw));
    if (!win)
        throw TkError(Tcl_GetStringResult(raw));
    state_->interp = raw;
    state_->master = win;
    Tk_CreateEventHandler(win, StructureNotifyMask, State::on_master_event, state_.get());
}

ColumnLayout::~ColumnLayout() {
    auto& s = *state_;
    if (s.idle_pending)
        Tcl_CancelIdleCall(State::run_idle, state_.get());
    for (auto& [win, entry] : s.index) {
        Tk_DeleteEventHandler(win, StructureNotifyMask, State::on_child_event, entry.child.get());
        Tk_ManageGeometry(win, nullptr, nullptr);
    }
    if (s.master)
        Tk_DeleteEventHandler(s.master, StructureNotifyMask, State::on_master_event, state_.get());
}

void ColumnLayout::append(const Widget& child, int pad) {
    auto& s = *state_;
    if (!s.master)
        throw TkError("column master is gone");
    Tk_Window win = Tk_NameToWindow(s.interp, child.path().c_str(), s.master);
    if (!win)
        throw TkError(Tcl_GetStringResult(s.interp));
    if (Tk_Parent(win) != s.master)
        throw TkError(child.path() + " is not a child of the column");
    if (s.index.contains(win))
        return;
    // Before taking it: a child that another manager held is unmapped by that
    // manager's hand-over, which must not find it in our index yet.
    Tk_ManageGeometry(win, &State::manager, state_.get());
    // Made now, while it is the last child: Tk makes a window exist (also to
    // destroy it) by searching the later siblings for its stacking place,
    // which would cost a pass over the whole column per card.
    Tk_MakeWindowExist(win);
    auto handle = std::make_unique<State::Child>(State::Child{state_.get(), win});
    Tk_CreateEventHandler(win, StructureNotifyMask, State::on_child_event, handle.get());
    s.index.emplace(win, State::Entry{std::move(handle), s.slots.size()});
    s.slots.push_back({win, std::max(pad, 0), 0, false});
    s.tops.push_back(s.tops.back() + 2 * std::int64_t{std::max(pad, 0)});
    // The child's requested height is known once its own layout has run.
    s.schedule();
}

void ColumnLayout::set_view(std::int64_t top, int width, int height) {
    state_->show(top, width, height);
}

std::optional<ColumnLayout::Extent> ColumnLayout::extent(const Widget& child) const {
    auto& s = *state_;
    if (!s.master)
        return std::nullopt;
    Tk_Window win = Tk_NameToWindow(s.interp, child.path().c_str(), s.master);
    if (!win) {
        Tcl_ResetResult(s.interp);
        return std::nullopt;
    }
    if (s.idle_pending) {
        Tcl_CancelIdleCall(State::run_idle, state_.get());
        State::run_idle(state_.get());
    }
    const auto it = s.index.find(win);
    if (it == s.index.end())
        return std::nullopt;
    const auto i = it->second.slot;
    return Extent{s.tops[i] + s.slots[i].pad, s.slots[i].height};
}

std::int64_t ColumnLayout::height() const {
    return state_->tops.back();
}

std::size_t ColumnLayout::size() const {
    return state_->index.size();
}

void ColumnLayout::on_change(std::function<void()> fn) {
    state_->changed = std::move(fn);
}

}  // namespace tk
