#include "X11Desktop.h"

#include "x11/CompoundText.h"
#include "x11/Keys.h"
#include "x11/Scale.h"
#include "x11/Title.h"
#include "x11/XReply.h"

#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace inkvane {

using x11::XReply;

namespace {

// Titles are fetched in at most this many 32-bit units: enough for 255 bytes of
// UTF-8 from any encoding, and a huge title is never fetched whole.
constexpr std::uint32_t TitleFetchLongs = 1024;

constexpr std::array<const char *, 10> AtomNames = {
    "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "UTF8_STRING", "COMPOUND_TEXT",
    "_NET_FRAME_EXTENTS", "_NET_MOVERESIZE_WINDOW", "WM_STATE", "_INKVANE_TIMESTAMP", "WM_NAME",
};
enum AtomIndex {
    NetSupported, NetActiveWindow, NetWmName, Utf8String, CompoundText,
    NetFrameExtents, NetMoveresizeWindow, WmState, InkvaneTimestamp, WmName,
};

// A window id the server can know: 32 bits and not None.
std::optional<xcb_window_t> toXid(WindowId window)
{
    if (window == 0 || window > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<xcb_window_t>(window);
}

} // namespace

struct X11Desktop::Connection {
    xcb_connection_t *c = nullptr;
    // Opened only to decode COMPOUND_TEXT. Kept apart: an Xlib connection turns on
    // XKB and then no longer hears of keyboard mapping changes.
    Display *xlib = nullptr;
    bool xlibTried = false;
    xcb_window_t root = XCB_NONE;
    xcb_window_t stampWindow = XCB_NONE; // our own window, for server timestamps
    std::array<xcb_atom_t, AtomNames.size()> atoms{};
    std::vector<xcb_atom_t> supported;
    bool supportedStale = true;
    bool hasXTest = false;
    xcb_key_symbols_t *symbols = nullptr;
    XReply<xcb_get_modifier_mapping_reply_t> modifierMap;
    std::optional<xcb_timestamp_t> stampTime;
    std::uint64_t roundTrips = 0;

    // What the server told of a window before, kept while its events say it
    // still holds: a tick that finds nothing changed makes no round trip.
    struct Watched {
        xcb_window_t window = XCB_NONE;
        std::optional<QString> title;
        std::optional<QRect> deviceRect;
    };
    static constexpr std::size_t MaxWatched = 8;
    std::vector<Watched> watched;
    std::optional<xcb_window_t> activeWindow; // the root's _NET_ACTIVE_WINDOW, while no change is heard

    Watched *findWatched(xcb_window_t window)
    {
        for (Watched &w : watched) {
            if (w.window == window)
                return &w;
        }
        return nullptr;
    }

    // Asks for the window's property and structure events, so that what is
    // read of it next can be kept. The request goes before the reads it guards.
    Watched &watch(xcb_window_t window)
    {
        if (Watched *known = findWatched(window))
            return *known;
        if (watched.size() >= MaxWatched) {
            const std::uint32_t none = 0;
            xcb_change_window_attributes(c, watched.front().window, XCB_CW_EVENT_MASK, &none);
            watched.erase(watched.begin());
        }
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
        watched.push_back(Watched{window, std::nullopt, std::nullopt});
        return watched.back();
    }

    void forget(xcb_window_t window)
    {
        for (auto it = watched.begin(); it != watched.end(); ++it) {
            if (it->window == window) {
                watched.erase(it);
                return;
            }
        }
    }

    ~Connection()
    {
        if (symbols)
            xcb_key_symbols_free(symbols);
        if (xlib)
            XCloseDisplay(xlib);
        if (c) {
            if (stampWindow != XCB_NONE)
                xcb_destroy_window(c, stampWindow);
            xcb_disconnect(c);
        }
    }

    Display *compoundTextDisplay()
    {
        if (!xlibTried) {
            xlibTried = true;
            xlib = XOpenDisplay(nullptr);
            // Xlib keeps this atom once asked, so decoding never waits on the server again.
            if (xlib)
                XInternAtom(xlib, "COMPOUND_TEXT", False);
        }
        return xlib;
    }

