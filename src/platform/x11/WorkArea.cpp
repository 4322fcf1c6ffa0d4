/*
 * Brings strut values to one form of twelve, then shrinks a monitor's rectangle by the bands they
 * reserve. Because strutOf fills in the spans a four-value property lacks, workAreaOf handles both
 * kinds alike. It makes up to four bands for each strut in root-window pixels, clips them to the
 * monitor and moves that side's limit inwards.
 */
#include "WorkArea.h"

#include <algorithm>

namespace inkvane::x11 {

namespace {

enum : std::size_t { Left, Right, Top, Bottom, LeftStart, LeftEnd, RightStart, RightEnd, TopStart, TopEnd, BottomStart, BottomEnd };

// A rectangle from its edges, both ends included, made in 64 bits so that any
// value another client wrote stays in range.
QRect band(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
{
    // QRect holds int, so an edge such as 4294967295 becomes 1048576 here.
    const auto clamp = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -(1 << 20), 1 << 20)); };
    if (right < left || bottom < top)
        return QRect();
    return QRect(QPoint(clamp(left), clamp(top)), QPoint(clamp(right), clamp(bottom)));
}

} // namespace

Strut strutOf(std::span<const std::uint32_t> values, QSize screen)
{
    Strut strut{};
    if (values.size() >= 12) {
        std::copy_n(values.begin(), 12, strut.begin());
        return strut;
    }
    // Too few values give an all-zero strut, which reserves nothing.
    if (values.size() < 4)
        return strut;
    std::copy_n(values.begin(), 4, strut.begin());
    const auto lastX = static_cast<std::uint32_t>(std::max(0, screen.width() - 1));
    const auto lastY = static_cast<std::uint32_t>(std::max(0, screen.height() - 1));
    // Ends are inclusive: a 1920 by 1080 screen gives 1079 here and 1919 below. The starts stay 0.
    strut[LeftEnd] = strut[RightEnd] = lastY;
    strut[TopEnd] = strut[BottomEnd] = lastX;
    return strut;
}

QRect workAreaOf(const QRect &monitor, QSize screen, const std::vector<Strut> &struts)
{
    std::int64_t left = monitor.left(), top = monitor.top(), right = monitor.right(), bottom = monitor.bottom();
    const std::int64_t width = screen.width(), height = screen.height();
    for (const Strut &s : struts) {
        // In the order of the enum, as side indexes it. A right strut of 30 on a screen 1920 wide
        // covers x 1890 to 1919.
        const QRect bands[] = {
            s[Left] ? band(0, s[LeftStart], std::int64_t(s[Left]) - 1, s[LeftEnd]) : QRect(),
            s[Right] ? band(width - s[Right], s[RightStart], width - 1, s[RightEnd]) : QRect(),
            s[Top] ? band(s[TopStart], 0, s[TopEnd], std::int64_t(s[Top]) - 1) : QRect(),
            s[Bottom] ? band(s[BottomStart], height - s[Bottom], s[BottomEnd], height - 1) : QRect(),
        };
        for (std::size_t side = Left; side <= Bottom; ++side) {
            // Left out where the band crosses the whole monitor from its side.
            const QRect cut = bands[side].intersected(monitor);
            if (cut.isEmpty())
                continue;
            switch (side) {
            case Left:
                // For a monitor at x 1920 to 3839, a left strut of 2000 leaves a cut of 1920 to
                // 1999, so left becomes 2000; one of 3840 reaches the far edge and is ignored. The
                // deepest of several struts wins.
                if (cut.right() < monitor.right())
                    left = std::max<std::int64_t>(left, cut.right() + 1);
                break;
            case Right:
                if (cut.left() > monitor.left())
                    right = std::min<std::int64_t>(right, cut.left() - 1);
                break;
            case Top:
                if (cut.bottom() < monitor.bottom())
                    top = std::max<std::int64_t>(top, cut.bottom() + 1);
                break;
            case Bottom:
                if (cut.top() > monitor.top())
                    bottom = std::min<std::int64_t>(bottom, cut.top() - 1);
                break;
            }
        }
    }
    // Struts that leave nothing of it are not taken: the monitor is used whole.
    if (right < left || bottom < top)
        return monitor;
    // The casts lose nothing: each limit is the monitor's own edge or lies inside it.
    return QRect(QPoint(int(left), int(top)), QPoint(int(right), int(bottom)));
}

} // namespace inkvane::x11
