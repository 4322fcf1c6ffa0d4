// The drawing pad: the widget, its drawing image, the pen and the pointer images over it.
#pragma once

#include "pad/PadHistory.h"

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QPoint>

#include <optional>

namespace inkvane {

// The pad keeps its drawing in one image at the screen's device pixels; the
// widget is only a window onto it. Coordinates are logical pixels from the
// top-left corner of the drawing area, inside the pad's thin sunken border.
// The pad draws from its own mouse events: a left press puts a dot, a move
// with the left button alone held draws a segment from the current position;
// no move is merged into a later one, so a stroke follows every pointer event.
// With the pad focused, Ctrl+Z takes back the last stroke (press to release)
// or clear, and Ctrl+Shift+Z or Ctrl+Y puts it back.
class Pad final : public QFrame {
    Q_OBJECT
public:
    explicit Pad(QWidget *parent = nullptr);

    // The pen: the width in pixels of every dot and segment, its colour, and
    // the mode. Switching the mode sets the colour: white for the eraser, black for the pen.
    void setPenSize(int size) { m_penSize = size; }
    int penSize() const { return m_penSize; }
    void setPenColour(const QColor &colour) { m_penColour = colour; }
    QColor penColour() const { return m_penColour; }
    void setPenMode(bool pen);
    bool isPenMode() const { return m_penMode; }

    // The pointer events in drawing coordinates, as the pad's own mouse events
    // give them; a position outside the drawing area is drawn clipped.
    void press(Qt::MouseButton button, QPointF at);
    void moveTo(Qt::MouseButtons held, QPointF at);
    void release(Qt::MouseButton button);
    // Where the next segment starts; 0,0 when the pad is created.
    QPoint currentPosition() const { return m_position; }
    // Set by a left press or move, cleared by the left button's release.
    bool isDrawing() const { return m_drawing; }

    // Replacing the background picture rebuilds the drawing from white with
    // the picture on it; a null image is the empty picture. The undo history
    // starts afresh.
    void setBackgroundPicture(const QImage &picture);
    QImage backgroundPicture() const { return m_background; }
    // Wipes the drawing and the background picture, as a step that undo takes back.
    void clear();
    // Makes the drawing as it shows now the background picture, without
    // redrawing the pixels that stay as they are; returns a copy of it at one
    // image pixel per pixel, which later strokes do not change.
    QImage takeDrawingAsBackground();
    // The drawing as the pad shows it, at the pad's current size.
    QImage persistentImage() const;

    // Takes back the last stroke or clear, or puts back the last one taken
    // back; false when there was nothing to do.
    bool undo();
    bool redo();
    // What the undo history holds, in bytes, and its bound; a bound of 0 keeps no history.
    qsizetype undoBytes() const { return m_history.bytes(); }
    void setUndoBudget(qsizetype bytes) { m_history.setBudget(bytes); }

    // The pointer images of the pen and the eraser, shown with the hot spot at
    // the image's centre from the next move over the pad on.
    void setPointerImages(const QPixmap &pen, const QPixmap &eraser);
    QPixmap penPointerImage() const { return m_penPointer; }
    QPixmap eraserPointerImage() const { return m_eraserPointer; }

Q_SIGNALS:
    // The drawing reached a state that may be sent: a stroke ended, the pad was
    // cleared, or a step was undone or redone.
    void drawingSettled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QSize drawingSize() const;
    QPointF drawingPosition(const QMouseEvent *event) const;
    void ensureImageCovers(QSize logical);
    void drawDot(QPoint point);
    void drawLineTo(QPoint point);
    // Repaints the changed part of the image, given in image pixels; false when nothing changed.
    bool repaintImagePixels(const std::optional<QRect> &changed);
    void repaintArea(const QRectF &logicalArea);
    // Tells the history what a dot or segment is about to paint over.
    void beforeDrawing(const QRectF &logicalArea);
    void endStroke();
    void rebuild(const QImage &picture);
    void showPointer(const QPixmap &image);

    QImage m_image;      // never smaller than the drawing area, so shrinking loses nothing
    QImage m_background; // the background picture
    int m_penSize = 1;
    QColor m_penColour{0, 0, 0};
    bool m_penMode = true;
    QPoint m_position;
    bool m_drawing = true;
    bool m_pressed = false; // a left press inside the pad, not yet released
    QPixmap m_penPointer;
    QPixmap m_eraserPointer;
    qint64 m_shownPointerKey = 0;
    PadHistory m_history;
    // The point drawn last and its colour, while nothing else has changed the image since.
    struct ShownPoint {
        QPoint point;
        QColor colour;
    };
    std::optional<ShownPoint> m_shownPoint;
};

} // namespace inkvane
