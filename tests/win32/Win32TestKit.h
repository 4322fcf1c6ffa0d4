// Conversation windows of the tests' own on Windows, and what a user does with the mouse there.
#pragma once

#include "platform/WindowId.h"

#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <windows.h>

namespace inkvane::test {

// The tests' conversation window (inkvane_testwin_win32.exe) in a process of its own.
class TestWindow {
public:
    // Starts the window and waits until it is shown and, with a window manager, the
    // active window; handle() is null when it did not come up.
    explicit TestWindow(const QString &title, QRect rect = QRect(100, 100, 400, 300));
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    HWND handle() const { return m_handle; }
    WindowId id() const;
    // The key lines of the log ("down 11", "up 56", "pasted ..."), in order.
    QStringList log() const;
    // What the last Ctrl+V saved of the clipboard.
    QString pastedFile(const QString &suffix) const;
    // Asks the window to close and waits until its process has ended.
    bool close();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    HWND m_handle = nullptr;
};

// The window's rectangle as Windows gives it, in physical pixels.
QRect frameOf(HWND window);
// The screen position of the window's client area.
QPoint clientOrigin(HWND window);
// Makes the window the foreground window, as a click into it would; true once it is.
// Only Wine's own idea of the foreground: the window manager is not asked.
bool bringToFront(HWND window);

// The X window that Wine shows the window in (0 when Wine does not say).
quint64 xWindowOf(HWND window);
// The X server's active window (the root's _NET_ACTIVE_WINDOW), 0 when none.
quint64 xActiveWindow();
// A click with the X server's own pointer (XTest, through xdotool), which the window
// manager sees as it sees a user's: it focuses and raises the window clicked into.
// Empty when the click went out, else what went wrong.
QString xClickAt(QPoint screen);
// The window manager's own activation request for the window (as a taskbar makes
// it), then waits until the window manager has made it the active X window and
// Windows names it the foreground window. Empty once both hold (or when there is no
// window manager), else what was waited for and what was seen instead.
QString activateThroughWindowManager(HWND window, int timeoutMs = 10000);
// A click at the screen point inside the window and the window manager's own
// activation request for it, then waits until the window manager has made it the
// active X window and Windows names it the foreground window.
// Empty once both hold, else what was waited for and what was seen instead.
QString clickToActivate(HWND window, QPoint screen, int timeoutMs = 10000);

// The pointer, moved and pressed by SendInput as a user's hand would.
void pointerTo(QPoint screen);
void pointerButton(bool press);
void clickAt(QPoint screen);
void strokeThrough(const QList<QPoint> &screenPoints);

} // namespace inkvane::test