    xcb_atom_t atom(AtomIndex a) const { return atoms[a]; }

    bool supports(AtomIndex a) const
    {
        for (xcb_atom_t s : supported) {
            if (s == atom(a))
                return true;
        }
        return false;
    }

    void handle(xcb_generic_event_t *event)
    {
        switch (event->response_type & 0x7F) {
        case XCB_MAPPING_NOTIFY: {
            auto *mapping = reinterpret_cast<xcb_mapping_notify_event_t *>(event);
            xcb_refresh_keyboard_mapping(symbols, mapping);
            if (mapping->request == XCB_MAPPING_MODIFIER)
                modifierMap.reset();
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            auto *property = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (property->window == root && property->atom == atom(NetSupported)) {
                supportedStale = true;
                activeWindow.reset();
            } else if (property->window == root && property->atom == atom(NetActiveWindow)) {
                activeWindow.reset();
            } else if (property->window == stampWindow && property->atom == atom(InkvaneTimestamp)) {
                stampTime = property->time;
            } else if (Watched *w = findWatched(property->window)) {
                if (property->atom == atom(NetWmName) || property->atom == atom(WmName))
                    w->title.reset();
                else if (property->atom == atom(NetFrameExtents))
                    w->deviceRect.reset();
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: // real, or sent by the window manager when the frame moves
            if (Watched *w = findWatched(reinterpret_cast<xcb_configure_notify_event_t *>(event)->window))
                w->deviceRect.reset();
            break;
        case XCB_REPARENT_NOTIFY:
            if (Watched *w = findWatched(reinterpret_cast<xcb_reparent_notify_event_t *>(event)->window))
                w->deviceRect.reset();
            break;
        case XCB_DESTROY_NOTIFY:
            forget(reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window);
            break;
        default:
            // Errors of requests nobody waits for end here, unprinted.
            break;
        }
    }

    // Handles what the server sent since the last call.
    void pump()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            handle(event);
            std::free(event);
        }
    }

    void refreshSupported();
    std::optional<xcb_timestamp_t> waitForStamp();
    std::optional<xcb_window_t> focusClient();
    bool isActive(xcb_window_t window);
    bool ensureModifierMap();
};

namespace {

// The replies of requests sent together: the first wait is the one round trip.
class Batch {
public:
    Batch(xcb_connection_t *c, std::uint64_t &roundTrips) : m_c(c), m_roundTrips(roundTrips) {}

    template <typename Reply, typename Cookie>
    XReply<Reply> get(Reply *(*collect)(xcb_connection_t *, Cookie, xcb_generic_error_t **), Cookie cookie)
    {
        count();
        xcb_generic_error_t *error = nullptr;
        XReply<Reply> reply(collect(m_c, cookie, &error));
        std::free(error);
        return reply;
    }

