// The one place where X11 device pixels and Qt's logical pixels are converted.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>

namespace inkvane::x11 {

// A rectangle in X11 pixels on the root window as Qt logical pixels: on the screen
// holding its top-left corner, logical = screenOrigin + (device - screenOrigin) / ratio.
QRectF toLogical(const QRect &device);
// A logical point back in X11 pixels, rounded to the nearest pixel.
QPoint toDevice(QPointF logical);

} // namespace inkvane::x11
