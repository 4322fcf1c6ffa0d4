// The Wayland backend's own connection to the compositor: its globals, driven from the Qt event loop.
#pragma once

#include <QObject>

#include <memory>
#include <sys/types.h>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_data_control_manager_v1;
struct zwp_virtual_keyboard_manager_v1;
struct org_kde_kwin_fake_input;
class QSocketNotifier;

namespace inkvane::wayland {

// A wl_display of its own (Qt's is never touched), read whenever its socket has
// something and flushed before the event loop sleeps. It binds the globals the
// backend uses; any of them may be missing on a compositor that lacks it.
class Connection final : public QObject {
    Q_OBJECT
public:
    // Connects to the compositor named by WAYLAND_DISPLAY; empty when it cannot be reached.
    static std::unique_ptr<Connection> open();
    ~Connection() override;

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    wl_display *display() const { return m_display; }
    wl_seat *seat() const { return m_seat; }
    zwlr_foreign_toplevel_manager_v1 *toplevelManager() const { return m_toplevels; }
    zwlr_data_control_manager_v1 *dataControlManager() const { return m_dataControl; }
    zwp_virtual_keyboard_manager_v1 *virtualKeyboardManager() const { return m_virtualKeyboards; }
    // KWin's fake input, which KWin offers only to the programs its desktop entries trust.
    org_kde_kwin_fake_input *fakeInput() const { return m_fakeInput; }
    // The compositor's process, from the socket's peer; 0 when unknown.
    pid_t compositorPid() const { return m_compositorPid; }
    bool broken() const { return m_broken; }

    // Takes in what the compositor has sent so far, without waiting; sends what is queued.
    void catchUp();
    // Waits until the compositor has handled every request sent so far and its
    // answers are dispatched, at most the time given; false on time-out or a lost connection.
    bool roundTrip(int timeoutMs);
    // Sends the queued requests now.
    void flush();

Q_SIGNALS:
    // The compositor closed the connection or sent a protocol error.
    void lost();

private:
    explicit Connection(wl_display *display);
    void readEvents();
    void dispatchPending();
    void checkError();
    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    static void globalRemove(void *data, wl_registry *registry, uint32_t name);

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    zwlr_foreign_toplevel_manager_v1 *m_toplevels = nullptr;
    zwlr_data_control_manager_v1 *m_dataControl = nullptr;
    zwp_virtual_keyboard_manager_v1 *m_virtualKeyboards = nullptr;
    org_kde_kwin_fake_input *m_fakeInput = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    pid_t m_compositorPid = 0;
    bool m_broken = false;
};

} // namespace inkvane::wayland