    // True when the checked request succeeded.
    bool check(xcb_void_cookie_t cookie)
    {
        count();
        XReply<xcb_generic_error_t> error(xcb_request_check(m_c, cookie));
        return !error;
    }

private:
    void count()
    {
        if (!m_waited)
            ++m_roundTrips;
        m_waited = true;
    }
    xcb_connection_t *m_c;
    std::uint64_t &m_roundTrips;
    bool m_waited = false;
};

xcb_get_property_cookie_t getProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, std::uint32_t longs)
{
    return xcb_get_property(c, 0, window, property, type, 0, longs);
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

void X11Desktop::Connection::refreshSupported()
{
    if (!supportedStale)
        return;
    Batch batch(c, roundTrips);
    auto reply = batch.get(xcb_get_property_reply,
                           getProperty(c, root, atom(NetSupported), XCB_ATOM_ATOM, 4096));
    supported.clear();
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto *atomsOfReply = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        supported.assign(atomsOfReply, atomsOfReply + count);
    }
    supportedStale = false;
}

std::optional<xcb_timestamp_t> X11Desktop::Connection::waitForStamp()
{
    // The PropertyNotify of our zero-length append carries the server's time.
    while (!stampTime) {
        xcb_generic_event_t *event = xcb_poll_for_queued_event(c);
        if (!event) {
            ++roundTrips;
            event = xcb_wait_for_event(c);
        }
        if (!event)
            return std::nullopt;
        handle(event);
        std::free(event);
    }
    const xcb_timestamp_t time = *stampTime;
    stampTime.reset();
    return time;
}

std::optional<xcb_window_t> X11Desktop::Connection::focusClient()
{
    auto focus = Batch(c, roundTrips).get(xcb_get_input_focus_reply, xcb_get_input_focus(c));
    if (!focus)
        return std::nullopt;
    xcb_window_t window = focus->focus;
    if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == root)
        return XCB_NONE;
    // Up to the window carrying WM_STATE; without a window manager, the root's child.
    for (;;) {
        Batch batch(c, roundTrips);
        const auto treeCookie = xcb_query_tree(c, window);
        const auto stateCookie = getProperty(c, window, atom(WmState), atom(WmState), 0);
        auto tree = batch.get(xcb_query_tree_reply, treeCookie);
        auto state = batch.get(xcb_get_property_reply, stateCookie);
        if (!tree || !state)
            return std::nullopt;
        if (state->type == atom(WmState) || tree->parent == root || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
}

bool X11Desktop::Connection::isActive(xcb_window_t window)
{
    const bool ewmh = supports(NetActiveWindow);
    Batch batch(c, roundTrips);
    xcb_get_property_cookie_t activeCookie{};
    if (ewmh)
        activeCookie = getProperty(c, root, atom(NetActiveWindow), XCB_ATOM_WINDOW, 1);
    const auto focusCookie = xcb_get_input_focus(c);
    XReply<xcb_get_property_reply_t> active;
    if (ewmh)
        active = batch.get(xcb_get_property_reply, activeCookie);
    auto focus = batch.get(xcb_get_input_focus_reply, focusCookie);
    if (!focus || (ewmh && activeWindowOf(active.get()) != window))
        return false;

    // The focus must be the window or inside it.
    xcb_window_t at = focus->focus;
    while (at != window) {
        if (at == XCB_NONE || at == XCB_INPUT_FOCUS_POINTER_ROOT || at == root)
            return false;
        auto tree = Batch(c, roundTrips).get(xcb_query_tree_reply, xcb_query_tree(c, at));
        if (!tree)
            return false;
        at = tree->parent;
    }
    return true;
}

bool X11Desktop::Connection::ensureModifierMap()
{
    if (!modifierMap)
        modifierMap = Batch(c, roundTrips).get(xcb_get_modifier_mapping_reply, xcb_get_modifier_mapping(c));
    return modifierMap != nullptr;
}

std::unique_ptr<X11Desktop> X11Desktop::open()
{
    auto x = std::make_unique<Connection>();
    int screen = 0;
    x->c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(x->c))
        return nullptr;

    const xcb_setup_t *setup = xcb_get_setup(x->c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = screen; i > 0 && screens.rem > 1; --i)
        xcb_screen_next(&screens);
    if (!screens.data)
        return nullptr;
    x->root = screens.data->root;

    std::array<xcb_intern_atom_cookie_t, AtomNames.size()> cookies;
    for (std::size_t i = 0; i < AtomNames.size(); ++i)
        cookies[i] = xcb_intern_atom(x->c, 0, static_cast<std::uint16_t>(std::strlen(AtomNames[i])), AtomNames[i]);
    {
        Batch batch(x->c, x->roundTrips);
        for (std::size_t i = 0; i < AtomNames.size(); ++i) {
            auto reply = batch.get(xcb_intern_atom_reply, cookies[i]);
            if (!reply)
                return nullptr;
            x->atoms[i] = reply->atom;
        }
    }

    // Root property changes tell when _NET_SUPPORTED changes.
    const std::uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x->c, x->root, XCB_CW_EVENT_MASK, &rootMask);
    x->stampWindow = xcb_generate_id(x->c);
    const std::uint32_t stampValues[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(x->c, 0, x->stampWindow, x->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, stampValues);

    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(x->c, &xcb_test_id);
    x->hasXTest = xtest && xtest->present;
    x->symbols = xcb_key_symbols_alloc(x->c);
    x->refreshSupported();
    if (xcb_connection_has_error(x->c))
        return nullptr;
    return std::unique_ptr<X11Desktop>(new X11Desktop(std::move(x)));
}

X11Desktop::X11Desktop(std::unique_ptr<Connection> connection) : m_x(std::move(connection)) {}

X11Desktop::~X11Desktop() = default;

std::uint64_t X11Desktop::roundTrips() const
{
    return m_x->roundTrips;
}

std::optional<WindowId> X11Desktop::foregroundWindow()
{
    m_x->pump();
    m_x->refreshSupported();
    if (m_x->supports(NetActiveWindow)) {
        // Root property changes are heard from the start, so a kept value is current.
        if (m_x->activeWindow)
            return WindowId{*m_x->activeWindow};
        auto reply = Batch(m_x->c, m_x->roundTrips).get(xcb_get_property_reply,
                                     getProperty(m_x->c, m_x->root, m_x->atom(NetActiveWindow), XCB_ATOM_WINDOW, 1));
        if (const auto active = activeWindowOf(reply.get())) {
            m_x->activeWindow = *active;
            return WindowId{*active};
        }
    }
    if (const auto client = m_x->focusClient())
        return WindowId{*client};
    return std::nullopt;
}

std::optional<QString> X11Desktop::windowTitle(WindowId window)
{
    const auto xid = toXid(window);
    if (!xid)
        return std::nullopt;
    m_x->pump();
    if (const auto *known = m_x->findWatched(*xid); known && known->title)
        return known->title;
    m_x->watch(*xid);
    const std::optional<QString> title = readTitle(*xid);
    // Kept only when read; the window may have gone while it was asked for.
    if (auto *w = m_x->findWatched(*xid); w && title)
        w->title = title;
    return title;
}

std::optional<QString> X11Desktop::readTitle(std::uint32_t xid)
{
    xcb_connection_t *c = m_x->c;
    const auto netCookie = getProperty(c, xid, m_x->atom(NetWmName), XCB_GET_PROPERTY_TYPE_ANY, TitleFetchLongs);
    const auto wmCookie = getProperty(c, xid, m_x->atom(WmName), XCB_GET_PROPERTY_TYPE_ANY, TitleFetchLongs);
    Batch batch(m_x->c, m_x->roundTrips);
    auto net = batch.get(xcb_get_property_reply, netCookie);
    auto wm = batch.get(xcb_get_property_reply, wmCookie);
    if (!net || !wm)
        return std::nullopt;

    const auto bytesOf = [](const xcb_get_property_reply_t *reply) {
        return QByteArrayView(static_cast<const char *>(xcb_get_property_value(reply)),
                              xcb_get_property_value_length(reply));
    };
    const auto compoundText = [this](QByteArrayView bytes) {
        return x11::compoundTextToUtf8(m_x->compoundTextDisplay(), bytes);
    };
    // _NET_WM_NAME is UTF-8 by definition; some tools label it STRING all the same.
    if ((net->type == m_x->atom(Utf8String) || net->type == XCB_ATOM_STRING) && net->format == 8)
        return x11::decodeTitle(x11::TitleEncoding::Utf8, bytesOf(net.get()), compoundText);
    if (wm->format != 8)
        return QString();
    if (wm->type == XCB_ATOM_STRING)
        return x11::decodeTitle(x11::TitleEncoding::Latin1, bytesOf(wm.get()), compoundText);
    if (wm->type == m_x->atom(Utf8String))
        return x11::decodeTitle(x11::TitleEncoding::Utf8, bytesOf(wm.get()), compoundText);
    if (wm->type == m_x->atom(CompoundText))
        return x11::decodeTitle(x11::TitleEncoding::CompoundText, bytesOf(wm.get()), compoundText);
    return QString();
}

std::optional<QRectF> X11Desktop::windowRect(WindowId window)
{
    const auto xid = toXid(window);
    if (!xid)
        return std::nullopt;
    m_x->pump();
    const auto device = deviceRect(*xid);
    if (!device)
        return std::nullopt;
    return x11::toLogical(*device);
}

std::optional<QRect> X11Desktop::deviceRect(std::uint32_t xid)
{
    if (const auto *known = m_x->findWatched(xid); known && known->deviceRect)
        return known->deviceRect;
    m_x->watch(xid);
    xcb_connection_t *c = m_x->c;
    const auto originCookie = xcb_translate_coordinates(c, xid, m_x->root, 0, 0);
    const auto geometryCookie = xcb_get_geometry(c, xid);
    const auto extentsCookie = getProperty(c, xid, m_x->atom(NetFrameExtents), XCB_ATOM_CARDINAL, 4);
    Batch batch(m_x->c, m_x->roundTrips);
    auto origin = batch.get(xcb_translate_coordinates_reply, originCookie);
    auto geometry = batch.get(xcb_get_geometry_reply, geometryCookie);
    auto extents = batch.get(xcb_get_property_reply, extentsCookie);
    if (!origin || !geometry || !extents)
        return std::nullopt;

    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
    if (extents->type == XCB_ATOM_CARDINAL && extents->format == 32
        && xcb_get_property_value_length(extents.get()) >= 16) {
        const auto *e = static_cast<const std::uint32_t *>(xcb_get_property_value(extents.get()));
        left = e[0];
        right = e[1];
        top = e[2];
        bottom = e[3];
    }
    // The origin is inside the window's own border; the frame lies around that.
    const int border = geometry->border_width;
    const QRect device(origin->dst_x - border - static_cast<int>(left),
                       origin->dst_y - border - static_cast<int>(top),
                       geometry->width + 2 * border + static_cast<int>(left + right),
                       geometry->height + 2 * border + static_cast<int>(top + bottom));
    if (auto *w = m_x->findWatched(xid))
        w->deviceRect = device;
    return device;
}

bool X11Desktop::windowExists(WindowId window)
{
    const auto xid = toXid(window);
    if (!xid)
        return false;
    m_x->pump();
    return Batch(m_x->c, m_x->roundTrips).get(xcb_get_window_attributes_reply, xcb_get_window_attributes(m_x->c, *xid)) != nullptr;
}

bool X11Desktop::moveWindowFrame(WindowId window, QPointF topLeft)
{
    const auto xid = toXid(window);
    if (!xid)
        return false;
    m_x->pump();
    m_x->refreshSupported();
    const QPoint device = x11::toDevice(topLeft);
    // A window already in place is left alone; its events tell when it moves.
    const auto now = deviceRect(*xid);
    if (!now)
        return false;
    if (now->topLeft() == device)
        return true;
    xcb_connection_t *c = m_x->c;
    Batch batch(m_x->c, m_x->roundTrips);
    if (m_x->supports(NetMoveresizeWindow)) {
        const auto exists = xcb_get_window_attributes(c, *xid);
        constexpr std::uint32_t NorthWest = 1, MoveX = 1u << 8, MoveY = 1u << 9;
        sendToRoot(c, m_x->root, *xid, m_x->atom(NetMoveresizeWindow),
                   {NorthWest | MoveX | MoveY | (SourcePager << 12), static_cast<std::uint32_t>(device.x()),
                    static_cast<std::uint32_t>(device.y()), 0, 0});
        return batch.get(xcb_get_window_attributes_reply, exists) != nullptr;
    }
    const std::uint32_t position[] = {static_cast<std::uint32_t>(device.x()), static_cast<std::uint32_t>(device.y())};
    return batch.check(xcb_configure_window_checked(c, *xid, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position));
}

bool X11Desktop::requestActivation(WindowId window)
{
    const auto xid = toXid(window);
    if (!xid)
        return false;
    m_x->pump();
    m_x->refreshSupported();
    xcb_connection_t *c = m_x->c;
    const bool ewmh = m_x->supports(NetActiveWindow);

    // The append goes first, so its PropertyNotify is in before the replies.
    m_x->stampTime.reset();
    xcb_change_property(c, XCB_PROP_MODE_APPEND, m_x->stampWindow, m_x->atom(InkvaneTimestamp), XCB_ATOM_STRING, 8,
                        0, nullptr);
    const auto existsCookie = xcb_get_window_attributes(c, *xid);
    xcb_get_property_cookie_t activeCookie{};
    if (ewmh)
        activeCookie = getProperty(c, m_x->root, m_x->atom(NetActiveWindow), XCB_ATOM_WINDOW, 1);
    XReply<xcb_get_window_attributes_reply_t> exists;
    XReply<xcb_get_property_reply_t> active;
    {
        Batch batch(m_x->c, m_x->roundTrips);
        exists = batch.get(xcb_get_window_attributes_reply, existsCookie);
        if (ewmh)
            active = batch.get(xcb_get_property_reply, activeCookie);
    }
    const auto time = m_x->waitForStamp();
    if (!exists || !time)
        return false;

    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    Batch batch(m_x->c, m_x->roundTrips);
    if (ewmh) {
        sendToRoot(c, m_x->root, *xid, m_x->atom(NetActiveWindow),
                   {SourcePager, *time, activeWindowOf(active.get()).value_or(XCB_NONE), 0, 0});
        return batch.check(xcb_configure_window_checked(c, *xid, XCB_CONFIG_WINDOW_STACK_MODE, above));
    }
    // Without a window manager the window is mapped, raised and given the focus here.
    const auto mapped = xcb_map_window_checked(c, *xid);
    const auto raised = xcb_configure_window_checked(c, *xid, XCB_CONFIG_WINDOW_STACK_MODE, above);
    const auto focused = xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, *xid, *time);
    const bool ok = batch.check(mapped);
    return batch.check(raised) && batch.check(focused) && ok;
}

