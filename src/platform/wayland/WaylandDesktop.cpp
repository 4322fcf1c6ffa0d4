/*
 * Answers the program's questions about windows, focus and the clipboard through a window list, a
 * keyboard, a clipboard and a compositor adapter built around one connection. Window ids pass
 * through resolve(), which first takes in what the compositor has sent and then accepts either a
 * list id or the winId of one of the program's own windows. The adapter may be absent: then
 * rectangles, moves, stacking and monitor areas are unavailable and no window counts as the
 * program's own. Keys go out only after a wait, a round trip and a fresh focus check, in that
 * order.
 */
#include "WaylandDesktop.h"

#include "Clipboard.h"
#include "Compositor.h"
#include "Connection.h"
#include "Log.h"
#include "Toplevels.h"
#include "VirtualKeyboard.h"
#include "XWaylandFocus.h"
#include "sway/SwayAdapter.h"

#include <QGuiApplication>
#include <QWindow>

#include <unistd.h>

namespace inkvane::wayland {

namespace {

// How long the compositor may take to confirm the state before keys go out.
constexpr int KeyCheckMs = 500;

} // namespace

std::unique_ptr<WaylandDesktop> WaylandDesktop::open()
{
    auto connection = Connection::open();
    if (!connection)
        return nullptr;
    if (!connection->toplevelManager() || !connection->seat()) {
        qCDebug(lcWayland) << "the compositor offers no foreign-toplevel manager or no seat";
        return nullptr;
    }
    auto toplevels = std::make_unique<Toplevels>(connection->toplevelManager(), connection->seat());
    // The keyboard gets a reference to the connection, so the connection must stay alive as long
    // as the keyboard does.
    auto keyboard = VirtualKeyboard::open(*connection);
    auto clipboard = Clipboard::open(*connection);
    if (!keyboard || !clipboard) {
        qCDebug(lcWayland) << "the compositor offers no virtual keyboard or no data-control";
        return nullptr;
    }
    // The windows there are already, and the keymap on its way.
    if (!connection->roundTrip(3000))
        return nullptr;
    auto sway = sway::SwayAdapter::open(*toplevels);
    const char *family = sway ? "sway" : "none";
    // Moving the unique_ptrs leaves the objects where they are, so the references the keyboard and
    // the adapter were opened with still hold.
    return assemble({std::move(connection), std::move(toplevels), std::move(keyboard), std::move(clipboard),
                     std::move(sway)},
                    family);
}

std::unique_ptr<WaylandDesktop> WaylandDesktop::assemble(Parts parts, const char *family)
{
    // The constructor is private, out of reach of std::make_unique, hence the plain new.
    return std::unique_ptr<WaylandDesktop>(new WaylandDesktop(std::move(parts), family));
}

WaylandDesktop::WaylandDesktop(Parts parts, const char *family)
    : m_connection(std::move(parts.connection))
    , m_toplevels(std::move(parts.windows))
    , m_keyboard(std::move(parts.keys))
    , m_clipboard(std::move(parts.clipboard))
    , m_compositor(std::move(parts.compositor))
    , m_xfocus(std::make_unique<XWaylandFocus>())
{
    qCDebug(lcWayland) << "connected; compositor adapter:" << family;
    // The clipboard is also the context object, so the connection ends with it. The watcher is
    // looked up at each change, so one set later, or replaced, takes effect without connecting
    // again.
    QObject::connect(m_clipboard.get(), &Clipboard::changed, m_clipboard.get(), [this] {
        if (m_clipboardWatcher)
            m_clipboardWatcher();
    });
    QObject::connect(m_toplevels.get(), &WindowList::appeared, m_toplevels.get(), [this](WindowId id) {
        const Toplevel *toplevel = m_toplevels->find(id);
        if (toplevel && m_compositor && isOwn(*toplevel))
            m_compositor->ownWindowAppeared(*toplevel);
    });
    // Our own windows shown before the connection was made.
    m_toplevels->forEach([this](const Toplevel &t) {
        if (m_compositor && isOwn(t))
            m_compositor->ownWindowAppeared(t);
    });
}

// Defined here, where the parts are complete types; the header only declares them. Members go in
// reverse order of declaration: the adapter before the window list it may refer to, and the
// connection after the parts that use it.
WaylandDesktop::~WaylandDesktop() = default;

bool WaylandDesktop::isOwn(const Toplevel &toplevel)
{
    // Without an adapter the process is unknown and the answer is false, so the program's own
    // windows then go by their list ids like any other.
    return m_compositor && m_compositor->pid(toplevel) == getpid();
}

QWindow *WaylandDesktop::ownWindowOf(const Toplevel &toplevel)
{
    if (!isOwn(toplevel))
        return nullptr;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        // The process alone does not tell which of our windows it is, so the title must match
        // exactly too. The handle() test keeps out windows with no platform window yet, for which
        // a later winId() would create one.
        if (window->handle() && window->isVisible() && window->title() == toplevel.title)
            return window;
    }
    return nullptr;
}

