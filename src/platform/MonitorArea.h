// One monitor of the desktop and the part of it that windows may use.
#pragma once

#include <QRectF>

namespace inkvane {

// In Qt's logical pixels. The work area is the monitor less the panels and docks
// that the window manager keeps free for them.
struct MonitorArea {
    QRectF monitor;
    QRectF workArea;
};

} // namespace inkvane
