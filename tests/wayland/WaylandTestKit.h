// Conversation windows, a pointer and an independent look at sway for the Wayland tests (the KWin tests share its helpers).
#pragma once

#include "platform/Desktop.h"
#include "platform/wayland/sway/SwayIpc.h"
#include "platform/wayland/sway/SwayTree.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct wl_display;
struct zwlr_virtual_pointer_v1;

namespace inkvane::test {

// Waits, with the event loop running, until the condition holds; false at the deadline.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000);

// sway's IPC on $SWAYSOCK, as the tests look at it (not through the backend).
class Sway {
public:
    Sway();
    // Every view of the tree now.
    std::vector<wayland::sway::SwayView> views();
    // The view of the process with the title; empty when there is none.
    std::optional<wayland::sway::SwayView> view(qint64 pid, const QString &title = {});
    bool command(const QByteArray &text);

private:
    wayland::sway::SwayIpc m_ipc;
};

// A conversation window of one of the test clients, shown until it goes.
class ChatWindow {
public:
    enum class Client { Qt, Gtk4, Gtk3OnXWayland };
    ChatWindow(Client client, const QString &title, const QString &keyLog, const QString &pasteTo,
               const QStringList &more = {});
    ~ChatWindow();
    ChatWindow(const ChatWindow &) = delete;
    ChatWindow &operator=(const ChatWindow &) = delete;

    // True once the window is shown and sway knows it.
    bool shown() const { return m_conId != 0; }
    qint64 pid() const { return m_process.processId(); }
    std::int64_t conId() const { return m_conId; }
    // Ends the process, and waits until sway no longer shows its window.
    void close();

    static QString name(Client client);

private:
    QProcess m_process;
    std::int64_t m_conId = 0;
};

// Starts one of the test clients (a native Qt 6 or GTK 4 window, or GTK 3 on
// XWayland) showing the title, logging its keys and saving what it pastes;
// false when it did not start. The caller waits for its window.
bool startClient(QProcess &process, ChatWindow::Client client, const QString &title, const QString &keyLog,
                 const QString &pasteTo, const QStringList &more = {});
// Ends a client started so: asked first, then killed.
void endClient(QProcess &process);

// The key log of a test client: its events in order, without the times.
QStringList keyEvents(const QString &keyLog);

// The rows of a test run once for each client, in a column "client"; the
// native ones alone where there is no XWayland.
void addClientRows(bool withXWayland = true);

// A small picture with a stroke across it, and its PNG, for the clipboard's tests.
QImage testPicture();
QByteArray pngOf(const QImage &image);
// How many pixels of two pictures of one size differ in colour; -1 when their sizes differ.
int differingPixels(const QImage &a, const QImage &b);

// Activation and keys as every Wayland backend does them, for a target and
// another program's window, both shown and neither active: the target activated
// on request (as the compositor says too, where the check is given), keys only
// into it while it is in front, nothing into the other one, before or after it
// closed. A failed check returns at once (QTest::currentTestFailed()).
void checkKeysOnlyIntoTheActiveTarget(Desktop &desktop, WindowId target, WindowId other,
                                      const std::function<void()> &closeOther, const QString &targetLog,
                                      const QString &otherLog, const std::function<bool()> &activeAsTheCompositorSays = {});

// The clipboard as every Wayland backend keeps it, with the target in front: the
// target pastes the picture whole and the backend knows its program read it; a
// read by another program first is not the target's; another program taking the
// clipboard is seen. A failed check returns at once (QTest::currentTestFailed()).
void checkPictureReadByTheTarget(Desktop &desktop, WindowId target, const QString &keyLog, const QString &pasted);

// Clicks "发送" again, as a user would, when the window did not become active in
// time (on a busy machine the compositor can answer late), at most three times;
// true once the paste reached the window's key log.
bool sendUntilPasted(const std::function<void()> &clickSend, const QString &keyLog, int waitMs);

// A PNG file's pixels as RGB32, whatever the PNG's own format and colour space; null when unreadable.
QImage loadPng(const QString &path);

// What the tests' pointers do with the left button, at a hand's pace: a press
// and its release never in one instant.
class HandPointer {
public:
    virtual ~HandPointer() = default;
    virtual bool valid() const = 0;
    virtual void moveTo(QPoint p) = 0;
    virtual void button(bool press) = 0;
    void click(QPoint p);
    void stroke(const QList<QPoint> &points);
};

// A pointer of the tests' own (a virtual pointer of the compositor), on the one output.
class Pointer final : public HandPointer {
public:
    Pointer();
    ~Pointer() override;
    Pointer(const Pointer &) = delete;
    Pointer &operator=(const Pointer &) = delete;

    bool valid() const override { return m_pointer != nullptr; }
    void moveTo(QPoint p) override;
    void button(bool press) override;

private:
    void frame();
    wl_display *m_display = nullptr;
    zwlr_virtual_pointer_v1 *m_pointer = nullptr;
    QSize m_extent;
};

} // namespace inkvane::test
