#include "Win32Desktop.h"

#include "Integrity.h"
#include "Keys.h"
#include "Scale.h"
#include "Title.h"
#include "WindowIdentity.h"

#include <QLoggingCategory>

#include <windows.h>
#include <dwmapi.h>

#include <iterator>
#include <string>
#include <utility>

namespace inkvane {

Q_LOGGING_CATEGORY(lcWin32, "inkvane.win32", QtWarningMsg)

namespace {

// A rectangle of Windows', whose right and bottom lie just outside it.
QRect rectOf(const RECT &r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

// The frame the user sees, in physical pixels. Since Windows 10 GetWindowRect
// includes invisible resize borders left, right and below the visible frame;
// DWM knows the visible one. Where DWM cannot answer (composition off, Wine),
// GetWindowRect is the frame.
std::optional<QRect> visibleFrame(HWND window)
{
    RECT r{};
    if (FAILED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r))) {
        if (!GetWindowRect(window, &r))
            return std::nullopt;
    }
    return rectOf(r);
}

// How far the visible frame's top-left lies inside the window's own rectangle.
std::optional<QPoint> invisibleBorder(HWND window)
{
    RECT outer{};
    const auto visible = visibleFrame(window);
    if (!visible || !GetWindowRect(window, &outer))
        return std::nullopt;
    return visible->topLeft() - QPoint(outer.left, outer.top);
}

BOOL CALLBACK addMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        auto *areas = reinterpret_cast<std::vector<MonitorArea> *>(data);
        areas->push_back({win32::toLogical(rectOf(info.rcMonitor)), win32::toLogical(rectOf(info.rcWork))});
    }
    return TRUE;
}

} // namespace

std::unique_ptr<Win32Desktop> Win32Desktop::open()
{
    return std::make_unique<Win32Desktop>();
}

std::optional<WindowId> Win32Desktop::foregroundWindow()
{
    // Null while the foreground changes hands or a secure desktop is shown.
    return win32::windowIdOf(GetForegroundWindow());
}

std::optional<QString> Win32Desktop::windowTitle(WindowId window)
{
    const HWND handle = win32::liveHandle(window);
    if (!handle)
        return std::nullopt;
    // Through the wide API: the title does not depend on the ANSI code page. The
    // buffer holds more than the kept bytes, so the cut falls on the UTF-8 text.
    std::u16string text(512, u'\0');
    SetLastError(ERROR_SUCCESS);
    const int length = GetWindowTextW(handle, reinterpret_cast<wchar_t *>(text.data()), static_cast<int>(text.size()));
    if (length == 0 && GetLastError() != ERROR_SUCCESS) {
        qCDebug(lcWin32) << "no title for" << Qt::hex << window << GetLastError();
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(length));
    return win32::titleFromUtf16(text);
}

std::optional<QStringList> Win32Desktop::windowClassNames(WindowId window)
{
    const HWND handle = win32::liveHandle(window);
    if (!handle)
        return std::nullopt;
    // Class names are at most 256 characters long.
    wchar_t name[257] = {};
    const int length = GetClassNameW(handle, name, static_cast<int>(std::size(name)));
    if (length <= 0)
        return win32::liveHandle(window) ? std::optional<QStringList>(QStringList()) : std::nullopt;
    return QStringList{QString::fromWCharArray(name, length)};
}

std::optional<QRectF> Win32Desktop::windowRect(WindowId window)
{
    const HWND handle = win32::liveHandle(window);
    // A minimised window sits far off the screen and a hidden one nowhere: neither has a place to dock to.
    if (!handle || IsIconic(handle) || !IsWindowVisible(handle))
        return std::nullopt;
    const auto frame = visibleFrame(handle);
    if (!frame)
        return std::nullopt;
    return win32::toLogical(*frame);
}

bool Win32Desktop::windowExists(WindowId window)
{
    return win32::liveHandle(window) != nullptr;
}

bool Win32Desktop::moveWindowFrame(WindowId window, QPointF topLeft)
{
    const HWND handle = win32::liveHandle(window);
    if (!handle)
        return false;
    const auto frame = visibleFrame(handle);
    const auto border = invisibleBorder(handle);
    if (!frame || !border)
        return false;
    // The visible top-left goes on the point; SetWindowPos places the whole
    // rectangle, invisible borders included.
    const QPoint wanted = win32::toPhysical(topLeft);
    if (frame->topLeft() == wanted)
        return true;
    const QPoint outer = wanted - *border;
    if (!SetWindowPos(handle, nullptr, outer.x(), outer.y(), 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE)) {
        qCDebug(lcWin32) << "move refused" << GetLastError();
        return false;
    }
    return true;
}

bool Win32Desktop::stackAbove(WindowId window, WindowId sibling)
{
    const HWND handle = win32::liveHandle(window);
    const HWND below = win32::liveHandle(sibling);
    if (!handle || !below)
        return false;
    // At the top of the windows that are not topmost; Qt's raise() could activate it.
    if (GetWindow(below, GW_HWNDPREV) == handle)
        return true;
    if (!SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER)) {
        qCDebug(lcWin32) << "restack refused" << GetLastError();
        return false;
    }
    return true;
}

std::vector<MonitorArea> Win32Desktop::monitorAreas()
{
    // The work area is the monitor less the taskbar and the docked application bars.
    std::vector<MonitorArea> areas;
    if (!EnumDisplayMonitors(nullptr, nullptr, addMonitor, reinterpret_cast<LPARAM>(&areas)))
        qCDebug(lcWin32) << "monitors not enumerated" << GetLastError();
    return areas;
}

