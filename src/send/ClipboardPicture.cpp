#include "ClipboardPicture.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

namespace inkvane {

namespace {
// Qt spreads 0–100 over zlib's levels 0–9; 11 is level 1, the fastest that compresses.
constexpr int fastestDeflate = 11;
} // namespace

ClipboardPicture::ClipboardPicture(Desktop &desktop, QObject *parent)
    : QObject(parent)
    , m_desktop(desktop)
{
    connect(&m_watcher, &QFutureWatcher<QByteArray>::finished, this, &ClipboardPicture::encoded);
}

QByteArray ClipboardPicture::encodePng(const QImage &picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(fastestDeflate);
    if (!writer.write(picture))
        png.clear();
    return png;
}

void ClipboardPicture::put(const QImage &picture)
{
    m_picture = picture;
    m_state = State::Encoding;
    // The worker gets its own copy; the pad may go on drawing meanwhile. A new
    // future replaces the watched one, so a result for an earlier picture is dropped.
    m_watcher.setFuture(QtConcurrent::run([copy = picture] { return encodePng(copy); }));
}

void ClipboardPicture::encoded()
{
    const QByteArray png = m_watcher.future().resultCount() > 0 ? m_watcher.result() : QByteArray();
    const bool placed = m_desktop.putImageOnClipboard(m_picture, png);
    m_picture = QImage();
    m_state = placed ? State::Placed : State::Refused;
    Q_EMIT finished(placed);
}

} // namespace inkvane
