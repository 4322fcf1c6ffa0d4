// The one place where X11 device pixels and Qt's logical pixels are converted.
#pragma once

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>

namespace inkvane::x11 {

// A screen as the conversion sees it: its geometry in logical pixels (its origin is
// the same in device pixels) and its device pixel ratio.
struct ScreenScale {
    QRect geometry;
    qreal ratio = 1.0;
};

// A rectangle in X11 pixels on the root window as Qt logical pixels: on the screen
// holding its top-left corner, logical = screenOrigin + (device - screenOrigin) / ratio.
// The first screen is the primary one, used where no screen holds the corner; without
// screens the pixels are the same.
QRectF toLogical(const QRect &device, const QList<ScreenScale> &screens);
// A logical point back in X11 pixels on the screen holding it, rounded to the nearest
// pixel and clamped to X's 16-bit coordinates.
QPoint toDevice(QPointF logical, const QList<ScreenScale> &screens);

// The same on the application's screens.
QRectF toLogical(const QRect &device);
QPoint toDevice(QPointF logical);

} // namespace inkvane::x11
