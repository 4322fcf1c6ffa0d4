// The windows of sway's layout tree (get_tree), as the adapter needs them.
#pragma once

#include <QJsonDocument>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

#include <sys/types.h>

namespace inkvane::wayland::sway {

// One window (a view) of the tree.
struct SwayView {
    std::int64_t conId = 0;
    pid_t pid = 0;
    // The Wayland app id, or for an X11 window its class, as foreign-toplevel names it too.
    QString appId;
    QString title;
    bool xwayland = false;
    // For an X11 window, its X window id; else 0.
    std::uint32_t xwindow = 0;
    // Shown on a visible workspace (not in the scratchpad, not on a hidden workspace).
    bool visible = false;
    // The outer frame: the node's rectangle with its title bar.
    QRectF frame;
    // The window's own area inside the frame.
    QRectF content;
};

// Every view of the tree, tiled and floating, in the tree's order.
std::vector<SwayView> viewsOf(const QJsonDocument &tree);

} // namespace inkvane::wayland::sway
