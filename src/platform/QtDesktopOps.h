// The desktop operations that Qt does on every platform: colour dialog, web address, clipboard.
#pragma once

#include "Desktop.h"

#include <QObject>

namespace inkvane {

// The base of every backend: the operations written once on Qt.
class QtDesktopOps : public Desktop {
public:
    std::optional<QColor> chooseColor(QWidget *owner) override;
    bool openUrl(const QUrl &address) override;
    void clearClipboard() override;
    bool putImageOnClipboard(const QImage &image, const QByteArray &png) override;
    // The picture goes on Qt's clipboard with its PNG, and counts as read once there.
    bool offerPicture(const QImage &picture) override;
    void providePicturePng(const QByteArray &png) override;
    ClipboardPicture clipboardPicture(WindowId reader) override;
    void setClipboardWatcher(std::function<void()> changed) override;

private:
    QImage m_offered;
    ClipboardPicture m_picture = ClipboardPicture::Refused;
    std::function<void()> m_watcher;
    QObject m_context; // the watcher is called from the event loop only while this backend lives
};

} // namespace inkvane
