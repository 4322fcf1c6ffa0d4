// An independent look at KWin's windows, a pointer and conversation windows for the KWin tests.
#pragma once

#include "wayland/WaylandTestKit.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

struct org_kde_kwin_fake_input;
struct org_kde_plasma_window;
struct org_kde_plasma_window_management;
struct wl_display;

namespace inkvane::test::kwin {

// The waits, key logs, pictures and client rows of the Wayland tests.
using test::addClientRows;
using test::differingPixels;
using test::keyEvents;
using test::loadPng;
using test::checkKeysOnlyIntoTheActiveTarget;
using test::checkPictureReadByTheTarget;
using test::pngOf;
using test::sendUntilPasted;
using test::testPicture;
using test::waitUntil;

// Moves the windows for which the JavaScript condition on w holds (such as
// "w.pid === 42") to the point, as the user would by dragging them, through a
// KWin script of the test's own; false when KWin did not run it.
bool moveWindows(const QString &condition, QPoint to, std::optional<QSize> size = std::nullopt);

// Moves the windows of the process to the point and waits until KWin shows them
// there: KWin reads a mover some time after it started, and a client that places
// its own window as it maps it may undo the first move. False at the deadline.
bool moveWindowsOf(qint64 pid, QPoint to);

// What KWin shows, through its ScreenShot2 D-Bus interface: the whole
// workspace, or the area; null when KWin refused (the program must be trusted).
QImage screenshot(std::optional<QRect> area = std::nullopt);

// One window as KWin's window-management protocol describes it.
struct PlasmaWindow {
    QString uuid;
    QString title;
    QString appId;
    qint64 pid = 0;
    QRect geometry; // the outer frame
    bool active = false;
    bool minimized = false;
    bool keepAbove = false;
    bool unmapped = false;
};

// KWin's windows seen through org_kde_plasma_window_management on a connection of
// the test's own (not the backend's script): the test program must be trusted by
// the session (kwinsession.sh --trust).
class Plasma {
public:
    Plasma();
    ~Plasma();
    Plasma(const Plasma &) = delete;
    Plasma &operator=(const Plasma &) = delete;

    bool valid() const { return m_management != nullptr; }
    // Every window shown now, after taking in what KWin said.
    std::vector<PlasmaWindow> windows();
    // The shown window of the process with the title; empty when there is none.
    std::optional<PlasmaWindow> window(qint64 pid, const QString &title = {});
    std::optional<PlasmaWindow> active();
    // Asks KWin to activate the window, as a task bar does.
    bool activate(const QString &uuid);

    // Known only to the protocol's handlers.
    struct Entry;

private:
    void sync();
    static void onWindow(void *data, org_kde_plasma_window_management *, uint32_t id);
    static void onWindowWithUuid(void *data, org_kde_plasma_window_management *, uint32_t id, const char *uuid);

    wl_display *m_display = nullptr;
    org_kde_plasma_window_management *m_management = nullptr;
    std::map<QString, std::unique_ptr<Entry>> m_entries;
};

// A pointer of the tests' own: KWin's fake input, in the compositor's coordinates.
class Pointer final : public HandPointer {
public:
    Pointer();
    ~Pointer() override;
    Pointer(const Pointer &) = delete;
    Pointer &operator=(const Pointer &) = delete;

    bool valid() const override { return m_input != nullptr; }
    void moveTo(QPoint p) override;
    void button(bool press) override;

private:
    wl_display *m_display = nullptr;
    org_kde_kwin_fake_input *m_input = nullptr;
};

// Ctrl+V through a fake-input connection of its own, into the window with the
// keyboard focus, with a PC keyboard's keycodes; false when KWin refused.
bool typeCtrlV();

// A conversation window of one of the test clients, shown until it goes.
class ChatWindow {
public:
    using Client = test::ChatWindow::Client;
    ChatWindow(Client client, const QString &title, const QString &keyLog, const QString &pasteTo,
               const QStringList &more = {});
    ~ChatWindow();
    ChatWindow(const ChatWindow &) = delete;
    ChatWindow &operator=(const ChatWindow &) = delete;

    // True once the window is shown and KWin lists it.
    bool shown() const { return !m_uuid.isEmpty(); }
    qint64 pid() const { return m_process.processId(); }
    QString uuid() const { return m_uuid; }
    // Ends the process, and waits until KWin no longer lists its window.
    void close();

private:
    QProcess m_process;
    QString m_uuid;
};

} // namespace inkvane::test::kwin
