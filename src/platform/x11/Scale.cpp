#include "Scale.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace inkvane::x11 {

namespace {

struct ScreenScale {
    QPointF origin; // the same in device and logical pixels
    qreal ratio = 1.0;
};

ScreenScale scaleOf(QScreen *screen)
{
    if (!screen)
        return {};
    return {QPointF(screen->geometry().topLeft()), screen->devicePixelRatio()};
}

// The screen whose area in device pixels holds the point; else the primary screen.
ScreenScale scaleAtDevice(QPoint device)
{
    if (!qGuiApp)
        return {};
    const auto screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        const QRect logical = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        const QRectF area(QPointF(logical.topLeft()), QSizeF(logical.size()) * ratio);
        if (area.contains(QPointF(device)))
            return scaleOf(screen);
    }
    return scaleOf(QGuiApplication::primaryScreen());
}

ScreenScale scaleAtLogical(QPointF logical)
{
    if (!qGuiApp)
        return {};
    QScreen *screen = QGuiApplication::screenAt(logical.toPoint());
    return scaleOf(screen ? screen : QGuiApplication::primaryScreen());
}

} // namespace

QRectF toLogical(const QRect &device)
{
    const ScreenScale s = scaleAtDevice(device.topLeft());
    const QPointF topLeft = s.origin + (QPointF(device.topLeft()) - s.origin) / s.ratio;
    return QRectF(topLeft, QSizeF(device.size()) / s.ratio);
}

QPoint toDevice(QPointF logical)
{
    const ScreenScale s = scaleAtLogical(logical);
    const QPointF device = s.origin + (logical - s.origin) * s.ratio;
    return QPoint(static_cast<int>(std::lround(device.x())), static_cast<int>(std::lround(device.y())));
}

} // namespace inkvane::x11
