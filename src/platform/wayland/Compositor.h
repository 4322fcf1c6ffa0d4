// What a compositor family adds to the Wayland core: where windows are, whose they are, moving our own.
#pragma once

#include "WindowList.h"
#include "platform/MonitorArea.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace inkvane::wayland {

// One adapter per family (sway's IPC, KWin's scripts, GNOME's extension). The
// core knows windows by its window list; the adapter finds the same window in
// its own interface. Every call may find the window gone and then fails cleanly.
class Compositor {
public:
    virtual ~Compositor() = default;

    // The window's outer rectangle, frame included, in logical pixels; empty
    // when the window is gone or not shown.
    virtual std::optional<QRectF> frame(const Toplevel &window) = 0;
    // The process that made the window; 0 when unknown.
    virtual pid_t pid(const Toplevel &window) = 0;
    // True for an X11 window that XWayland serves.
    virtual bool isXWayland(const Toplevel &window) = 0;
    // The X window id of such a window; 0 when unknown or not an X11 window.
    virtual std::uint32_t xwaylandWindow(const Toplevel &) { return 0; }
    // Puts the outer top-left corner of one of our own windows on the point.
    virtual bool moveFrame(const Toplevel &window, QPointF topLeft) = 0;
    // Keeps one of our own windows in front of the other window while that one is
    // the active window; false when the compositor cannot.
    virtual bool stackAbove(const Toplevel &, const Toplevel &) { return false; }
    // A window of our own was shown: the adapter may place it as it needs to.
    virtual void ownWindowAppeared(const Toplevel &) {}
    // Every monitor and the part of it that windows may use; empty when unknown.
    virtual std::vector<MonitorArea> monitorAreas() { return {}; }
};

} // namespace inkvane::wayland
