// The sway (wlroots) adapter of the Wayland core: rectangles, processes and moves through sway's IPC.
#pragma once

#include "SwayIpc.h"
#include "SwayTree.h"
#include "platform/wayland/Compositor.h"

#include <QElapsedTimer>

#include <map>
#include <memory>

namespace inkvane::wayland::sway {

// Knows foreign-toplevel's windows in sway's tree. A window is matched once,
// by its app id and title, and keeps its match (its con_id) while that
// container lives; where several windows share app id and title, the n-th of
// them in the order they appeared (our ids) is the n-th in the order sway made
// them (con_ids only grow).
class SwayAdapter final : public Compositor {
public:
    // The adapter on $SWAYSOCK; empty when it is not set or sway does not answer there.
    static std::unique_ptr<SwayAdapter> open(const WindowList &toplevels);

    std::optional<QRectF> frame(const Toplevel &window) override;
    pid_t pid(const Toplevel &window) override;
    bool isXWayland(const Toplevel &window) override;
    std::uint32_t xwaylandWindow(const Toplevel &window) override;
    bool moveFrame(const Toplevel &window, QPointF topLeft) override;
    void ownWindowAppeared(const Toplevel &window) override;
    // Each active output, with the rectangle of its visible workspace (the output less sway's bars).
    std::vector<MonitorArea> monitorAreas() override;

private:
    SwayAdapter(std::unique_ptr<SwayIpc> ipc, const WindowList &toplevels);
    // The window's view in a tree read at most a moment ago; null when it has none.
    const SwayView *viewOf(const Toplevel &window);
    const std::vector<SwayView> &views();
    void match();

    std::unique_ptr<SwayIpc> m_ipc;
    const WindowList &m_toplevels;
    QByteArray m_tree; // the tree's JSON as sway gave it last
    std::vector<SwayView> m_views;
    QElapsedTimer m_read;
    std::vector<MonitorArea> m_monitors;
    QElapsedTimer m_monitorsRead;
    // Our window id to sway's con_id, for the windows matched so far.
    std::map<WindowId, std::int64_t> m_matches;
    // What does not change in a window's life, kept once known.
    std::map<WindowId, std::pair<pid_t, bool>> m_processes;
};

} // namespace inkvane::wayland::sway
