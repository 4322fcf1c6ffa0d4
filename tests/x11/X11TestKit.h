// Test windows and an independent look at the X server for the X11 tests.
#pragma once

#include "platform/WindowId.h"
#include "platform/X11Desktop.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace inkvane::test {

// An inkvane_testwin process and its window; stopped when it goes.
class TestWindow {
public:
    explicit TestWindow(const QStringList &arguments);
    // Another test client, such as the GTK one (gtkClient()), taking the same options.
    TestWindow(const QString &program, const QStringList &arguments);
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    // 0 when the window did not come up.
    WindowId id() const { return m_id; }
    // Ends the process; its window is destroyed with its connection.
    void kill();

private:
    QProcess m_process;
    WindowId m_id = 0;
};

// A Linux path as a Windows program under Wine names it (drive Z:).
QString onDriveZ(const QString &path);

// The tests' Win32 conversation window (tests/win32/testwin.c, built for Wine in
// INKVANE_WINE_TESTWIN) under Wine in the given prefix, logging to the file; ended when it goes.
class WineWindow {
public:
    WineWindow(const QString &prefix, const QString &log, const QStringList &arguments);
    ~WineWindow();
    WineWindow(const WineWindow &) = delete;
    WineWindow &operator=(const WineWindow &) = delete;

    // True once the window is shown; a prefix's first program starts its Wine first.
    bool shown(int timeoutMs = 60000) const;
    // The key presses and reads it logged, in order: "down XX" and "pasted ...".
    QStringList keysAndReads() const;

private:
    QString m_log;
    QProcess m_process;
};

// The base of the X11 test classes: the backend on the test's display and a folder of the test's own.
class X11TestCase : public QObject {
protected:
    // Opens the backend; true when it and the folder are there (for initTestCase to verify).
    bool openDesktop()
    {
        m_desktop = X11Desktop::open();
        return m_desktop && m_dir.isValid();
    }

    std::unique_ptr<X11Desktop> m_desktop;
    QTemporaryDir m_dir;
};

// The GTK 3 conversation window of the tests (gtkclient.py).
QString gtkClient();

// The server's number of a window id the backend gave out.
inline WindowId numberOf(WindowId id)
{
    return id & 0xFFFFFFFFu;
}
inline std::optional<WindowId> numberOf(std::optional<WindowId> id)
{
    if (!id)
        return std::nullopt;
    return numberOf(*id);
}

// A picture of random pixels, whose PNG is larger than one property takes: it goes in pieces.
QImage noisePicture(int width, int height, quint32 seed);
// A PNG file as 32-bit RGB; null when it cannot be read.
QImage loadPng(const QString &path);

// The lines of a file; empty when it does not exist.
QStringList readLines(const QString &path);
// The events of a keylog: each line's first tab-separated field (a line without times is kept whole).
QStringList readEvents(const QString &path);

// A connection of the test's own, to check what the backend did.
class XProbe {
public:
    XProbe();
    ~XProbe();
    XProbe(const XProbe &) = delete;
    XProbe &operator=(const XProbe &) = delete;

    // The rectangle of the window's ancestor just below the root (the frame), border included.
    std::optional<QRect> frameRect(WindowId window);
    WindowId activeWindow();
    WindowId rootWindow() const { return m_root; }
    WindowId focusWindow();
    QStringList netWmState(WindowId window);
    // The window's position among the root's children, bottom first; -1 when not found.
    int stackingIndex(WindowId window);
    void setFocus(WindowId window);
    // Presses or releases the key of the keysym through XTest.
    void fakeKey(xcb_keysym_t keysym, bool press);
    // The pointer through XTest, at root coordinates; sent at once without
    // waiting for the server (sync() waits for it to have taken them).
    void fakeMotion(QPoint at);
    void fakeButton(int button, bool press);
    void sync();
    // The keycodes that are down now.
    QList<int> keysDown();
    // A child window inside the window, mapped; it goes with this connection.
    WindowId createChild(WindowId parent);
    // True while the window is inside a frame of a window manager.
    bool framed(WindowId window) { return topLevelOf(static_cast<xcb_window_t>(window)) != window; }
    // True once the window manager has taken the window up: WM_STATE is NormalState
    // and _NET_FRAME_EXTENTS is set.
    bool managed(WindowId window);
    // Waits until the window manager has taken up each of the new windows and, where it
    // focuses new windows, has given the last of them the focus, so that an activation the
    // test asks for next is not undone by the window manager still at work on them. An
    // empty string when that was so, else what it waited for in vain.
    QString settleNewWindows(const QList<WindowId> &windows, int timeoutMs = 15000);
    // Takes the keyboard as a menu or a lock screen does; true when it got it.
    bool grabKeyboard();
    void ungrabKeyboard();
    // A window that names itself in _NET_SUPPORTING_WM_CHECK, as a running window manager's does.
    WindowId createWmCheck();
    void destroyWindow(WindowId window);
    // Sets (or with an empty list deletes) a property of the window: 32-bit values.
    void setProperty(WindowId window, const char *name, xcb_atom_t type, const QList<std::uint32_t> &values);
    // Sets a property of the window from raw bytes of the given format (8, 16 or 32).
    void setRawProperty(WindowId window, xcb_atom_t property, xcb_atom_t type, int format, const QByteArray &bytes);
    void deleteProperty(WindowId window, xcb_atom_t property);
    // Sets (or with an empty list deletes) a root property of 32-bit values.
    void setRootProperty(const char *name, xcb_atom_t type, const QList<std::uint32_t> &values);
    xcb_atom_t atom(const char *name);
    // Moves the keysym from its keycode to a free one (a MappingNotify for every
    // client); the second call puts it back. True when the mapping changed.
    bool moveKeysym(xcb_keysym_t keysym);
    bool restoreKeysym();
    // An unmapped window of this connection, such as a clipboard requestor.
    WindowId createHiddenWindow();
    // Asks for the CLIPBOARD in the target into the requestor's property, as any client
    // may, without waiting for an answer; time 0 is CurrentTime.
    void convertClipboard(WindowId requestor, const char *target, const char *property, xcb_timestamp_t time = 0);
    // The union of every client's event mask on the window; 0 when it does not exist.
    std::uint32_t allEventMasks(WindowId window);
    // The server's time now.
    xcb_timestamp_t serverTime();
    // The window owning the selection; 0 when none does.
    WindowId selectionOwner(const char *selection);
    // Asks the clipboard for the targets at once (MULTIPLE), running the event loop
    // meanwhile; one entry per target, empty where it was refused; empty when no answer came.
    std::optional<QList<std::optional<QByteArray>>> readMultiple(const QList<QByteArray> &targets);

private:
    xcb_window_t topLevelOf(xcb_window_t window);
    bool setKeysyms(xcb_keycode_t keycode, const QList<xcb_keysym_t> &keysyms);
    QList<xcb_keysym_t> keysymsOf(xcb_keycode_t keycode);

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
    std::uint8_t m_keysymsPerKeycode = 0;
    struct Moved {
        xcb_keycode_t from = 0, to = 0;
        QList<xcb_keysym_t> original;
    };
    std::optional<Moved> m_moved;
};

// Sends what is written to stderr to a file while it lives.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    // Ends the capture and returns what was written.
    QByteArray take();

private:
    int m_saved = -1;
    int m_file = -1;
};

} // namespace inkvane::test
