#include "PictureOffer.h"

#include "platform/wayland/Log.h"

#include <QBuffer>
#include <QTimer>

namespace inkvane::wayland::gnome {

namespace {

const QString Png = QStringLiteral("image/png");

} // namespace

PictureOffer::PictureOffer(const QImage &picture, std::function<void()> read)
    : m_picture(picture)
    , m_read(std::move(read))
{
}

void PictureOffer::providePng(const QByteArray &png)
{
    if (m_png.isEmpty())
        m_png = png;
}

QStringList PictureOffer::formats() const
{
    return {Png};
}

QVariant PictureOffer::retrieveData(const QString &mimeType, QMetaType) const
{
    if (mimeType != Png)
        return {};
    // A read before the worker's PNG is ready gets one made here.
    if (m_png.isEmpty()) {
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        m_picture.save(&buffer, "PNG");
    }
    const bool counts = ++m_reads > 1 && m_pasteTyped;
    qCDebug(lcWayland) << "clipboard read" << m_reads << (counts ? "counts as the paste's" : "does not count");
    QTimer::singleShot(0, this, [this] { Q_EMIT const_cast<PictureOffer *>(this)->readBegun(); });
    if (counts && !m_readByPaste) {
        // Qt writes the bytes once this returns; the read is answered when the loop comes back.
        QTimer::singleShot(0, this, [this] {
            m_readByPaste = true;
            if (m_read)
                m_read();
        });
    }
    return m_png;
}

} // namespace inkvane::wayland::gnome
