// The floor for pointer-to-pixel latency: the smallest Qt 6 program that draws a segment into a QImage on each mouse move and shows it.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace {

class Canvas final : public QWidget {
public:
    // Qt skips erasing the background, as paintEvent covers the whole exposed rectangle from the
    // image.
    Canvas() { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The image never shrinks, so strokes outside a smaller window come back when it grows.
        if (m_image.width() >= width() && m_image.height() >= height())
            return;
        // Each side takes the larger value: a 475×130 image in a 300×200 window becomes 475×200.
        QImage grown(size().expandedTo(m_image.size()), QImage::Format_RGB32);
        grown.fill(Qt::white);
        // The temporary painter ends with this statement, before the image is moved.
        QPainter(&grown).drawImage(0, 0, m_image);
        m_image = std::move(grown);
    }
    void mousePressEvent(QMouseEvent *event) override { m_last = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        const QPoint to = event->position().toPoint();
        QPainter(&m_image).drawLine(m_last, to);
        // A stroke to the left or up gives a negative size, hence normalized(); the extra pixel
        // keeps both end points inside.
        update(QRect(m_last, to).normalized().adjusted(-1, -1, 1, 1));
        m_last = to;
    }
    void paintEvent(QPaintEvent *event) override
    {
        QPainter(this).drawImage(event->rect(), m_image, event->rect());
    }

private:
    QImage m_image;
    QPoint m_last;
};

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    Canvas canvas;
    canvas.setWindowTitle(QStringLiteral("Floor pad"));
    canvas.resize(475, 130);
    canvas.show();
    return app.exec();
}
