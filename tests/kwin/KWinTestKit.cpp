/*
 * Tests drive a running KWin from outside by three roads: D-Bus scripts that move windows, a D-Bus
 * screenshot read through a pipe, and Wayland connections that watch windows and feed input.
 * connectAndBind opens each Wayland connection, and the object or function that asked for it must
 * close it. Plasma's events are dispatched during round trips, so what it knows is as fresh as its
 * last sync(), which windows() runs before it answers. Requests return before their effect shows:
 * callers send one, then poll a Plasma until the state they want appears. ChatWindow puts this
 * together, starting a client process and waiting for KWin to list its window.
 */
#include "KWinTestKit.h"

#include "fake-input-client-protocol.h"
#include "plasma-window-management-client-protocol.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <wayland-client.h>

#include <cstring>

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <unistd.h>

namespace inkvane::test::kwin {

namespace {

// Builds the call without sending it, so the caller can still append arguments.
QDBusMessage scripting(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                          QStringLiteral("org.kde.kwin.Scripting"), method);
}

} // namespace

// The condition is JavaScript over the window variable w, such as "w.pid === 42", and every normal
// window it matches is moved. Without a size, the script's own g.width and g.height go in as
// expressions, so each window keeps its size. True means KWin accepted the script, not that a
// window has moved.
bool moveWindows(const QString &condition, QPoint to, std::optional<QSize> size)
{
    // KWin reads a script some time after "start": each mover keeps its file and
    // its name, and is unloaded only when the next one comes.
    static QTemporaryDir dir;
    // Counts the scripts handed over. The first call writes mover-1.js, tries to unload mover 0
    // and loads mover 1; the second writes mover-2.js and unloads mover 1. The count goes up just
    // before the load, so a file that fails to open uses up no number.
    static int movers = 0;
    QFile file(dir.filePath(QStringLiteral("mover-%1.js").arg(movers + 1)));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly))
        return false;
    // Each arg() fills the lowest-numbered marker left in the text, so a condition that itself
    // holds something like %2 would swallow a coordinate.
    file.write(QStringLiteral(
                   "var list = typeof workspace.windowList === 'function' ? workspace.windowList() : workspace.clientList();\n"
                   "for (var i = 0; i < list.length; ++i) {\n"
                   "    var w = list[i];\n"
                   "    if (w.normalWindow && (%1)) {\n"
                   "        var g = w.frameGeometry;\n"
                   "        w.frameGeometry = { x: %2, y: %3, width: %4, height: %5 };\n"
                   "    }\n"
                   "}\n")
                   .arg(condition)
                   .arg(to.x())
                   .arg(to.y())
                   .arg(size ? QString::number(size->width()) : QStringLiteral("g.width"))
                   .arg(size ? QString::number(size->height()) : QStringLiteral("g.height"))
                   .toUtf8());
    // Closing flushes the text to disk, which must happen before KWin is told the file's name.
    file.close();
    QDBusConnection bus = QDBusConnection::sessionBus();
    const auto plugin = [](int n) { return QStringLiteral("inkvane-test-mover-%1").arg(n); };
    QDBusMessage unload = scripting(QStringLiteral("unloadScript"));
    unload << plugin(movers);
    // The reply is ignored: on the first call there is no earlier mover to unload.
    bus.call(unload);
    QDBusMessage load = scripting(QStringLiteral("loadScript"));
    load << file.fileName() << plugin(++movers);
    const QDBusMessage loaded = bus.call(load);
    // A negative script id in the reply counts as a failed load, and then "start" is not sent.
    return loaded.type() == QDBusMessage::ReplyMessage && loaded.arguments().value(0).toInt() >= 0
           && bus.call(scripting(QStringLiteral("start"))).type() == QDBusMessage::ReplyMessage;
}

// The window may not be mapped yet when a script runs, and that script then moves nothing. So a
// fresh script is sent on each outer try, and each gets up to a second for the new position to
// show.
bool moveWindowsOf(qint64 pid, QPoint to)
{
    Plasma plasma;
    return waitUntil([&] {
        if (!moveWindows(QStringLiteral("w.pid === %1").arg(pid), to))
            return false;
        return waitUntil([&] {
            const auto window = plasma.window(pid);
            return window && window->geometry.topLeft() == to;
        }, 1000);
    });
}

