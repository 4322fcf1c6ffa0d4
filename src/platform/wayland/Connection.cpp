/*
 * Opens a private wl_display, binds the globals it wants and pumps the socket from Qt's event
 * loop. open() connects, sets the registry listener and waits one round trip, in which global()
 * fills the members. Later readEvents() runs when the socket is readable and dispatchPending()
 * before the loop sleeps. Reads follow libwayland's order: prepare, then read or cancel.
 * checkError() turns the first error into m_broken and the lost() signal, after which the calls
 * that drive the display return at once.
 */
#include "Connection.h"

#include "Log.h"

#include "fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>

namespace inkvane::wayland {

namespace {

// The data is roundTrip()'s local flag, which the sync answer sets to end its loop.
void syncDone(void *data, wl_callback *, uint32_t)
{
    *static_cast<bool *>(data) = true;
}

const wl_callback_listener syncListener = {&syncDone};

// Asks for the lower of the two versions: more than the offer is a protocol error, and more than
// wanted could bring events the listeners have no handler for. An offer of 4 with 3 wanted binds
// 3; an offer of 1 binds 1.
template <typename T>
T *bind(wl_registry *registry, uint32_t name, const wl_interface *interface, uint32_t offered, uint32_t wanted)
{
    return static_cast<T *>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

} // namespace

std::unique_ptr<Connection> Connection::open()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        qCDebug(lcWayland) << "cannot connect to the Wayland display:" << std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<Connection> connection(new Connection(display));
    // The globals; what the bindings announce follows once their listeners are set.
    if (!connection->roundTrip(3000))
        return nullptr;
    return connection;
}

Connection::Connection(wl_display *display)
    : m_display(display)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(wl_display_get_fd(display), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0)
        m_compositorPid = peer.pid;
    static const wl_registry_listener registryListener = {&Connection::global, &Connection::globalRemove};
    m_registry = wl_display_get_registry(display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    m_notifier = new QSocketNotifier(wl_display_get_fd(display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Connection::readEvents);
    // What the backend asked for goes out before the event loop sleeps.
    if (auto *dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &Connection::dispatchPending);
}

Connection::~Connection()
{
    // The notifier goes first, while its descriptor is still open, and the proxies go before the
    // display they belong to. The flush sends their destroy requests, as disconnecting does not.
    delete m_notifier;
    if (m_fakeInput)
        org_kde_kwin_fake_input_destroy(m_fakeInput);
    if (m_virtualKeyboards)
        zwp_virtual_keyboard_manager_v1_destroy(m_virtualKeyboards);
    if (m_dataControl)
        zwlr_data_control_manager_v1_destroy(m_dataControl);
    if (m_toplevels)
        zwlr_foreign_toplevel_manager_v1_destroy(m_toplevels);
    if (m_seat)
        wl_seat_destroy(m_seat);
    wl_registry_destroy(m_registry);
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

void Connection::global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *self = static_cast<Connection *>(data);
    const QByteArray which(interface);
    // The first seat is the user's; the others are left alone.
    if (which == wl_seat_interface.name && !self->m_seat)
        self->m_seat = bind<wl_seat>(registry, name, &wl_seat_interface, version, 1);
    else if (which == zwlr_foreign_toplevel_manager_v1_interface.name && !self->m_toplevels)
        self->m_toplevels = bind<zwlr_foreign_toplevel_manager_v1>(
            registry, name, &zwlr_foreign_toplevel_manager_v1_interface, version, 3);
    else if (which == zwlr_data_control_manager_v1_interface.name && !self->m_dataControl)
        self->m_dataControl = bind<zwlr_data_control_manager_v1>(
            registry, name, &zwlr_data_control_manager_v1_interface, version, 2);
    else if (which == zwp_virtual_keyboard_manager_v1_interface.name && !self->m_virtualKeyboards)
        self->m_virtualKeyboards = bind<zwp_virtual_keyboard_manager_v1>(
            registry, name, &zwp_virtual_keyboard_manager_v1_interface, version, 1);
    // keyboard_key came in version 4; an older one is left alone.
    else if (which == org_kde_kwin_fake_input_interface.name && !self->m_fakeInput && version >= 4)
        self->m_fakeInput = bind<org_kde_kwin_fake_input>(registry, name, &org_kde_kwin_fake_input_interface, version, 4);
}

void Connection::globalRemove(void *, wl_registry *, uint32_t)
{
    // The globals bound here stay for the compositor's life.
}

void Connection::readEvents()
{
    if (m_broken)
        return;
    // Non-zero means events are still queued, and reading is not allowed before they are
    // dispatched. Handlers may queue more, so it asks again until the queue is empty.
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0) {
            checkError();
            return;
        }
    }
    wl_display_flush(m_display);
    // The socket has something: this read does not wait.
    wl_display_read_events(m_display);
    dispatchPending();
}

void Connection::dispatchPending()
{
    if (m_broken)
        return;
    // Dispatch before flush: the handlers may make requests, which then leave in the same pass. A
    // failed dispatch shows in the display's error, which checkError() reads.
    wl_display_dispatch_pending(m_display);
    wl_display_flush(m_display);
    checkError();
}

void Connection::catchUp()
{
    if (m_broken)
        return;
    pollfd fd{wl_display_get_fd(m_display), POLLIN, 0};
    if (::poll(&fd, 1, 0) > 0)
        readEvents();
    else
        dispatchPending();
}

void Connection::flush()
{
    if (!m_broken)
        wl_display_flush(m_display);
}

bool Connection::roundTrip(int timeoutMs)
{
    if (m_broken)
        return false;
    bool done = false;
    // The compositor handles requests in order, so the answer to this one comes after those to all
    // earlier ones.
    wl_callback *callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &syncListener, &done);
    QElapsedTimer clock;
    clock.start();
    while (!done && !m_broken) {
        if (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0)
                checkError();
            continue;
        }
        wl_display_flush(m_display);
        // The limit covers the whole wait: with 3000 given and 1200 ms gone, poll gets 1800.
        const int left = timeoutMs - int(clock.elapsed());
        pollfd fd{wl_display_get_fd(m_display), POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, left) <= 0) {
            // Gives the prepared read back; left open, it would hold up later reads.
            wl_display_cancel_read(m_display);
            break;
        }
        wl_display_read_events(m_display);
        wl_display_dispatch_pending(m_display);
        checkError();
    }
    if (!done)
        qCDebug(lcWayland) << "the compositor did not answer within" << timeoutMs << "ms";
    // After a time-out the answer may still come: without the proxy it is dropped instead of
    // written to a flag that is gone.
    wl_callback_destroy(callback);
    return done;
}

void Connection::checkError()
{
    if (m_broken || wl_display_get_error(m_display) == 0)
        return;
    qCDebug(lcWayland) << "the Wayland connection is lost:" << std::strerror(wl_display_get_error(m_display));
    // Set before the signal, so a slot that calls back in returns at once and lost() is not sent
    // again. A closed socket stays readable, so the notifier would otherwise keep firing.
    m_broken = true;
    m_notifier->setEnabled(false);
    Q_EMIT lost();
}

} // namespace inkvane::wayland
