// The drawing pad: a widget that shows the drawing kept in one persistent image.
#pragma once

#include <QColor>
#include <QCursor>
#include <QFrame>
#include <QImage>
#include <QPoint>

namespace inkvane {

// The pad keeps its drawing in one image at the screen's device pixels; the
// widget is only a window onto it. Coordinates are logical pixels from the
// top-left corner of the drawing area, inside the pad's thin sunken border.
class Pad final : public QFrame {
    Q_OBJECT
public:
    explicit Pad(QWidget *parent = nullptr);

    void setDrawWidth(int width) { m_drawWidth = width; }
    int drawWidth() const { return m_drawWidth; }
    // Where the next segment starts; 0,0 when the pad is created.
    QPoint currentPosition() const { return m_position; }

    // A dot of the draw width centred on the point; the position moves there.
    void drawDot(QPoint point, const QColor &colour);
    // A solid line of the draw width from the position to the point; the position moves there.
    void drawLineTo(QPoint point, const QColor &colour);

    // Replacing the background picture rebuilds the drawing from white with
    // the picture on it; a null image is the empty picture.
    void setBackgroundPicture(const QImage &picture);
    QImage backgroundPicture() const { return m_background; }
    // The same as making the drawing as it shows now the background picture,
    // without redrawing the pixels that stay as they are.
    void takeDrawingAsBackground();
    // The drawing as the pad shows it, at the pad's current size.
    QImage persistentImage() const;

    // The pointer shown over the pad; a hot spot at the image's centre.
    void setPointerImage(const QPixmap &image);
    qint64 pointerImageKey() const { return m_pointerKey; }

Q_SIGNALS:
    // Button codes 1 left, 2 right, 4 middle: on a press or release the button
    // that changed, on a move the sum of those held. x and y may lie outside.
    void mouseDown(int button, int shift, double x, double y);
    void mouseMove(int button, int shift, double x, double y);
    void mouseUp(int button, int shift, double x, double y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QSize drawingSize() const;
    void ensureImageCovers(QSize logical);
    void repaintArea(const QRectF &logicalArea);

    QImage m_image;      // never smaller than the drawing area, so shrinking loses nothing
    QImage m_background; // the background picture
    int m_drawWidth = 1;
    QPoint m_position;
    qint64 m_pointerKey = 0;
};

} // namespace inkvane
