#include "X11Desktop.h"

#include "x11/ClipboardOwner.h"
#include "x11/CompoundText.h"
#include "x11/Connection.h"
#include "x11/Keyboard.h"
#include "x11/Monitors.h"
#include "x11/ProgramWindows.h"
#include "x11/Scale.h"
#include "x11/Title.h"
#include "x11/WindowCache.h"
#include "x11/WmClass.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace inkvane {

using x11::Atom;
using x11::Connection;
using x11::getProperty;
using x11::XReply;

namespace {

// Titles are fetched in at most this many 32-bit units: enough for 255 bytes of
// UTF-8 from any encoding, and a huge title is never fetched whole.
constexpr std::uint32_t TitleFetchLongs = 1024;

// X's coordinates are 16-bit; sizes 16-bit unsigned.
int clampCoordinate(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, -32768, 32767));
}

int clampSize(std::int64_t v)
{
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, 65535));
}

// The first 32-bit value of a property of the expected type; empty when it has none.
std::optional<std::uint32_t> firstCardinal(const xcb_get_property_reply_t *reply, xcb_atom_t type)
{
    if (!reply || reply->type != type || reply->format != 32 || xcb_get_property_value_length(reply) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
}

std::optional<std::uint32_t> activeWindowOf(const xcb_get_property_reply_t *reply)
{
    return firstCardinal(reply, XCB_ATOM_WINDOW);
}

void sendToRoot(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 5> data)
{
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    for (std::size_t i = 0; i < data.size(); ++i)
        message.data.data32[i] = data[i];
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
}

// The source indication of a pager: a request made for the user.
constexpr std::uint32_t SourcePager = 2;

} // namespace

std::unique_ptr<X11Desktop> X11Desktop::open()
{
    auto x = Connection::open();
    if (!x)
        return nullptr;
    std::unique_ptr<X11Desktop> desktop(new X11Desktop(std::move(x)));
    if (xcb_connection_has_error(desktop->m_x->xcb()))
        return nullptr;
    return desktop;
}

X11Desktop::X11Desktop(std::unique_ptr<Connection> connection)
    : m_x(std::move(connection)),
      m_cache(std::make_unique<x11::WindowCache>(*m_x)),
      m_keyboard(std::make_unique<x11::Keyboard>(*m_x)),
      m_monitors(std::make_unique<x11::Monitors>(*m_x)),
      m_clipboard(x11::ClipboardOwner::open())
{
    refreshSupported();
    if (m_clipboard) {
        QObject::connect(m_clipboard.get(), &x11::ClipboardOwner::changed, m_clipboard.get(), [this] {
            if (m_clipboardWatcher)
                m_clipboardWatcher();
        });
    }
}

X11Desktop::~X11Desktop() = default;

std::uint64_t X11Desktop::roundTrips() const
{
    return m_x->roundTrips();
}

void X11Desktop::catchUp()
{
    while (x11::XEvent event = m_x->poll()) {
        if (m_x->takeStamp(*event))
            continue;
        m_keyboard->handle(*event);
        m_cache->handle(*event);
        m_monitors->handle(*event);
    }
}

std::optional<std::uint32_t> X11Desktop::catchUp(WindowId window)
{
    if (window == 0)
        return std::nullopt;
    catchUp();
    return m_cache->resolve(window);
}

