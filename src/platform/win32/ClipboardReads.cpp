/*
 * Offers a picture on the clipboard and follows what becomes of it. A successful place() starts
 * the wait; from there the first request by another program leads to Read, and a new clipboard
 * owner to TakenOver. Both steps are taken only from Waiting, so whichever comes first stands
 * until the next place() or refuse(). Those two changes and refuse() notify the watcher, while
 * place() answers only through its return value.
 */
#include "ClipboardReads.h"

#include "WindowIdentity.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include <windows.h>

namespace inkvane::win32 {

namespace {

// The picture as Qt offers it, telling when another program asks for its bytes.
class WatchedPicture final : public QMimeData {
public:
    explicit WatchedPicture(ClipboardReads &reads)
        : m_reads(&reads)
    {
    }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        // Rendering happens on this thread, inside the clipboard's window messages.
        if (m_reads)
            m_reads->readNow();
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    // The clipboard owns the data and may keep it longer than the ClipboardReads lives; the
    // pointer then turns null and the picture is still served.
    QPointer<ClipboardReads> m_reads;
};

} // namespace

ClipboardReads::ClipboardReads()
{
    if (qGuiApp)
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &ClipboardReads::clipboardChanged);
}

bool ClipboardReads::place(const QImage &picture, const QByteArray &png)
{
    // Leaving Waiting first makes readNow() and clipboardChanged() ignore whatever the replacement
    // below sets off.
    m_state = ClipboardPicture::Refused;
    m_readerProcess = 0;
    if (picture.isNull() || !qGuiApp)
        return false;
    auto *mime = new WatchedPicture(*this);
    mime->setImageData(picture);
    if (!png.isEmpty())
        mime->setData(QStringLiteral("PNG"), png);
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    if (!clipboard->ownsClipboard())
        return false;
    m_state = ClipboardPicture::Waiting;
    return true;
}

void ClipboardReads::refuse()
{
    m_state = ClipboardPicture::Refused;
    m_readerProcess = 0;
    tell();
}

ClipboardPicture ClipboardReads::stateFor(WindowId reader) const
{
    if (m_state != ClipboardPicture::Read)
        return m_state;
    DWORD process = 0;
    const HWND handle = liveHandle(reader);
    if (handle)
        GetWindowThreadProcessId(handle, &process);
    // A read by some other program, or a reader window that is gone, counts as still waiting for
    // this reader.
    return handle && process == m_readerProcess ? ClipboardPicture::Read : ClipboardPicture::Waiting;
}

void ClipboardReads::readNow()
{
    if (m_state != ClipboardPicture::Waiting)
        return;
    DWORD process = 0;
    if (const HWND foreground = GetForegroundWindow())
        GetWindowThreadProcessId(foreground, &process);
    // The program itself (Qt looking at its own clipboard) is no reader.
    if (process == 0 || process == GetCurrentProcessId())
        return;
    m_readerProcess = process;
    m_state = ClipboardPicture::Read;
    tell();
}

void ClipboardReads::clipboardChanged()
{
    // Placing a picture signals a change too; ownership tells that apart from another program's
    // copy.
    if (m_state != ClipboardPicture::Waiting || QGuiApplication::clipboard()->ownsClipboard())
        return;
    m_state = ClipboardPicture::TakenOver;
    tell();
}

void ClipboardReads::tell()
{
    // From the event loop, never from inside a clipboard request.
    QTimer::singleShot(0, this, [this] {
        // Looked up when the timer fires, so a watcher set meanwhile is the one called.
        if (m_watcher)
            m_watcher();
    });
}

} // namespace inkvane::win32