namespace {

struct ProgramSearch {
    HWND window;
    DWORD process;
    std::vector<WindowId> found;
};

BOOL CALLBACK addProgramWindow(HWND candidate, LPARAM data)
{
    auto *search = reinterpret_cast<ProgramSearch *>(data);
    if (!IsWindowVisible(candidate))
        return TRUE;
    DWORD process = 0;
    GetWindowThreadProcessId(candidate, &process);
    // An owned window is what X11 calls transient for its owner.
    if (candidate == search->window || process == search->process || GetWindow(candidate, GW_OWNER) == search->window)
        search->found.push_back(win32::windowIdOf(candidate));
    return TRUE;
}

} // namespace

std::vector<WindowId> Win32Desktop::programWindows(WindowId window)
{
    const HWND handle = win32::liveHandle(window);
    if (!handle)
        return {};
    ProgramSearch search{handle, 0, {}};
    GetWindowThreadProcessId(handle, &search.process);
    if (!EnumWindows(addProgramWindow, reinterpret_cast<LPARAM>(&search)))
        qCDebug(lcWin32) << "windows not enumerated" << GetLastError();
    return search.found;
}

// Windows gives the foreground only to a program that the user is working in: a
// background process's SetForegroundWindow is refused (the "foreground lock";
// the taskbar button flashes instead). The send starts with a click on
// Inkvane's own send button, so Inkvane is the foreground program and may hand
// the foreground on. When Windows refuses all the same (another program took the
// foreground meanwhile, or the user's input is locked), the target never becomes
// the foreground window, the send gives up after its deadline and types
// nothing. Nothing tries to get round the lock (no attaching to another
// thread's input, no synthetic Alt press): the keys would then risk landing in a
// window that is not the target.
bool Win32Desktop::requestActivation(WindowId window)
{
    const HWND handle = win32::liveHandle(window);
    if (!handle)
        return false;
    // Asynchronous requests: a conversation window whose program hangs cannot hold up Inkvane.
    if (IsIconic(handle))
        ShowWindowAsync(handle, SW_RESTORE);
    constexpr UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS;
    // On top of all other windows, then back among the ordinary ones: never left
    // topmost. A window that is topmost by its own choice stays so.
    const bool ownTopmost = (GetWindowLongPtrW(handle, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    if (!ownTopmost) {
        SetWindowPos(handle, HWND_TOPMOST, 0, 0, 0, 0, keep);
        SetWindowPos(handle, HWND_NOTOPMOST, 0, 0, 0, 0, keep);
    }
    if (!SetForegroundWindow(handle))
        qCDebug(lcWin32) << "foreground refused for" << Qt::hex << window;
    return win32::liveHandle(window) != nullptr;
}

bool Win32Desktop::isActiveWindow(WindowId window)
{
    const HWND handle = win32::liveHandle(window);
    // The foreground window's thread owns the keyboard focus, so keys go into it.
    return handle && GetForegroundWindow() == handle;
}

bool Win32Desktop::modifiersHeld()
{
    return win32::modifierKeyHeld();
}

bool Win32Desktop::typeKeysInto(WindowId target, KeyString keys)
{
    const HWND handle = win32::liveHandle(target);
    if (!handle || GetForegroundWindow() != handle)
        return false;
    if (!win32::keysWouldReach(handle)) {
        qCDebug(lcWin32) << "target runs with higher rights; no keys typed";
        return false;
    }
    std::vector<INPUT> events = win32::keyEventsFor(keys);
    // One call: no key of the user's falls between ours.
    const UINT sent = SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
    if (sent != events.size()) {
        qCDebug(lcWin32) << "SendInput inserted" << sent << "of" << events.size() << GetLastError();
        return false;
    }
    return true;
}

bool Win32Desktop::putImageOnClipboard(const QImage &image, const QByteArray &png)
{
    // Qt offers the image as CF_DIB and CF_DIBV5, from which Windows makes
    // CF_BITMAP for the programs that ask for it; many programs prefer the
    // registered "PNG" format, which carries the same bytes as on X11.
    if (image.isNull() || png.isEmpty())
        return false;
    m_offered = QImage();
    if (!m_reads.place(image, png)) {
        qCDebug(lcWin32) << "the clipboard was not taken";
        return false;
    }
    return true;
}

bool Win32Desktop::offerPicture(const QImage &picture)
{
    // The clipboard is taken at once with the bitmap formats; the PNG joins them when it is made.
    m_offered = picture;
    if (m_reads.place(picture, QByteArray()))
        return true;
    m_offered = QImage();
    qCDebug(lcWin32) << "the clipboard was not taken";
    return false;
}

void Win32Desktop::providePicturePng(const QByteArray &png)
{
    if (m_offered.isNull())
        return;
    const QImage picture = std::exchange(m_offered, QImage());
    // A program that has read the bitmap already, or took the clipboard, keeps what it has.
    if (m_reads.state() != ClipboardPicture::Waiting)
        return;
    if (png.isEmpty()) {
        m_reads.refuse();
        return;
    }
    if (!m_reads.place(picture, png))
        m_reads.refuse();
}

ClipboardPicture Win32Desktop::clipboardPicture(WindowId reader)
{
    return m_reads.stateFor(reader);
}

void Win32Desktop::setClipboardWatcher(std::function<void()> changed)
{
    m_reads.setWatcher(std::move(changed));
}

} // namespace inkvane