void X11Desktop::refreshSupported()
{
    if (m_cache->supportedKnown())
        return;
    xcb_connection_t *c = m_x->xcb();
    const xcb_atom_t checkAtom = m_x->atom(Atom::NetSupportingWmCheck);
    XReply<xcb_get_property_reply_t> list, check;
    {
        Connection::Batch batch(*m_x);
        const auto listCookie = getProperty(c, m_x->root(), m_x->atom(Atom::NetSupported), XCB_ATOM_ATOM, 4096);
        const auto checkCookie = getProperty(c, m_x->root(), checkAtom, XCB_ATOM_WINDOW, 1);
        list = batch.get("GetProperty", xcb_get_property_reply, listCookie);
        check = batch.get("GetProperty", xcb_get_property_reply, checkCookie);
    }
    // A window manager that is running names a window of its own on the root,
    // and the window names itself; one that has exited leaves its list behind.
    // Its destruction is heard from here on, so the list is read again then.
    xcb_window_t checkWindow = firstCardinal(check.get(), XCB_ATOM_WINDOW).value_or(XCB_NONE);
    if (checkWindow != XCB_NONE) {
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, checkWindow, XCB_CW_EVENT_MASK, &mask);
        auto own = Connection::Batch(*m_x).get("GetProperty", xcb_get_property_reply,
                                               getProperty(c, checkWindow, checkAtom, XCB_ATOM_WINDOW, 1));
        if (firstCardinal(own.get(), XCB_ATOM_WINDOW) != checkWindow)
            checkWindow = XCB_NONE;
    }
    std::vector<xcb_atom_t> supported;
    if (checkWindow != XCB_NONE && list && list->type == XCB_ATOM_ATOM && list->format == 32) {
        const auto *atomsOfReply = static_cast<const xcb_atom_t *>(xcb_get_property_value(list.get()));
        const int count = xcb_get_property_value_length(list.get()) / 4;
        supported.assign(atomsOfReply, atomsOfReply + count);
    }
    m_cache->keepSupported(std::move(supported), checkWindow);
}

