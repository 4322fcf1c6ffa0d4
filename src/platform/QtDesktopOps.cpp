#include "QtDesktopOps.h"

#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

namespace inkvane {

std::optional<QColor> QtDesktopOps::chooseColor(QWidget *owner)
{
    // Opened fresh at each call, on black with all custom colours black: nothing of
    // an earlier opening survives, and confirming at once gives black, never the
    // dialog's own white, which would be invisible ink on the pad.
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        QColorDialog::setCustomColor(i, QColor(Qt::black));
    QColorDialog dialog(QColor(Qt::black), owner);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QColor chosen = dialog.selectedColor();
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

bool QtDesktopOps::openUrl(const QUrl &address)
{
    const QString scheme = address.scheme();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return QDesktopServices::openUrl(address);
}

void QtDesktopOps::clearClipboard()
{
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

bool QtDesktopOps::putImageOnClipboard(const QImage &image, const QByteArray &png)
{
    if (image.isNull() || png.isEmpty())
        return false;
    auto *mime = new QMimeData;
    mime->setImageData(image);
    mime->setData(QStringLiteral("image/png"), png);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    // On X11 the clipboard must now be ours; the offscreen platform keeps it in the process.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !clipboard->ownsClipboard())
        return false;
    const QMimeData *placed = clipboard->mimeData(QClipboard::Clipboard);
    return placed && placed->hasImage();
}

bool QtDesktopOps::offerPicture(const QImage &picture)
{
    m_offered = picture;
    m_picture = picture.isNull() ? ClipboardPicture::Refused : ClipboardPicture::Waiting;
    return !picture.isNull();
}

void QtDesktopOps::providePicturePng(const QByteArray &png)
{
    if (m_picture != ClipboardPicture::Waiting)
        return;
    m_picture = putImageOnClipboard(m_offered, png) ? ClipboardPicture::Read : ClipboardPicture::Refused;
    m_offered = QImage();
    QTimer::singleShot(0, &m_context, [this] {
        if (m_watcher)
            m_watcher();
    });
}

ClipboardPicture QtDesktopOps::clipboardPicture(WindowId)
{
    return m_picture;
}

void QtDesktopOps::setClipboardWatcher(std::function<void()> changed)
{
    m_watcher = std::move(changed);
}

} // namespace inkvane