// Captures the area given, or the whole workspace without one. A null image stands for any
// failure: no pipe, an error reply, or fewer bytes than announced.
QImage screenshot(std::optional<QRect> area)
{
    int fds[2];
    // Close-on-exec keeps programs the tests start from inheriting the pipe's ends.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const bool whole = !area;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"), QStringLiteral("org.kde.KWin.ScreenShot2"),
        whole ? QStringLiteral("CaptureWorkspace") : QStringLiteral("CaptureArea"));
    if (!whole)
        call << area->x() << area->y() << uint(area->width()) << uint(area->height());
    // The descriptor object duplicates the write end, and call keeps that duplicate until the
    // function returns. End of file therefore cannot mark the end of the picture, even once our
    // own end is closed below.
    call << QVariantMap{{QStringLiteral("native-resolution"), true}} << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    close(fds[1]);
    QByteArray data;
    QVariantMap result;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        result = qdbus_cast<QVariantMap>(reply.arguments().first());
    const int width = result.value(QStringLiteral("width")).toInt();
    const int height = result.value(QStringLiteral("height")).toInt();
    const int stride = result.value(QStringLiteral("stride")).toInt();
    // KWin writes the pixels after its answer and may keep its end of the pipe
    // open a while: read what the answer announced.
    const qsizetype wanted = qsizetype(stride) * height;
    // The byte count is worked out in qsizetype, so a large stride times height does not overflow
    // an int. With a stride of 6400 and 1000 rows, 6,400,000 bytes are wanted, which takes many
    // passes through the 65536-byte buffer.
    if (width > 0 && height > 0) {
        char buffer[65536];
        pollfd readable{fds[0], POLLIN, 0};
        // The ten seconds apply to each wait for more data, not to the whole transfer.
        while (data.size() < wanted && poll(&readable, 1, 10000) > 0) {
            const ssize_t got = read(fds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            data.append(buffer, got);
        }
    }
    close(fds[0]);
    if (width <= 0 || height <= 0 || data.size() < wanted)
        return {};
    const QImage image(reinterpret_cast<const uchar *>(data.constData()), width, height, stride,
                       QImage::Format(result.value(QStringLiteral("format")).toInt()));
    return image.convertToFormat(QImage::Format_RGB32);
}

namespace {

// The events the tests do not look at.
template <typename... Args>
void ignore(void *, Args...)
{
}

// Registry names as announced on one connection; zero means the global was not announced, and
// connectAndBind then binds nothing.
struct Globals {
    uint32_t management = 0;
    uint32_t managementVersion = 0;
    uint32_t fakeInput = 0;
};

void global(void *data, wl_registry *, uint32_t name, const char *interface, uint32_t version)
{
    auto *globals = static_cast<Globals *>(data);
    if (std::strcmp(interface, org_kde_plasma_window_management_interface.name) == 0) {
        globals->management = name;
        globals->managementVersion = version;
    } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        globals->fakeInput = name;
    }
}

// libwayland calls listeners by slot and aborts on an empty one, so events of no interest still
// need a function.
const wl_registry_listener registryListener = {&global, &ignore<wl_registry *, uint32_t>};

// Connects and binds one global; the registry goes again.
template <typename T>
T *connectAndBind(wl_display *&display, uint32_t Globals::*which, const wl_interface *interface, uint32_t wanted)
{
    // The display is handed back even when the bind fails, so a null result can still leave a
    // connection for the caller to close.
    display = wl_display_connect(nullptr);
    if (!display)
        return nullptr;
    Globals globals;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    // The announcements arrive during this round trip and fill globals through the listener.
    wl_display_roundtrip(display);
    T *bound = nullptr;
    if (globals.*which) {
        // Binding above the announced version is a protocol error, so window management takes the
        // lower of the two: 14 announced and 16 wanted binds 14.
        const uint32_t version = which == &Globals::management ? std::min(globals.managementVersion, wanted) : wanted;
        bound = static_cast<T *>(wl_registry_bind(registry, globals.*which, interface, version));
    }
    // The listener points at globals on this stack frame, so the registry must go before the
    // function returns.
    wl_registry_destroy(registry);
    return bound;
}

} // namespace

// The window listener holds a raw pointer to its entry. Entries therefore live behind unique_ptr,
// where their address stays put, and the handle must be destroyed before the entry is freed.
struct Plasma::Entry {
    PlasmaWindow window;
    org_kde_plasma_window *handle = nullptr;
    // Set once KWin has sent the window's initial state; until then windows() leaves it out.
    bool ready = false;
};

