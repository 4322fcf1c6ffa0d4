// The one place where Windows' physical pixels and Qt's logical pixels are converted.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>

namespace inkvane::win32 {

// Qt is per-monitor DPI aware: Windows gives window rectangles in physical pixels,
// and each monitor has its own scale. On the monitor holding the point,
// logical = monitorOrigin + (physical - monitorOrigin) / scale (Qt keeps each
// screen's origin in physical pixels).
QRectF toLogical(const QRect &physical);
// A logical point back in physical pixels, rounded to the nearest pixel.
QPoint toPhysical(QPointF logical);

} // namespace inkvane::win32