const Toplevel *WaylandDesktop::resolve(WindowId window)
{
    // 0 is what foregroundWindow() gives when no window is active, so it names none.
    if (window == 0)
        return nullptr;
    m_connection->catchUp();
    if (const Toplevel *toplevel = m_toplevels->find(window))
        return toplevel;
    // One of our own windows, by its winId.
    const Toplevel *own = nullptr;
    // forEach() cannot be stopped early, so the first match is kept and later windows are skipped.
    m_toplevels->forEach([&](const Toplevel &t) {
        if (!own) {
            const QWindow *shown = ownWindowOf(t);
            if (shown && WindowId(shown->winId()) == window)
                own = &t;
        }
    });
    return own;
}

std::optional<WindowId> WaylandDesktop::foregroundWindow()
{
    m_connection->catchUp();
    // An empty result means the compositor cannot be asked; 0 means it was asked and no window is
    // active.
    if (m_connection->broken())
        return std::nullopt;
    const Toplevel *active = m_toplevels->activated();
    if (!active)
        return WindowId{0};
    if (const QWindow *own = ownWindowOf(*active))
        return WindowId(own->winId());
    return active->id;
}

std::optional<QString> WaylandDesktop::windowTitle(WindowId window)
{
    const Toplevel *toplevel = resolve(window);
    if (!toplevel)
        return std::nullopt;
    // The first 255 bytes of UTF-8, an incomplete character at the cut dropped.
    QByteArray utf8 = toplevel->title.toUtf8();
    if (utf8.size() > 255) {
        qsizetype cut = 255;
        // utf8[cut] is the first byte to be dropped. While it is a continuation byte (10xxxxxx)
        // the cut is inside a character and moves back to its lead byte. With 254 ASCII letters
        // and then a three-byte character at 254 to 256, the cut goes from 255 to 254 and the
        // whole character is dropped.
        while (cut > 0 && (quint8(utf8[cut]) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    return QString::fromUtf8(utf8);
}

std::optional<QStringList> WaylandDesktop::windowClassNames(WindowId window)
{
    const Toplevel *toplevel = resolve(window);
    if (!toplevel)
        return std::nullopt;
    return toplevel->appId.isEmpty() ? QStringList() : QStringList{toplevel->appId};
}

std::optional<QRectF> WaylandDesktop::windowRect(WindowId window)
{
    const Toplevel *toplevel = resolve(window);
    if (!toplevel || !m_compositor || toplevel->minimized)
        return std::nullopt;
    return m_compositor->frame(*toplevel);
}

bool WaylandDesktop::windowExists(WindowId window)
{
    return resolve(window) != nullptr;
}

bool WaylandDesktop::moveWindowFrame(WindowId window, QPointF topLeft)
{
    const Toplevel *toplevel = resolve(window);
    return toplevel && m_compositor && m_compositor->moveFrame(*toplevel, topLeft);
}

bool WaylandDesktop::stackAbove(WindowId window, WindowId sibling)
{
    const Toplevel *own = resolve(window);
    const Toplevel *other = own ? resolve(sibling) : nullptr;
    return other && m_compositor && m_compositor->stackAbove(*own, *other);
}

std::vector<MonitorArea> WaylandDesktop::monitorAreas()
{
    return m_compositor ? m_compositor->monitorAreas() : std::vector<MonitorArea>();
}

std::vector<WindowId> WaylandDesktop::programWindows(WindowId window)
{
    const Toplevel *toplevel = resolve(window);
    if (!toplevel)
        return {};
    const WindowId id = toplevel->id;
    // 0 stands for an unknown process and matches nothing below, which leaves only the dialogs.
    const pid_t pid = m_compositor ? m_compositor->pid(*toplevel) : 0;
    // The list starts with the id as the caller gave it, which may be a winId; the windows added
    // after it carry list ids.
    std::vector<WindowId> windows{window};
    m_toplevels->forEach([&](const Toplevel &other) {
        // A pid above 0 can only have come from the adapter, so m_compositor is not null when it
        // is used here.
        if (other.id != id && (other.parent == id || (pid > 0 && m_compositor->pid(other) == pid)))
            windows.push_back(other.id);
    });
    return windows;
}

bool WaylandDesktop::requestActivation(WindowId window)
{
    const Toplevel *toplevel = resolve(window);
    // The list knows only its own ids, so it is given toplevel->id and not the caller's id, which
    // may be a winId.
    if (!toplevel || !m_toplevels->activate(toplevel->id)) {
        qCDebug(lcWayland) << "cannot activate" << window << ": it is gone";
        return false;
    }
    qCDebug(lcWayland) << "activation asked for" << toplevel->id << toplevel->title;
    m_connection->flush();
    // True says only that the request was sent; isActiveWindow() tells whether the window became
    // active.
    return true;
}

bool WaylandDesktop::hasFocus(const Toplevel &toplevel)
{
    if (!toplevel.activated)
        return false;
    // The compositor activates an X11 window before XWayland gives it X's focus;
    // keys sent in between went elsewhere.
    const std::uint32_t xwindow = m_compositor ? m_compositor->xwaylandWindow(toplevel) : 0;
    if (!xwindow)
        return true;
    // When X cannot be asked, the compositor's word that the window is active is enough.
    return m_xfocus->focusInside(xwindow).value_or(true);
}

bool WaylandDesktop::isActiveWindow(WindowId window)
{
    const Toplevel *toplevel = resolve(window);
    return toplevel && hasFocus(*toplevel);
}

bool WaylandDesktop::modifiersHeld()
{
    // The compositor keeps each keyboard's modifiers apart: what the user holds on
    // the real keyboard does not join the virtual keyboard's keys.
    return false;
}

bool WaylandDesktop::typeKeysInto(WindowId target, KeyString keys)
{
    // The first keys wait until the keymap has settled; the check follows the wait.
    m_keyboard->waitUntilSettled();
    // Activation changes already made by the compositor arrive with this round trip. With no
    // answer within KeyCheckMs no keys are sent, since the focus known here could be out of date.
    if (!m_connection->roundTrip(KeyCheckMs))
        return false;
    // Looked up only after both waits, because the target may have closed or lost the focus during
    // them.
    const Toplevel *toplevel = resolve(target);
    if (!toplevel || !hasFocus(*toplevel)) {
        qCDebug(lcWayland) << "no keys: the target" << target << (toplevel ? "is not active" : "is gone");
        return false;
    }
    qCDebug(lcWayland) << "keys" << int(keys) << "into" << toplevel->id;
    return m_keyboard->type(keys);
}

void WaylandDesktop::clearClipboard()
{
    m_clipboard->clear();
}

bool WaylandDesktop::putImageOnClipboard(const QImage &image, const QByteArray &png)
{
    // The tests run left to right, so a null image or an empty PNG leaves the clipboard as it was.
    if (image.isNull() || png.isEmpty() || !m_clipboard->offer(image))
        return false;
    m_clipboard->providePng(png);
    return true;
}

bool WaylandDesktop::offerPicture(const QImage &picture)
{
    return m_clipboard->offer(picture);
}

void WaylandDesktop::providePicturePng(const QByteArray &png)
{
    m_clipboard->providePng(png);
}

ClipboardPicture WaylandDesktop::clipboardPicture(WindowId reader)
{
    m_connection->catchUp();
    const Toplevel *toplevel = resolve(reader);
    // With no adapter to tell the target's process, a read by any process counts.
    if (!m_compositor)
        return m_clipboard->pictureFor([](pid_t) { return true; });
    const pid_t pid = toplevel ? m_compositor->pid(*toplevel) : 0;
    // An X11 program's reads come through the compositor, which serves XWayland's clipboard.
    const pid_t bridge = toplevel && m_compositor->isXWayland(*toplevel) ? m_connection->compositorPid() : 0;
    // A pid of 0 stands for unknown on either side, so read > 0 keeps an unknown reader from
    // matching an unknown target. For a target with pid 4000 only reads by 4000 count; if it is an
    // X11 window and the compositor is 900, reads by 900 count too.
    return m_clipboard->pictureFor([&](pid_t read) { return read > 0 && (read == pid || read == bridge); });
}

void WaylandDesktop::setClipboardWatcher(std::function<void()> changed)
{
    m_clipboardWatcher = std::move(changed);
}

} // namespace inkvane::wayland
