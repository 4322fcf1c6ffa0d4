// Where the main window goes beside its target so that all of it stays on the target's monitor.
#pragma once

#include "platform/MonitorArea.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace inkvane {

// The outer top-left for a window of the given outer size docked to the target's
// outer rectangle. On the work area of the monitor holding most of the target
// (the nearest one when none holds any of it): beneath the target when the whole
// window fits there, else directly above it when it fits there, else as low as it
// can be inside the work area; horizontally at the target's left edge, moved left
// just enough to end at the work area's right edge, never left of its left edge.
// Without monitors, exactly beneath.
QPointF dockPosition(const QRectF &target, const QSizeF &window, const std::vector<MonitorArea> &monitors);

} // namespace inkvane
