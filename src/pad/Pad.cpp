#include "Pad.h"

#include "pad/PadPoint.h"
#include "resources/Images.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace inkvane {

namespace {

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
    setPointerImages(penCursorImage(), eraserCursorImage());
}

void Pad::setPenMode(bool pen)
{
    m_penMode = pen;
    m_penColour = pen ? QColor(0, 0, 0) : QColor(255, 255, 255);
}

void Pad::press(Qt::MouseButton button, QPointF at)
{
    if (button != Qt::LeftButton)
        return;
    m_position = QPoint(roundPadCoordinate(at.x()), roundPadCoordinate(at.y()));
    m_drawing = true;
    drawDot(m_position);
}

void Pad::moveTo(Qt::MouseButtons held, QPointF at)
{
    showPointer(m_penMode ? m_penPointer : m_eraserPointer);
    // The left button alone: with the right or middle one held as well, nothing is drawn.
    if ((held & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)) != Qt::LeftButton)
        return;
    m_drawing = true;
    drawLineTo(QPoint(roundPadCoordinate(at.x()), roundPadCoordinate(at.y())));
}

void Pad::release(Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        m_drawing = false;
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

void Pad::drawDot(QPoint point)
{
    const QColor colour = m_penColour;
    const int width = std::max(1, m_penSize);
    {
        QPainter painter(&m_image);
        prepare(painter);
        stampDot(painter, point, width, colour);
    }
    m_position = point;
    repaintArea(QRectF(point, point).adjusted(-width, -width, width + 1, width + 1));
}

void Pad::drawLineTo(QPoint point)
{
    const QColor colour = m_penColour;
    const int width = std::max(1, m_penSize);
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

QImage Pad::takeDrawingAsBackground()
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
    QImage picture = m_background;
    picture.setDevicePixelRatio(1.0);
    return picture;
}

QImage Pad::persistentImage() const
{
    const qreal dpr = m_image.devicePixelRatio();
    const QSize size = drawingSize();
    QImage copy = m_image.copy(0, 0, qCeil(size.width() * dpr), qCeil(size.height() * dpr));
    copy.setDevicePixelRatio(dpr);
    return copy;
}

void Pad::setPointerImages(const QPixmap &pen, const QPixmap &eraser)
{
    m_penPointer = pen;
    m_eraserPointer = eraser;
}

void Pad::showPointer(const QPixmap &image)
{
    // Setting the same pointer again changes nothing that shows, so it is skipped.
    if (image.cacheKey() == m_shownPointerKey)
        return;
    m_shownPointerKey = image.cacheKey();
    setCursor(QCursor(image, image.width() / 2, image.height() / 2));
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

QPointF Pad::drawingPosition(const QMouseEvent *event) const
{
    return event->position() - QPointF(contentsRect().topLeft());
}

void Pad::mousePressEvent(QMouseEvent *event)
{
    press(event->button(), drawingPosition(event));
}

void Pad::mouseMoveEvent(QMouseEvent *event)
{
    moveTo(event->buttons(), drawingPosition(event));
}

void Pad::mouseReleaseEvent(QMouseEvent *event)
{
    release(event->button());
}

} // namespace inkvane
