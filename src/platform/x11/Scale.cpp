/*
 * Converts between X11 device pixels and Qt's logical pixels one screen at a time. Each conversion
 * picks a screen by a single point and scales the distance from that screen's origin, which is the
 * same in both systems. The overloads without a list take the application's screens, with the
 * primary first because the first entry is the fallback.
 */
#include "Scale.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace inkvane::x11 {

namespace {

ScreenScale primaryOf(const QList<ScreenScale> &screens)
{
    // An origin of (0, 0) and a ratio of 1 leave the numbers unchanged when there are no screens.
    return screens.isEmpty() ? ScreenScale{QRect(), 1.0} : screens.front();
}

// The screen whose area in device pixels holds the point; else the primary screen.
ScreenScale scaleAtDevice(QPoint device, const QList<ScreenScale> &screens)
{
    for (const ScreenScale &screen : screens) {
        // Only the size is scaled: 1920x1080 at ratio 2 covers 3840x2160 device pixels.
        const QRectF area(QPointF(screen.geometry.topLeft()), QSizeF(screen.geometry.size()) * screen.ratio);
        if (area.contains(QPointF(device)))
            return screen;
    }
    return primaryOf(screens);
}

ScreenScale scaleAtLogical(QPointF logical, const QList<ScreenScale> &screens)
{
    const QPoint at = logical.toPoint();
    for (const ScreenScale &screen : screens) {
        if (screen.geometry.contains(at))
            return screen;
    }
    return primaryOf(screens);
}

QList<ScreenScale> applicationScreens()
{
    QList<ScreenScale> screens;
    if (!qGuiApp)
        return screens;
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.append({primary->geometry(), primary->devicePixelRatio()});
    const auto all = QGuiApplication::screens();
    for (QScreen *screen : all) {
        if (screen != primary)
            screens.append({screen->geometry(), screen->devicePixelRatio()});
    }
    return screens;
}

} // namespace

QRectF toLogical(const QRect &device, const QList<ScreenScale> &screens)
{
    const ScreenScale s = scaleAtDevice(device.topLeft(), screens);
    const QPointF origin(s.geometry.topLeft());
    // With the origin at x 1920 and ratio 2, device x 2120 becomes 1920 + 200 / 2 = 2020.
    const QPointF topLeft = origin + (QPointF(device.topLeft()) - origin) / s.ratio;
    return QRectF(topLeft, QSizeF(device.size()) / s.ratio);
}

QPoint toDevice(QPointF logical, const QList<ScreenScale> &screens)
{
    const ScreenScale s = scaleAtLogical(logical, screens);
    const QPointF origin(s.geometry.topLeft());
    const QPointF device = origin + (logical - origin) * s.ratio;
    // X's coordinates are 16-bit: a point beyond them is put on the nearest one.
    const auto toX = [](qreal v) {
        // NaN would pass through the clamp, and rounding it gives no defined number.
        if (std::isnan(v))
            return 0;
        // Clamping comes before rounding so that the result fits: 40000 becomes 32767.
        return static_cast<int>(std::lround(std::clamp<qreal>(v, -32768.0, 32767.0)));
    };
    return QPoint(toX(device.x()), toX(device.y()));
}

QRectF toLogical(const QRect &device)
{
    return toLogical(device, applicationScreens());
}

QPoint toDevice(QPointF logical)
{
    return toDevice(logical, applicationScreens());
}

} // namespace inkvane::x11