std::optional<std::uint32_t> X11Desktop::focusClient()
{
    xcb_connection_t *c = m_x->xcb();
    const xcb_window_t root = m_x->root();
    auto focus = Connection::Batch(*m_x).get("GetInputFocus", xcb_get_input_focus_reply, xcb_get_input_focus(c));
    if (!focus)
        return std::nullopt;
    xcb_window_t window = focus->focus;
    if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == root)
        return XCB_NONE;
    // Up to the window carrying WM_STATE; without a window manager, the root's child.
    const xcb_atom_t wmState = m_x->atom(Atom::WmState);
    for (;;) {
        Connection::Batch batch(*m_x);
        const auto treeCookie = xcb_query_tree(c, window);
        const auto stateCookie = getProperty(c, window, wmState, wmState, 0);
        auto tree = batch.get("QueryTree", xcb_query_tree_reply, treeCookie);
        auto state = batch.get("GetProperty", xcb_get_property_reply, stateCookie);
        if (!tree || !state)
            return std::nullopt;
        if (state->type == wmState || tree->parent == root || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
}

bool X11Desktop::isActive(std::uint32_t window)
{
    xcb_connection_t *c = m_x->xcb();
    const xcb_window_t root = m_x->root();
    const bool ewmh = m_cache->supports(Atom::NetActiveWindow);
    Connection::Batch batch(*m_x);
    xcb_get_property_cookie_t activeCookie{};
    if (ewmh)
        activeCookie = getProperty(c, root, m_x->atom(Atom::NetActiveWindow), XCB_ATOM_WINDOW, 1);
    const auto focusCookie = xcb_get_input_focus(c);
    XReply<xcb_get_property_reply_t> active;
    if (ewmh)
        active = batch.get("GetProperty", xcb_get_property_reply, activeCookie);
    auto focus = batch.get("GetInputFocus", xcb_get_input_focus_reply, focusCookie);
    if (!focus || (ewmh && activeWindowOf(active.get()) != window))
        return false;

    // The focus must be the window or inside it.
    xcb_window_t at = focus->focus;
    while (at != window) {
        if (at == XCB_NONE || at == XCB_INPUT_FOCUS_POINTER_ROOT || at == root)
            return false;
        auto tree = Connection::Batch(*m_x).get("QueryTree", xcb_query_tree_reply, xcb_query_tree(c, at));
        if (!tree)
            return false;
        at = tree->parent;
    }
    return true;
}

std::optional<WindowId> X11Desktop::foregroundWindow()
{
    catchUp();
    refreshSupported();
    if (m_cache->supports(Atom::NetActiveWindow)) {
        // Root property changes are heard from the start, so a kept value is current.
        if (const auto known = m_cache->activeWindow())
            return m_cache->idOf(*known);
        auto reply = Connection::Batch(*m_x).get(
            "GetProperty", xcb_get_property_reply,
            getProperty(m_x->xcb(), m_x->root(), m_x->atom(Atom::NetActiveWindow), XCB_ATOM_WINDOW, 1));
        if (const auto active = activeWindowOf(reply.get())) {
            m_cache->keepActiveWindow(*active);
            // The events that came with the reply go first: a window created
            // again under the same number is known as a new one before it is named.
            catchUp();
            return m_cache->idOf(*active);
        }
    }
    if (const auto client = focusClient()) {
        catchUp();
        return m_cache->idOf(*client);
    }
    return std::nullopt;
}

std::optional<QString> X11Desktop::windowTitle(WindowId window)
{
    const auto xid = catchUp(window);
    if (!xid)
        return std::nullopt;
    if (const auto *known = m_cache->find(*xid); known && known->title)
        return known->title;
    m_cache->watch(*xid);
    const std::optional<QString> title = readTitle(*xid);
    // Kept only when read; the window may have gone while it was asked for.
    if (title)
        m_cache->keepTitle(*xid, *title);
    return title;
}

std::optional<QString> X11Desktop::readTitle(std::uint32_t xid)
{
    xcb_connection_t *c = m_x->xcb();
    const auto netCookie = getProperty(c, xid, m_x->atom(Atom::NetWmName), XCB_GET_PROPERTY_TYPE_ANY, TitleFetchLongs);
    const auto wmCookie = getProperty(c, xid, m_x->atom(Atom::WmName), XCB_GET_PROPERTY_TYPE_ANY, TitleFetchLongs);
    Connection::Batch batch(*m_x);
    auto net = batch.get("GetProperty", xcb_get_property_reply, netCookie);
    auto wm = batch.get("GetProperty", xcb_get_property_reply, wmCookie);
    if (!net || !wm)
        return std::nullopt;

    const auto bytesOf = [](const xcb_get_property_reply_t *reply) {
        return QByteArrayView(static_cast<const char *>(xcb_get_property_value(reply)),
                              xcb_get_property_value_length(reply));
    };
    const auto compoundText = [this](QByteArrayView bytes) {
        return x11::compoundTextToUtf8(m_x->compoundTextDisplay(), bytes);
    };
    const xcb_atom_t utf8 = m_x->atom(Atom::Utf8String);
    // _NET_WM_NAME is UTF-8 by definition; some tools label it STRING all the same.
    if ((net->type == utf8 || net->type == XCB_ATOM_STRING) && net->format == 8)
        return x11::decodeTitle(x11::TitleEncoding::Utf8, bytesOf(net.get()), compoundText);
    if (wm->format != 8)
        return QString();
    if (wm->type == XCB_ATOM_STRING)
        return x11::decodeTitle(x11::TitleEncoding::Latin1, bytesOf(wm.get()), compoundText);
    if (wm->type == utf8)
        return x11::decodeTitle(x11::TitleEncoding::Utf8, bytesOf(wm.get()), compoundText);
    if (wm->type == m_x->atom(Atom::CompoundText))
        return x11::decodeTitle(x11::TitleEncoding::CompoundText, bytesOf(wm.get()), compoundText);
    return QString();
}

std::optional<QStringList> X11Desktop::windowClassNames(WindowId window)
{
    const auto xid = catchUp(window);
    if (!xid)
        return std::nullopt;
    auto reply = Connection::Batch(*m_x).get(
        "GetProperty", xcb_get_property_reply,
        getProperty(m_x->xcb(), *xid, XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, x11::WmClassFetchLongs));
    if (!reply)
        return std::nullopt;
    // The property is STRING by definition; some clients label it UTF8_STRING.
    if (reply->format != 8 || (reply->type != XCB_ATOM_STRING && reply->type != m_x->atom(Atom::Utf8String)))
        return QStringList();
    return x11::decodeWmClass(QByteArrayView(static_cast<const char *>(xcb_get_property_value(reply.get())),
                                             xcb_get_property_value_length(reply.get())));
}

std::optional<QRectF> X11Desktop::windowRect(WindowId window)
{
    const auto xid = catchUp(window);
    if (!xid)
        return std::nullopt;
    refreshSupported();
    const auto placement = readPlacement(*xid);
    // A minimised or unmapped window has no place on the screen to dock beneath.
    if (!placement || !placement->shown)
        return std::nullopt;
    return x11::toLogical(placement->deviceRect);
}

std::optional<x11::WindowCache::Placement> X11Desktop::readPlacement(std::uint32_t xid)
{
    if (const auto *known = m_cache->find(xid); known && known->placement)
        return known->placement;
    m_cache->watch(xid);
    xcb_connection_t *c = m_x->xcb();
    const auto originCookie = xcb_translate_coordinates(c, xid, m_x->root(), 0, 0);
    const auto geometryCookie = xcb_get_geometry(c, xid);
    const auto attributesCookie = xcb_get_window_attributes(c, xid);
    const auto extentsCookie = getProperty(c, xid, m_x->atom(Atom::NetFrameExtents), XCB_ATOM_CARDINAL, 4);
    Connection::Batch batch(*m_x);
    auto origin = batch.get("TranslateCoordinates", xcb_translate_coordinates_reply, originCookie);
    auto geometry = batch.get("GetGeometry", xcb_get_geometry_reply, geometryCookie);
    auto attributes = batch.get("GetWindowAttributes", xcb_get_window_attributes_reply, attributesCookie);
    auto extents = batch.get("GetProperty", xcb_get_property_reply, extentsCookie);
    if (!origin || !geometry || !attributes || !extents)
        return std::nullopt;

    // Another client writes the extents: any 32-bit value, so the sums are made
    // wide and the result clamped to what X can express.
    // A window manager that was killed leaves its extents behind.
    std::int64_t left = 0, right = 0, top = 0, bottom = 0;
    if (m_cache->supports(Atom::NetFrameExtents) && extents->type == XCB_ATOM_CARDINAL && extents->format == 32
        && xcb_get_property_value_length(extents.get()) >= 16) {
        const auto *e = static_cast<const std::uint32_t *>(xcb_get_property_value(extents.get()));
        left = e[0];
        right = e[1];
        top = e[2];
        bottom = e[3];
    }
    // The origin is inside the window's own border; the frame lies around that.
    const std::int64_t border = geometry->border_width;
    x11::WindowCache::Placement placement;
    placement.deviceRect = QRect(clampCoordinate(origin->dst_x - border - left),
                                 clampCoordinate(origin->dst_y - border - top),
                                 clampSize(geometry->width + 2 * border + left + right),
                                 clampSize(geometry->height + 2 * border + top + bottom));
    placement.shown = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    placement.clientOffset = QPoint(clampCoordinate(border + left), clampCoordinate(border + top));
    placement.clientSize = QSize(geometry->width, geometry->height);
    m_cache->keepPlacement(xid, placement);
    return placement;
}

bool X11Desktop::windowExists(WindowId window)
{
    const auto xid = catchUp(window);
    if (!xid)
        return false;
    return Connection::Batch(*m_x).get("GetWindowAttributes", xcb_get_window_attributes_reply,
                                       xcb_get_window_attributes(m_x->xcb(), *xid)) != nullptr;
}

bool X11Desktop::moveWindowFrame(WindowId window, QPointF topLeft)
{
    const auto xid = catchUp(window);
    if (!xid)
        return false;
    refreshSupported();
    const QPoint device = x11::toDevice(topLeft);
    // A window already in place is left alone; its events tell when it moves.
    const auto now = readPlacement(*xid);
    if (!now)
        return false;
    const QPoint frame = now->deviceRect.topLeft();
    if (frame == device)
        return true;
    // Some window managers put the window itself, not its frame, on the point
    // of a move, depending on the gravity the window's toolkit last set (openbox
    // after a resize). Where the window was, after the last move to this point,
    // tells which: then the point sent is moved by the frame's offset.
    x11::WindowCache::Known *known = m_cache->watch(*xid);
    if (known && known->movedTo == device && known->sentTo) {
        if (frame == *known->sentTo - now->clientOffset && now->clientOffset != QPoint())
            known->placesClient = true;
        else if (frame == *known->sentTo && known->placesClient)
            known->placesClient = false;
    }
    const QPoint sent = known && known->placesClient ? device + now->clientOffset : device;
    if (known) {
        known->movedTo = device;
        known->sentTo = sent;
    }

    const auto toX = [](int v) { return static_cast<std::uint32_t>(clampCoordinate(v)); };
    xcb_connection_t *c = m_x->xcb();
    Connection::Batch batch(*m_x);
    if (m_cache->supports(Atom::NetMoveresizeWindow)) {
        const auto exists = xcb_get_window_attributes(c, *xid);
        // The window's own size goes with the position: a window manager may take
        // a request without it for a resize (fluxbox grows the window by its title
        // bar at each move).
        constexpr std::uint32_t NorthWest = 1, MoveX = 1u << 8, MoveY = 1u << 9, Width = 1u << 10, Height = 1u << 11;
        const QSize size = now->clientSize;
        sendToRoot(c, m_x->root(), *xid, m_x->atom(Atom::NetMoveresizeWindow),
                   {NorthWest | MoveX | MoveY | Width | Height | (SourcePager << 12), toX(sent.x()), toX(sent.y()),
                    static_cast<std::uint32_t>(size.width()), static_cast<std::uint32_t>(size.height())});
        return batch.get("GetWindowAttributes", xcb_get_window_attributes_reply, exists) != nullptr;
    }
    const std::uint32_t position[] = {toX(sent.x()), toX(sent.y())};
    return batch.check("ConfigureWindow",
                       xcb_configure_window_checked(c, *xid, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position));
}

bool X11Desktop::stackAbove(WindowId window, WindowId sibling)
{
    const auto xid = catchUp(window);
    const auto below = catchUp(sibling);
    if (!xid || !below)
        return false;
    refreshSupported();
    xcb_connection_t *c = m_x->xcb();
    Connection::Batch batch(*m_x);
    // Asked as a pager asks: a window manager takes a program's own restacking
    // for a wish it may refuse while another program is active (metacity then
    // marks the window as wanting attention instead).
    if (m_cache->supports(Atom::NetRestackWindow)) {
        const auto exists = xcb_get_window_attributes(c, *below);
        sendToRoot(c, m_x->root(), *xid, m_x->atom(Atom::NetRestackWindow), {SourcePager, *below, XCB_STACK_MODE_ABOVE, 0, 0});
        return batch.get("GetWindowAttributes", xcb_get_window_attributes_reply, exists) != nullptr;
    }
    // A window manager that knows no restacking is not asked to raise the window
    // instead: xfwm4 would give it the focus, taken from the target at every tick.
    if (m_cache->hasWindowManager())
        return false;
    // Without a window manager both are children of the root.
    const std::uint32_t values[] = {*below, XCB_STACK_MODE_ABOVE};
    return batch.check("ConfigureWindow", xcb_configure_window_checked(
                                              c, *xid, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values));
}

std::vector<WindowId> X11Desktop::programWindows(WindowId window)
{
    const auto xid = catchUp(window);
    if (!xid)
        return {};
    const std::vector<xcb_window_t> found = x11::programWindows(*m_x, *xid);
    // A window made again under a number given out before is known as a new one first.
    catchUp();
    std::vector<WindowId> ids;
    for (const xcb_window_t w : found)
        ids.push_back(w == *xid ? window : m_cache->idOf(w));
    return ids;
}

std::vector<MonitorArea> X11Desktop::monitorAreas()
{
    catchUp();
    refreshSupported();
    // Struts and the work area count only while a window manager keeps them.
    std::vector<MonitorArea> areas;
    for (const x11::Monitors::Area &area : m_monitors->areas(m_cache->hasWindowManager()))
        areas.push_back({x11::toLogical(area.monitor), x11::toLogical(area.workArea)});
    return areas;
}

bool X11Desktop::requestActivation(WindowId window)
{
    const auto xid = catchUp(window);
    if (!xid)
        return false;
    refreshSupported();
    xcb_connection_t *c = m_x->xcb();
    const xcb_window_t root = m_x->root();
    const bool ewmh = m_cache->supports(Atom::NetActiveWindow);

    // The append goes first, so its PropertyNotify is in before the replies.
    m_x->requestStamp();
    const auto existsCookie = xcb_get_window_attributes(c, *xid);
    xcb_get_property_cookie_t activeCookie{};
    if (ewmh)
        activeCookie = getProperty(c, root, m_x->atom(Atom::NetActiveWindow), XCB_ATOM_WINDOW, 1);
    XReply<xcb_get_window_attributes_reply_t> exists;
    XReply<xcb_get_property_reply_t> active;
    {
        Connection::Batch batch(*m_x);
        exists = batch.get("GetWindowAttributes", xcb_get_window_attributes_reply, existsCookie);
        if (ewmh)
            active = batch.get("GetProperty", xcb_get_property_reply, activeCookie);
    }
    const auto time = m_x->waitForStamp([this](const xcb_generic_event_t &event) {
        m_keyboard->handle(event);
        m_cache->handle(event);
        m_monitors->handle(event);
    });
    if (!exists || !time)
        return false;

    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    Connection::Batch batch(*m_x);
    if (ewmh) {
        sendToRoot(c, root, *xid, m_x->atom(Atom::NetActiveWindow),
                   {SourcePager, *time, activeWindowOf(active.get()).value_or(XCB_NONE), 0, 0});
        return batch.check("ConfigureWindow", xcb_configure_window_checked(c, *xid, XCB_CONFIG_WINDOW_STACK_MODE, above));
    }
    // Without a window manager the window is mapped, raised and given the focus here.
    const auto mapped = xcb_map_window_checked(c, *xid);
    const auto raised = xcb_configure_window_checked(c, *xid, XCB_CONFIG_WINDOW_STACK_MODE, above);
    const auto focused = xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, *xid, *time);
    const bool ok = batch.check("MapWindow", mapped);
    return batch.check("ConfigureWindow", raised) && batch.check("SetInputFocus", focused) && ok;
}

