// The KWin adapter of the Wayland core: frames, processes and moves through our script inside KWin.
#pragma once

#include "platform/wayland/Compositor.h"

#include <memory>

namespace inkvane::wayland {
class WaylandDesktop;
}

namespace inkvane::wayland::kwin {

class KWinScript;

// KWin offers no foreign-toplevel and no virtual keyboard: the windows come
// from our script (which is the core's window list here), keys go through fake
// input, the clipboard through data-control as on every Wayland compositor.
class KWinAdapter final : public Compositor {
public:
    explicit KWinAdapter(KWinScript &script);

    std::optional<QRectF> frame(const Toplevel &window) override;
    pid_t pid(const Toplevel &window) override;
    bool isXWayland(const Toplevel &window) override;
    std::uint32_t xwaylandWindow(const Toplevel &window) override;
    // Docking reads the target's frame, then moves our window beneath it: the
    // script then keeps our window at that offset from the other program's
    // window read last while that window moves, at once rather than at the next tick.
    bool moveFrame(const Toplevel &window, QPointF topLeft) override;
    // Our window kept above all others (KWin's "keep above") while the other is
    // active; the script lets go as soon as a window of a third program is.
    bool stackAbove(const Toplevel &window, const Toplevel &sibling) override;
    std::vector<MonitorArea> monitorAreas() override;

private:
    struct Dock {
        WindowId window = 0;
        WindowId anchor = 0;
        QPointF topLeft;
        bool operator==(const Dock &) const = default;
    };

    struct Above {
        WindowId window = 0;
        WindowId sibling = 0;
        quint64 activation = 0; // the script's count of activations when it was asked
        bool operator==(const Above &) const = default;
    };

    KWinScript &m_script;
    WindowId m_lastRead = 0;
    Dock m_lastDock;
    Above m_lastAbove;
};

// Connects to WAYLAND_DISPLAY and loads our script into the KWin of the session
// bus; empty when KWin cannot be reached, offers us no fake input or
// data-control, or the script does not run.
std::unique_ptr<WaylandDesktop> openKWinDesktop();

} // namespace inkvane::wayland::kwin