namespace {

Plasma::Entry *entryOf(void *data)
{
    return static_cast<Plasma::Entry *>(data);
}

// The slots follow the protocol's event order, so a handler in the wrong place would get another
// event's arguments. Handlers just store values; an unmapped window is marked here and removed
// later by windows().
const org_kde_plasma_window_listener windowListener = {
    [](void *data, org_kde_plasma_window *, const char *title) { entryOf(data)->window.title = QString::fromUtf8(title); },
    [](void *data, org_kde_plasma_window *, const char *appId) { entryOf(data)->window.appId = QString::fromUtf8(appId); },
    [](void *data, org_kde_plasma_window *, uint32_t flags) {
        // The flags carry the whole state each time, so a bit that is clear resets its field to
        // false.
        entryOf(data)->window.active = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
        entryOf(data)->window.minimized = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
        entryOf(data)->window.keepAbove = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_KEEP_ABOVE;
    },
    &ignore<org_kde_plasma_window *, int32_t>,
    &ignore<org_kde_plasma_window *, const char *>,
    [](void *data, org_kde_plasma_window *) { entryOf(data)->window.unmapped = true; },
    [](void *data, org_kde_plasma_window *) { entryOf(data)->ready = true; },
    &ignore<org_kde_plasma_window *, org_kde_plasma_window *>,
    [](void *data, org_kde_plasma_window *, int32_t x, int32_t y, uint32_t width, uint32_t height) {
        entryOf(data)->window.geometry = QRect(x, y, int(width), int(height));
    },
    &ignore<org_kde_plasma_window *>,
    [](void *data, org_kde_plasma_window *, uint32_t pid) { entryOf(data)->window.pid = pid; },
    &ignore<org_kde_plasma_window *, const char *>,
    &ignore<org_kde_plasma_window *, const char *>,
    &ignore<org_kde_plasma_window *, const char *, const char *>,
    &ignore<org_kde_plasma_window *, const char *>,
    &ignore<org_kde_plasma_window *, const char *>,
    &ignore<org_kde_plasma_window *, const char *>,
};

} // namespace

// Without a connection or the management global the object stays empty, and windows() returns
// nothing.
Plasma::Plasma()
{
    m_management = connectAndBind<org_kde_plasma_window_management>(
        m_display, &Globals::management, &org_kde_plasma_window_management_interface, 16);
    if (!m_management)
        return;
    // libwayland keeps the pointer to this table rather than a copy, so it must outlive the
    // constructor.
    static const org_kde_plasma_window_management_listener listener = {
        &ignore<org_kde_plasma_window_management *, uint32_t>,
        &Plasma::onWindow,
        &ignore<org_kde_plasma_window_management *, wl_array *>,
        &ignore<org_kde_plasma_window_management *, const char *>,
        &Plasma::onWindowWithUuid,
    };
    org_kde_plasma_window_management_add_listener(m_management, &listener, this);
    sync();
}

Plasma::~Plasma()
{
    // Window handles go first, then the manager, then the connection they all depend on.
    for (auto &[uuid, entry] : m_entries)
        org_kde_plasma_window_destroy(entry->handle);
    if (m_management)
        org_kde_plasma_window_management_destroy(m_management);
    if (m_display)
        wl_display_disconnect(m_display);
}

void Plasma::onWindow(void *, org_kde_plasma_window_management *, uint32_t)
{
    // Every window comes with its uuid as well (window_with_uuid), which names it for good.
}

void Plasma::onWindowWithUuid(void *data, org_kde_plasma_window_management *management, uint32_t, const char *uuid)
{
    auto *self = static_cast<Plasma *>(data);
    auto entry = std::make_unique<Entry>();
    entry->window.uuid = QString::fromUtf8(uuid);
    entry->handle = org_kde_plasma_window_management_get_window_by_uuid(management, uuid);
    // The listener is attached before any further dispatch, so the window's first events are not
    // lost. The pointer stays valid when the entry moves into the map, since only its ownership
    // moves.
    org_kde_plasma_window_add_listener(entry->handle, &windowListener, entry.get());
    self->m_entries[entry->window.uuid] = std::move(entry);
}

void Plasma::sync()
{
    // Twice: the windows announced, then what they say of themselves.
    wl_display_roundtrip(m_display);
    // Handlers in the first round trip request a handle for each new window; the second waits for
    // the events those requests bring.
    wl_display_roundtrip(m_display);
}

// Returns copies, which stay as they were while later calls update or erase entries.
std::vector<PlasmaWindow> Plasma::windows()
{
    std::vector<PlasmaWindow> shown;
    if (!m_management)
        return shown;
    sync();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // Removal waits until here, outside event dispatch, so no handle is destroyed inside its
        // own callback.
        if (it->second->window.unmapped) {
            org_kde_plasma_window_destroy(it->second->handle);
            it = m_entries.erase(it);
            continue;
        }
        if (it->second->ready)
            shown.push_back(it->second->window);
        ++it;
    }
    return shown;
}

