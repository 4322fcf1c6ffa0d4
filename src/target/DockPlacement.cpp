/*
 * Picks the monitor the target belongs to, then tries places on its work area in turn: beneath the
 * target, above it, and last as low as the area allows. The horizontal position is settled first
 * and serves all three.
 */
#include "DockPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace inkvane {

namespace {

qreal overlap(const QRectF &a, const QRectF &b)
{
    const QRectF common = a.intersected(b);
    return common.isEmpty() ? 0 : common.width() * common.height();
}

// How far the point lies outside the rectangle; 0 inside it.
qreal distance(const QRectF &area, QPointF point)
{
    const qreal dx = std::max({area.left() - point.x(), 0.0, point.x() - (area.left() + area.width())});
    const qreal dy = std::max({area.top() - point.y(), 0.0, point.y() - (area.top() + area.height())});
    return std::hypot(dx, dy);
}

// The list must not be empty, and the result refers into it.
const MonitorArea &monitorOf(const QRectF &target, const std::vector<MonitorArea> &monitors)
{
    const MonitorArea *best = &monitors.front();
    qreal bestOverlap = -1;
    qreal bestDistance = std::numeric_limits<qreal>::infinity();
    for (const MonitorArea &m : monitors) {
        const qreal o = overlap(target, m.monitor);
        const qreal d = o > 0 ? 0 : distance(m.monitor, target.center());
        // The first monitor always beats the starting -1. After that a larger overlap wins, and
        // distance decides only while no overlap has been found; a tie keeps the earlier monitor.
        if (o > bestOverlap || (o == 0 && bestOverlap == 0 && d < bestDistance)) {
            best = &m;
            bestOverlap = o;
            bestDistance = d;
        }
    }
    return *best;
}

} // namespace

QPointF dockPosition(const QRectF &target, const QSizeF &window, const std::vector<MonitorArea> &monitors)
{
    const QPointF beneath(target.left(), target.top() + target.height());
    if (monitors.empty())
        return beneath;
    const MonitorArea &monitor = monitorOf(target, monitors);
    // A monitor whose work area is not known is used whole.
    const QRectF area = monitor.workArea.isEmpty() ? monitor.monitor : monitor.workArea;
    const qreal top = area.top();
    const qreal bottom = area.top() + area.height();
    const qreal right = area.left() + area.width();

    // In an area from 0 to 1920, a target at 1700 and a window 500 wide give 1420; a window 2000
    // wide gives -80, which the outer max lifts to 0.
    const qreal x = std::max(area.left(), std::min(target.left(), right - window.width()));
    const auto fits = [&](qreal y) { return y >= top && y + window.height() <= bottom; };
    if (fits(beneath.y()))
        return QPointF(x, beneath.y());
    const qreal above = target.top() - window.height();
    if (fits(above))
        return QPointF(x, above);
    // A window taller than the area starts at its top and runs past the bottom.
    return QPointF(x, std::max(top, bottom - window.height()));
}

} // namespace inkvane