bool X11Desktop::isActiveWindow(WindowId window)
{
    const auto xid = toXid(window);
    if (!xid)
        return false;
    m_x->pump();
    m_x->refreshSupported();
    return m_x->isActive(*xid);
}

bool X11Desktop::modifiersHeld()
{
    m_x->pump();
    xcb_connection_t *c = m_x->c;
    const auto keymapCookie = xcb_query_keymap(c);
    std::optional<xcb_get_modifier_mapping_cookie_t> mapCookie;
    if (!m_x->modifierMap)
        mapCookie = xcb_get_modifier_mapping(c);
    Batch batch(m_x->c, m_x->roundTrips);
    auto keymap = batch.get(xcb_query_keymap_reply, keymapCookie);
    if (mapCookie)
        m_x->modifierMap = batch.get(xcb_get_modifier_mapping_reply, *mapCookie);
    if (!keymap || !m_x->modifierMap)
        return false;
    // Shift, Control, Mod1 (Alt) and Mod4 (Super); the locks do not count.
    return x11::anyKeyDown(keymap.get(), x11::modifierKeycodes(m_x->modifierMap.get(), {0, 2, 3, 6}));
}

bool X11Desktop::typeKeysInto(WindowId target, KeyString keys)
{
    const auto xid = toXid(target);
    if (!xid || !m_x->hasXTest)
        return false;
    m_x->pump();
    m_x->refreshSupported();
    if (!m_x->ensureModifierMap())
        return false;
    const std::vector<x11::KeyEvent> events = x11::keyEventsFor(keys, m_x->symbols, m_x->modifierMap.get());
    if (events.empty())
        return false;

    // Under the grab nobody else can move the focus between the check and the keys.
    xcb_connection_t *c = m_x->c;
    xcb_grab_server(c);
    const bool active = m_x->isActive(*xid);
    if (active) {
        for (const x11::KeyEvent &event : events)
            xcb_test_fake_input(c, event.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, event.keycode, XCB_CURRENT_TIME,
                                XCB_NONE, 0, 0, 0);
    }
    xcb_ungrab_server(c);
    xcb_flush(c);
    return active;
}

} // namespace inkvane
