#include "Pad.h"

#include "pad/PadPoint.h"
#include "resources/Images.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QShortcut>

#include <algorithm>
#include <cmath>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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

// Everything in the image that is not white, in its pixels.
QRect drawnArea(const QImage &image)
{
    int top = -1, bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const auto *end = row + image.width();
        const auto *first = std::find_if(row, end, [](QRgb p) { return p != 0xffffffffu; });
        if (first == end)
            continue;
        const auto last = std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(first),
                                        [](QRgb p) { return p != 0xffffffffu; });
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, int(first - row));
        right = std::max(right, int(last.base() - row) - 1);
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The pixels that a 1-px segment changes when its start pixel shows already: one
// pixel a column (or a row, for a steep segment) from the start's neighbour on.
// Kept apart from the start's, the rectangle does not overlap the one shown
// before along a stroke, so the window system need not finish reading that one
// before the pad paints this one.
QRect newPixelsOfLine(QPoint from, QPoint to)
{
    const QPoint step = to - from;
    if (step.isNull())
        return QRect();
    QRect pixels(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                 QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y())));
    if (std::abs(step.x()) >= std::abs(step.y())) {
        if (step.x() > 0)
            pixels.setLeft(from.x() + 1);
        else
            pixels.setRight(from.x() - 1);
    } else if (step.y() > 0) {
        pixels.setTop(from.y() + 1);
    } else {
        pixels.setBottom(from.y() - 1);
    }
    return pixels;
}

// Logical pixels to the image's, grown to whole pixels.
QRect toImagePixels(const QRectF &logical, qreal dpr)
{
    return QRectF(logical.topLeft() * dpr, logical.size() * dpr).toAlignedRect();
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
    // Every pointer move is a segment of its own. Qt would otherwise merge the
    // moves it finds waiting, even across a release and the next press: a quick
    // stroke then loses its turns and becomes one straight line from press to release.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
#ifdef __GLIBC__
    // Blocks of 128 kB and more (images of the pad's size) are mapped on their
    // own and go back to the system when freed. glibc would raise this bound
    // after the first such free and then keep later ones in its heap, where
    // they stay with the process among the history's small patches.
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
#endif
    ensureImageCovers(QSize(1, 1));
    setPointerImages(penCursorImage(), eraserCursorImage());
    // Only while the pad has the focus, so these keys mean nothing elsewhere.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this, this, [this] { undo(); }, Qt::WidgetShortcut);
    new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), this, this, [this] { redo(); }, Qt::WidgetShortcut);
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), this, this, [this] { redo(); }, Qt::WidgetShortcut);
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
    m_pressed = true;
    endStroke();
    drawDot(m_position);
}

void Pad::moveTo(Qt::MouseButtons held, QPointF at)
{
    showPointer(m_penMode ? m_penPointer : m_eraserPointer);
    // The left button alone: with the right or middle one held as well, nothing is drawn.
    if ((held & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)) != Qt::LeftButton)
        return;
    // Only a press inside the pad begins a stroke: a move that comes with the
    // button held but without one (a drag begun elsewhere, or what a display
    // server delivers after a click into another window) draws nothing.
    if (!m_pressed)
        return;
    m_drawing = true;
    drawLineTo(QPoint(roundPadCoordinate(at.x()), roundPadCoordinate(at.y())));
}

void Pad::release(Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    m_drawing = false;
    m_pressed = false;
    endStroke();
    Q_EMIT drawingSettled();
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
    else
        m_history.clear(); // its pixels were of another scale
    m_shownPoint.reset();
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
    const QRectF area = QRectF(point, point).adjusted(-width, -width, width + 1, width + 1);
    beforeDrawing(area);
    {
        QPainter painter(&m_image);
        prepare(painter);
        stampDot(painter, point, width, colour);
    }
    m_position = point;
    m_shownPoint = ShownPoint{point, colour};
    repaintArea(area);
}

