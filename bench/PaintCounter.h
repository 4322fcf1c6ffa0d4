// Counts the paint events that any widget receives and the pixels they cover.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>

#include <cstdint>

namespace inkvane {

class PaintCounter final : public QObject {
public:
    std::uint64_t paints() const { return m_paints; }
    std::uint64_t paintedPixels() const { return m_pixels; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Paint events sent to a QWindow are left out, so only widgets add to the totals.
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            ++m_paints;
            // The rectangles of a QRegion never overlap, so one event counts a pixel once; a pixel
            // repainted by a later event counts again.
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                m_pixels += std::uint64_t(r.width()) * std::uint64_t(r.height());
        }
        // The base returns false, so the watched widget still paints.
        return QObject::eventFilter(watched, event);
    }

private:
    std::uint64_t m_paints = 0;
    std::uint64_t m_pixels = 0;
};

} // namespace inkvane
