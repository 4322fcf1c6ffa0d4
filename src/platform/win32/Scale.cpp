/*
 * Converts between physical and logical pixels, one screen at a time. Each direction first finds
 * the screen in its own kind of pixels, then scales the distance from that screen's origin.
 */
#include "Scale.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace inkvane::win32 {

namespace {

struct ScreenScale {
    QPointF origin; // the same in physical and logical pixels
    // With no screen, a zero origin and a ratio of 1 leave coordinates unchanged.
    qreal ratio = 1.0;
};

ScreenScale scaleOf(const QScreen *screen)
{
    if (!screen)
        return {};
    return {QPointF(screen->geometry().topLeft()), screen->devicePixelRatio()};
}

// The screen whose area in physical pixels holds the point; else the primary screen.
ScreenScale scaleAtPhysical(QPoint physical)
{
    if (!qGuiApp)
        return {};
    const auto screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        const QRect logical = screen->geometry();
        // The origin stays and only the size grows: 1920x1080 logical at 1.5 covers 2880x1620
        // physical pixels.
        const QRectF area(QPointF(logical.topLeft()), QSizeF(logical.size()) * screen->devicePixelRatio());
        if (area.contains(QPointF(physical)))
            return scaleOf(screen);
    }
    return scaleOf(QGuiApplication::primaryScreen());
}

ScreenScale scaleAtLogical(QPointF logical)
{
    if (!qGuiApp)
        return {};
    const QScreen *screen = QGuiApplication::screenAt(logical.toPoint());
    return scaleOf(screen ? screen : QGuiApplication::primaryScreen());
}

} // namespace

QRectF toLogical(const QRect &physical)
{
    // The top-left corner alone picks the scale, even for a rectangle reaching onto another
    // monitor. With origin (1920, 0) and ratio 1.5, physical (2220, 300) becomes logical (2120,
    // 200).
    const ScreenScale s = scaleAtPhysical(physical.topLeft());
    const QPointF topLeft = s.origin + (QPointF(physical.topLeft()) - s.origin) / s.ratio;
    return QRectF(topLeft, QSizeF(physical.size()) / s.ratio);
}

QPoint toPhysical(QPointF logical)
{
    const ScreenScale s = scaleAtLogical(logical);
    const QPointF physical = s.origin + (logical - s.origin) * s.ratio;
    return QPoint(static_cast<int>(std::lround(physical.x())), static_cast<int>(std::lround(physical.y())));
}

} // namespace inkvane::win32