void Pad::drawLineTo(QPoint point)
{
    const QColor colour = m_penColour;
    const int width = std::max(1, m_penSize);
    const QPoint from = m_position;
    const QRectF area = QRectF(from, point).normalized().adjusted(-width, -width, width + 1, width + 1);
    // At one image pixel per pixel, a 1-px segment from the pixel drawn last in its colour changes only the rest.
    const bool startShows = width == 1 && m_image.devicePixelRatio() == 1.0 && m_shownPoint
                            && m_shownPoint->point == from && m_shownPoint->colour == colour;
    // A long segment is told to the history in short pieces: it then saves the tiles
    // along the line, not every tile of the rectangle around it.
    const QPointF delta = point - from;
    const int pieces = std::max(1, int(std::ceil(std::max(std::abs(delta.x()), std::abs(delta.y())) / 16.0)));
    for (int i = 0; i < pieces; ++i) {
        const QPointF start = QPointF(from) + delta * (double(i) / pieces);
        const QPointF end = QPointF(from) + delta * (double(i + 1) / pieces);
        beforeDrawing(QRectF(start, end).normalized().adjusted(-width, -width, width + 1, width + 1));
    }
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
    m_shownPoint = ShownPoint{point, colour};
    repaintArea(startShows ? QRectF(newPixelsOfLine(from, point)) : area);
}

void Pad::beforeDrawing(const QRectF &logicalArea)
{
    if (m_history.isOn())
        m_history.beforeChange(m_image, toImagePixels(logicalArea, m_image.devicePixelRatio()));
}

void Pad::endStroke()
{
    m_history.endStep(m_image);
}

bool Pad::undo()
{
    m_shownPoint.reset();
    return repaintImagePixels(m_history.undo(m_image));
}

bool Pad::redo()
{
    m_shownPoint.reset();
    return repaintImagePixels(m_history.redo(m_image));
}

bool Pad::repaintImagePixels(const std::optional<QRect> &changed)
{
    if (!changed)
        return false;
    const qreal dpr = m_image.devicePixelRatio();
    repaintArea(QRectF(QPointF(changed->topLeft()) / dpr, QSizeF(changed->size()) / dpr));
    Q_EMIT drawingSettled();
    return true;
}

void Pad::repaintArea(const QRectF &logicalArea)
{
    const QRect area = logicalArea.toAlignedRect().translated(contentsRect().topLeft()) & contentsRect();
    if (!area.isEmpty())
        update(area);
}

void Pad::clear()
{
    // A step of its own, which keeps what was drawn.
    endStroke();
    if (m_history.isOn())
        m_history.beforeChange(m_image, drawnArea(m_image));
    rebuild(QImage());
    m_history.endStep(m_image);
    Q_EMIT drawingSettled();
}

void Pad::setBackgroundPicture(const QImage &picture)
{
    // The drawing is made anew; what the history kept belongs to the old one.
    m_history.clear();
    rebuild(picture);
}

void Pad::rebuild(const QImage &picture)
{
    m_shownPoint.reset();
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
        m_shownPoint.reset();
        const qreal dpr = m_image.devicePixelRatio();
        QPainter painter(&m_image);
        prepare(painter);
        painter.scale(1 / dpr, 1 / dpr);
        const QRect right(kept.right() + 1, 0, whole.width() - kept.width(), whole.height());
        const QRect below(0, kept.bottom() + 1, kept.width(), whole.height() - kept.height());
        painter.fillRect(right, Qt::white);
        painter.fillRect(below, Qt::white);
        // Undo and redo lead to states where it is white as well.
        m_history.whiten(right);
        m_history.whiten(below);
    }
    QImage picture = m_background;
    picture.setDevicePixelRatio(1.0);
    return picture;
}

QImage Pad::persistentImage() const
{
    const qreal dpr = m_image.devicePixelRatio();
    const QSize size = drawingSize();
    const QSize pixels(qCeil(size.width() * dpr), qCeil(size.height() * dpr));
    // The whole image is shared, not copied: the next stroke makes the pad's own copy.
    if (pixels == m_image.size())
        return m_image;
    QImage copy = m_image.copy(QRect(QPoint(0, 0), pixels));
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
