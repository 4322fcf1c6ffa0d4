// Conversation windows of the tests' own on Windows, and what a user does with the mouse there.
#pragma once

#include "platform/WindowId.h"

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
    // Starts the window and waits until it is shown; handle() is null when it did not come up.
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
bool bringToFront(HWND window);

// The pointer, moved and pressed by SendInput as a user's hand would.
void pointerTo(QPoint screen);
void pointerButton(bool press);
void clickAt(QPoint screen);
void strokeThrough(const QList<QPoint> &screenPoints);

} // namespace inkvane::test
