// Who read the picture on the Windows clipboard: the formats Qt renders for other programs.
#pragma once

#include "platform/Desktop.h"

#include <QObject>

#include <functional>

namespace inkvane::win32 {

// Qt puts a picture on the Windows clipboard for delayed rendering: its bytes
// are made only when a program asks for a format (CF_DIB, CF_DIBV5, the
// CF_BITMAP that Windows makes from them, or "PNG"), in one go. A request is
// therefore a read to the end. Windows does not say which program asked; a
// paste comes from the program in the foreground, so a read counts for the
// program whose window was the foreground window at that moment.
class ClipboardReads final : public QObject {
    Q_OBJECT
public:
    ClipboardReads();

    // Puts the picture on the clipboard, with its PNG unless that is empty; false
    // when the clipboard could not be taken.
    bool place(const QImage &picture, const QByteArray &png);
    // Forgets the picture: nothing offered.
    void refuse();
    ClipboardPicture stateFor(WindowId reader) const;
    ClipboardPicture state() const { return m_state; }
    void setWatcher(std::function<void()> changed) { m_watcher = std::move(changed); }

    // Called by the offered data when a program asks for the picture.
    void readNow();

private:
    void clipboardChanged();
    void tell();

    ClipboardPicture m_state = ClipboardPicture::Refused;
    unsigned long m_readerProcess = 0; // the foreground program at the first read
    std::function<void()> m_watcher;
};

} // namespace inkvane::win32