bool X11Desktop::isActiveWindow(WindowId window)
{
    const auto xid = catchUp(window);
    if (!xid)
        return false;
    refreshSupported();
    return isActive(*xid);
}

bool X11Desktop::modifiersHeld()
{
    catchUp();
    return m_keyboard->modifiersHeld();
}

bool X11Desktop::typeKeysInto(WindowId target, KeyString keys)
{
    const auto xid = catchUp(target);
    if (!xid || !m_x->hasXTest())
        return false;
    refreshSupported();
    const std::vector<x11::KeyEvent> events = m_keyboard->eventsFor(keys);
    if (events.empty())
        return false;

    // Under the grab nobody else can move the focus or take the keyboard between
    // the check and the keys. A keyboard grab of another client (a menu, a
    // launcher, a lock screen) would get the keys whatever the focus: the own
    // grab fails while one is held, and when it succeeds it is let go at once.
    xcb_connection_t *c = m_x->xcb();
    xcb_grab_server(c);
    const auto grabCookie = xcb_grab_keyboard(c, 0, m_x->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC);
    bool active = isActive(*xid);
    // The grab's reply came before those of the check.
    x11::XError grabError;
    xcb_generic_error_t *error = nullptr;
    const XReply<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(c, grabCookie, &error));
    grabError.reset(error);
    if (grabError)
        m_x->logError("GrabKeyboard", grabError.get());
    const bool keyboardFree = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
    if (keyboardFree)
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    active = active && keyboardFree;
    if (active) {
        for (const x11::KeyEvent &event : events)
            xcb_test_fake_input(c, event.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, event.keycode, XCB_CURRENT_TIME,
                                XCB_NONE, 0, 0, 0);
    }
    xcb_ungrab_server(c);
    xcb_flush(c);
    return active;
}

bool X11Desktop::putImageOnClipboard(const QImage &image, const QByteArray &png)
{
    if (!offerPicture(image))
        return false;
    providePicturePng(png);
    return clipboardPicture(0) == ClipboardPicture::Waiting;
}

bool X11Desktop::offerPicture(const QImage &picture)
{
    return m_clipboard && !picture.isNull() && m_clipboard->offer(picture);
}

void X11Desktop::providePicturePng(const QByteArray &png)
{
    if (m_clipboard)
        m_clipboard->providePng(png);
}

ClipboardPicture X11Desktop::clipboardPicture(WindowId reader)
{
    if (!m_clipboard)
        return ClipboardPicture::Refused;
    // The owner knows windows by the server's numbers; a reader that is gone reads nothing.
    const auto xid = catchUp(reader);
    return m_clipboard->pictureFor(xid ? WindowId{*xid} : WindowId{0});
}

void X11Desktop::setClipboardWatcher(std::function<void()> changed)
{
    m_clipboardWatcher = std::move(changed);
}

} // namespace inkvane
