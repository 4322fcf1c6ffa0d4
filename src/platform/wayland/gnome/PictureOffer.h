// The picture on GNOME's clipboard as Inkvane's own selection, which tells each read of it.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QMimeData>

#include <functional>

namespace inkvane::wayland::gnome {

// Offered as image/png only. Qt's Wayland clipboard asks for the bytes once for
// every program that reads it; the Shell copies each new selection at once (its
// clipboard manager), and a program that pastes reads it through the Shell, so
// no read names its reader. The Shell's copy is the first read; a read counts
// as the paste's when it is a later one and began once the paste keys had gone out.
class PictureOffer final : public QMimeData {
    Q_OBJECT
public:
    // read is called from the event loop once a counted read has been answered.
    PictureOffer(const QImage &picture, std::function<void()> read);

    void providePng(const QByteArray &png);
    // From now on a read (but the Shell's own) counts as the paste's.
    void pasteTyped() { m_pasteTyped = true; }
    bool read() const { return m_readByPaste; }
    // True once anyone read it: the Shell has taken the selection then.
    bool taken() const { return m_reads > 0; }

    QStringList formats() const override;

Q_SIGNALS:
    // Someone began to read it (emitted from the event loop).
    void readBegun();

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QImage m_picture;
    mutable QByteArray m_png;
    std::function<void()> m_read;
    bool m_pasteTyped = false;
    mutable int m_reads = 0;
    mutable bool m_readByPaste = false;
};

} // namespace inkvane::wayland::gnome