// An empty title matches any window of the process, and the first match wins.
std::optional<PlasmaWindow> Plasma::window(qint64 pid, const QString &title)
{
    for (const PlasmaWindow &w : windows()) {
        if (w.pid == pid && (title.isEmpty() || w.title == title))
            return w;
    }
    return std::nullopt;
}

std::optional<PlasmaWindow> Plasma::active()
{
    for (const PlasmaWindow &w : windows()) {
        if (w.active)
            return w;
    }
    return std::nullopt;
}

bool Plasma::activate(const QString &uuid)
{
    sync();
    const auto it = m_entries.find(uuid);
    if (it == m_entries.end())
        return false;
    // The first value names the state bits to change, the second their new values; other states
    // stay untouched. True means the request was sent, and focus may still change later or not at
    // all.
    org_kde_plasma_window_set_state(it->second->handle, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                                    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
    wl_display_roundtrip(m_display);
    return true;
}

Pointer::Pointer()
{
    m_input = connectAndBind<org_kde_kwin_fake_input>(m_display, &Globals::fakeInput,
                                                      &org_kde_kwin_fake_input_interface, 4);
    if (m_input) {
        // Authentication comes before any input request. If the global could not be bound,
        // moveTo() and button() do nothing.
        org_kde_kwin_fake_input_authenticate(m_input, "Inkvane tests", "clicks and strokes of the tests");
        wl_display_roundtrip(m_display);
    }
}

Pointer::~Pointer()
{
    if (m_input)
        org_kde_kwin_fake_input_destroy(m_input);
    if (m_display) {
        // This pushes out the destroy request, and anything else still queued, before the
        // connection closes.
        wl_display_roundtrip(m_display);
        wl_display_disconnect(m_display);
    }
}

// Uses a connection of its own, so no Pointer is needed.
bool typeCtrlV()
{
    wl_display *display = nullptr;
    auto *input = connectAndBind<org_kde_kwin_fake_input>(display, &Globals::fakeInput, &org_kde_kwin_fake_input_interface, 4);
    if (!input) {
        if (display)
            wl_display_disconnect(display);
        return false;
    }
    org_kde_kwin_fake_input_authenticate(input, "Inkvane benchmarks", "types Ctrl+V as the floor of the send");
    const auto key = [&](uint32_t code, bool down) {
        org_kde_kwin_fake_input_keyboard_key(input, code, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    };
    // Ctrl must be down before V and released after it, or the client would see a plain V.
    key(KEY_LEFTCTRL, true);
    key(KEY_V, true);
    key(KEY_V, false);
    key(KEY_LEFTCTRL, false);
    // A negative result means the connection failed, so the keys cannot be counted as delivered.
    const bool sent = wl_display_roundtrip(display) >= 0;
    org_kde_kwin_fake_input_destroy(input);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return sent;
}

void Pointer::moveTo(QPoint p)
{
    if (!m_input)
        return;
    // Wayland's fixed-point numbers have 8 fractional bits, so x = 120 travels as 30720.
    org_kde_kwin_fake_input_pointer_motion_absolute(m_input, wl_fixed_from_int(p.x()), wl_fixed_from_int(p.y()));
    wl_display_roundtrip(m_display);
}

// Sends half a click: each press needs a matching release, with moveTo() calls in between for a
// stroke.
void Pointer::button(bool press)
{
    if (!m_input)
        return;
    org_kde_kwin_fake_input_button(m_input, BTN_LEFT,
                                   press ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    wl_display_roundtrip(m_display);
}

// Blocks until the window is listed, the process ends or 20 seconds pass; an empty uuid afterwards
// means there is no window to use.
ChatWindow::ChatWindow(Client client, const QString &title, const QString &keyLog, const QString &pasteTo,
                       const QStringList &more)
{
    if (!startClient(m_process, client, title, keyLog, pasteTo, more))
        return;
    Plasma plasma;
    const qint64 pid = m_process.processId();
    waitUntil([&] {
        if (const auto window = plasma.window(pid, title))
            m_uuid = window->uuid;
        return !m_uuid.isEmpty() || m_process.state() != QProcess::Running;
    }, 20000);
}

ChatWindow::~ChatWindow()
{
    close();
}

void ChatWindow::close()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The pid is read first because QProcess reports 0 once the process has ended.
    const qint64 pid = m_process.processId();
    endClient(m_process);
    Plasma plasma;
    // Waits until KWin has dropped the window as well, so what follows does not find a window that
    // is on its way out.
    waitUntil([&] { return !plasma.window(pid); }, 10000);
    m_uuid.clear();
}

} // namespace inkvane::test::kwin
