#include "Pad.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace inkvane {

namespace {

int buttonCode(Qt::MouseButtons buttons)
{
    int code = 0;
    if (buttons & Qt::LeftButton)
        code |= 1;
    if (buttons & Qt::RightButton)
        code |= 2;
    if (buttons & Qt::MiddleButton)
        code |= 4;
    return code;
}

int shiftCode(Qt::KeyboardModifiers modifiers)
{
    int code = 0;
    if (modifiers & Qt::ShiftModifier)
        code |= 1;
    if (modifiers & Qt::ControlModifier)
        code |= 2;
    if (modifiers & Qt::AltModifier)
        code |= 4;
    return code;
}

// Drawing replaces the pixels beneath: no antialiasing, no blending.
void prepare(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
}

// The centre of a dot or line of the given width drawn at an integer point:
// the dot covers the width's pixels around the point, the point's pixel among them.
QPointF centreOf(QPoint point, int width)
{
    const qreal offset = width / 2.0 - (width - 1) / 2;
    return QPointF(point.x() + offset, point.y() + offset);
}

// A round dot: every pixel whose centre lies within the dot, one run per row.
void stampDot(QPainter &painter, QPoint point, int width, const QColor &colour)
{
    const QPointF centre = centreOf(point, width);
    const qreal radius = width / 2.0;
    const int first = point.x() - (width - 1) / 2;
    const int top = point.y() - (width - 1) / 2;
    for (int row = top; row < top + width; ++row) {
        const qreal dy = row + 0.5 - centre.y();
        int left = -1;
        int right = -1;
        for (int x = first; x < first + width; ++x) {
            const qreal dx = x + 0.5 - centre.x();
            if (dx * dx + dy * dy <= radius * radius + 0.25) {
                if (left < 0)
                    left = x;
                right = x;
            }
        }
        if (left >= 0)
            painter.fillRect(QRect(left, row, right - left + 1, 1), colour);
    }
}

} // namespace

Pad::Pad(QWidget *parent)
    : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    ensureImageCovers(QSize(1, 1));
}

QSize Pad::drawingSize() const
{
    return contentsRect().size().expandedTo(QSize(0, 0));
}

void Pad::ensureImageCovers(QSize logical)
{
    const qreal dpr = devicePixelRatioF();
    const QSize device(qCeil(logical.width() * dpr), qCeil(logical.height() * dpr));
    if (!m_image.isNull() && m_image.devicePixelRatio() == dpr && m_image.width() >= device.width()
        && m_image.height() >= device.height())
        return;
    QSize grown = device;
    if (!m_image.isNull() && m_image.devicePixelRatio() == dpr)
        grown = grown.expandedTo(m_image.size());
    QImage image(grown.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::white);
    if (!m_image.isNull()) {
        QPainter painter(&image);
        prepare(painter);
        painter.drawImage(QPointF(0, 0), m_image);
    }
    m_image = std::move(image);
}

void Pad::drawDot(QPoint point, const QColor &colour)
{
    const int width = std::max(1, m_drawWidth);
    {
        QPainter painter(&m_image);
        prepare(painter);
        stampDot(painter, point, width, colour);
    }
    m_position = point;
    repaintArea(QRectF(point, point).adjusted(-width, -width, width + 1, width + 1));
}

void Pad::drawLineTo(QPoint point, const QColor &colour)
{
    const int width = std::max(1, m_drawWidth);
    const QPoint from = m_position;
    {
        QPainter painter(&m_image);
        prepare(painter);
        if (width == 1) {
            painter.setPen(QPen(colour, 1));
            painter.drawLine(from, point);
        } else {
            // Round ends stamped like dots, so consecutive segments meet at their shared point.
            painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
            painter.drawLine(centreOf(from, width), centreOf(point, width));
            stampDot(painter, from, width, colour);
            stampDot(painter, point, width, colour);
        }
    }
    m_position = point;
    repaintArea(QRectF(from, point).normalized().adjusted(-width, -width, width + 1, width + 1));
}

void Pad::repaintArea(const QRectF &logicalArea)
{
    const QRect area = logicalArea.toAlignedRect().translated(contentsRect().topLeft()) & contentsRect();
    if (!area.isEmpty())
        update(area);
}

void Pad::setBackgroundPicture(const QImage &picture)
{
    m_background = picture;
    m_image.fill(Qt::white);
    if (!picture.isNull()) {
        QPainter painter(&m_image);
        prepare(painter);
        painter.drawImage(QPointF(0, 0), picture);
    }
    update();
}

void Pad::takeDrawingAsBackground()
{
    m_background = persistentImage();
    // Only what lies beyond the picture, kept from a larger size, turns white.
    const QRect kept(QPoint(0, 0), m_background.size());
    const QRect whole = m_image.rect();
    if (kept != whole) {
        const qreal dpr = m_image.devicePixelRatio();
        QPainter painter(&m_image);
        prepare(painter);
        painter.scale(1 / dpr, 1 / dpr);
        painter.fillRect(QRect(kept.right() + 1, 0, whole.width() - kept.width(), whole.height()), Qt::white);
        painter.fillRect(QRect(0, kept.bottom() + 1, kept.width(), whole.height() - kept.height()), Qt::white);
    }
}

QImage Pad::persistentImage() const
{
    const qreal dpr = m_image.devicePixelRatio();
    const QSize size = drawingSize();
    QImage copy = m_image.copy(0, 0, qCeil(size.width() * dpr), qCeil(size.height() * dpr));
    copy.setDevicePixelRatio(dpr);
    return copy;
}

void Pad::setPointerImage(const QPixmap &image)
{
    // Setting the same pointer again changes nothing that shows, so it is skipped.
    if (image.cacheKey() == m_pointerKey)
        return;
    m_pointerKey = image.cacheKey();
    setCursor(QCursor(image, 16, 16));
}

void Pad::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect contents = contentsRect();
    const QRect area = event->rect() & contents;
    if (!area.isEmpty()) {
        const qreal dpr = m_image.devicePixelRatio();
        const QRectF source(QPointF(area.topLeft() - contents.topLeft()) * dpr, QSizeF(area.size()) * dpr);
        painter.drawImage(QRectF(area), m_image, source);
    }
    if (!contents.contains(event->rect()))
        drawFrame(&painter);
}

void Pad::resizeEvent(QResizeEvent *event)
{
    ensureImageCovers(drawingSize());
    QFrame::resizeEvent(event);
}

void Pad::mousePressEvent(QMouseEvent *event)
{
    const QPointF p = event->position() - QPointF(contentsRect().topLeft());
    Q_EMIT mouseDown(buttonCode(event->button()), shiftCode(event->modifiers()), p.x(), p.y());
}

void Pad::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF p = event->position() - QPointF(contentsRect().topLeft());
    Q_EMIT mouseMove(buttonCode(event->buttons()), shiftCode(event->modifiers()), p.x(), p.y());
}

void Pad::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF p = event->position() - QPointF(contentsRect().topLeft());
    Q_EMIT mouseUp(buttonCode(event->button()), shiftCode(event->modifiers()), p.x(), p.y());
}

} // namespace inkvane
