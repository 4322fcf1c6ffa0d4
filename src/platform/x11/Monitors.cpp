/*
 * Keeps a list of monitors with the part of each that panels leave free, and rebuilds it only when
 * asked after a change. handle() merely marks the list stale; areas() reads it again if it is
 * stale or was read with the other withWm setting. A read takes monitors from RandR, or the whole
 * screen as one monitor, then subtracts the space clients reserve and, on a single monitor,
 * applies the window manager's work area. Window manager properties are left out when withWm is
 * false.
 */
#include "Monitors.h"

#include "WorkArea.h"

#include <xcb/randr.h>

#include <cstring>
#include <span>

namespace inkvane::x11 {

namespace {

// The order must match the indexes used with m_atoms, such as Workarea and ClientList, since the
// constructor stores each atom under its position here.
constexpr const char *AtomNames[] = {"_NET_WORKAREA", "_NET_CLIENT_LIST", "_NET_CURRENT_DESKTOP", "_NET_WM_STRUT",
                                     "_NET_WM_STRUT_PARTIAL"};
// At most this many clients' struts are read.
constexpr std::uint32_t MaxClients = 1024;

// Gives a view into the reply, not a copy, so the reply must outlive it. The length comes in
// bytes: 48 bytes are 12 values. A missing reply, another type or another format gives an empty
// view.
std::span<const std::uint32_t> cardinals(const xcb_get_property_reply_t *reply)
{
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32)
        return {};
    return {static_cast<const std::uint32_t *>(xcb_get_property_value(reply)),
            static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4};
}

} // namespace

Monitors::Monitors(Connection &x) : m_x(x)
{
    xcb_connection_t *c = m_x.xcb();
    xcb_intern_atom_cookie_t cookies[AtomCount];
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(AtomNames[i])), AtomNames[i]);
    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(c, &xcb_randr_id);
    const bool hasRandr = randr && randr->present;
    xcb_randr_query_version_cookie_t versionCookie{};
    if (hasRandr)
        versionCookie = xcb_randr_query_version(c, 1, 5);
    Connection::Batch batch(m_x);
    for (int i = 0; i < AtomCount; ++i) {
        if (auto reply = batch.get("InternAtom", xcb_intern_atom_reply, cookies[i]))
            m_atoms[i] = reply->atom;
    }
    // Leaving here, or at the version test below, keeps m_randrEvents empty, which read() takes as
    // the sign not to ask for monitors.
    if (!hasRandr)
        return;
    auto version = batch.get("RandrQueryVersion", xcb_randr_query_version_reply, versionCookie);
    // Monitors came with RandR 1.5.
    if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5))
        return;
    m_randrEvents = randr->first_event;
    xcb_randr_select_input(c, m_x.root(),
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE
                               | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
}

void Monitors::handle(const xcb_generic_event_t &event)
{
    const std::uint8_t type = event.response_type & 0x7F;
    // RandR's event codes are offsets from a base the server assigns, so they are compared
    // relative to first_event.
    if (m_randrEvents
        && (type == *m_randrEvents + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == *m_randrEvents + XCB_RANDR_NOTIFY)) {
        m_readWithWm.reset();
        return;
    }
    if (type != XCB_PROPERTY_NOTIFY)
        return;
    const auto &property = reinterpret_cast<const xcb_property_notify_event_t &>(event);
    if (property.window == m_x.root()
        && (property.atom == m_atoms[Workarea] || property.atom == m_atoms[ClientList]
            || property.atom == m_atoms[CurrentDesktop]))
        m_readWithWm.reset();
}

const std::vector<Monitors::Area> &Monitors::areas(bool withWm)
{
    // An empty optional equals neither true nor false, so a reset by handle() always leads to a
    // read. The returned reference is to the member itself, whose contents the next read replaces.
    if (m_readWithWm != withWm)
        read(withWm);
    return m_areas;
}

void Monitors::read(bool withWm)
{
    // Recorded before the requests, so a read that fails is not repeated on each call; the list
    // then stays empty until an event resets it or the other setting is asked for.
    m_readWithWm = withWm;
    m_areas.clear();
    // The events that tell of a change are asked for from the start, so nothing
    // that changes while this is read is missed: it is read again at the next call.
    xcb_connection_t *c = m_x.xcb();
    const xcb_window_t root = m_x.root();
    XReply<xcb_randr_get_monitors_reply_t> randr;
    XReply<xcb_get_geometry_reply_t> geometry;
    XReply<xcb_get_property_reply_t> clients, desktop, area;
    {
        Connection::Batch batch(m_x);
        xcb_randr_get_monitors_cookie_t randrCookie{};
        // The last argument asks for active monitors only.
        if (m_randrEvents)
            randrCookie = xcb_randr_get_monitors(c, root, 1);
        const auto geometryCookie = xcb_get_geometry(c, root);
        xcb_get_property_cookie_t clientsCookie{}, desktopCookie{}, areaCookie{};
        if (withWm) {
            clientsCookie = getProperty(c, root, m_atoms[ClientList], XCB_ATOM_WINDOW, MaxClients);
            desktopCookie = getProperty(c, root, m_atoms[CurrentDesktop], XCB_ATOM_CARDINAL, 1);
            // Each desktop has a rectangle of four values, so this reads up to 64 desktops.
            areaCookie = getProperty(c, root, m_atoms[Workarea], XCB_ATOM_CARDINAL, 4 * 64);
        }
        if (m_randrEvents)
            randr = batch.get("RandrGetMonitors", xcb_randr_get_monitors_reply, randrCookie);
        geometry = batch.get("GetGeometry", xcb_get_geometry_reply, geometryCookie);
        if (withWm) {
            clients = batch.get("GetProperty", xcb_get_property_reply, clientsCookie);
            desktop = batch.get("GetProperty", xcb_get_property_reply, desktopCookie);
            area = batch.get("GetProperty", xcb_get_property_reply, areaCookie);
        }
    }
    // The screen size is needed for the fallback monitor and for placing struts, so without it no
    // area can be given.
    if (!geometry)
        return;
    const QSize screenSize(geometry->width, geometry->height);
    std::vector<QRect> monitors;
    if (randr) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(randr.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
            const QRect monitor(it.data->x, it.data->y, it.data->width, it.data->height);
            if (!monitor.isEmpty())
                monitors.push_back(monitor);
        }
    }
    // Covers a server without RandR 1.5, a failed reply and a reply with no monitor of any size.
    if (monitors.empty())
        monitors.emplace_back(QPoint(0, 0), screenSize);

    std::vector<Strut> struts;
    std::span<const xcb_window_t> windows;
    if (clients && clients->type == XCB_ATOM_WINDOW && clients->format == 32)
        windows = {static_cast<const xcb_window_t *>(xcb_get_property_value(clients.get())),
                   static_cast<std::size_t>(xcb_get_property_value_length(clients.get())) / 4};
    if (!windows.empty()) {
        std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
        cookies.reserve(windows.size());
        // Both properties of every client are requested before any reply is awaited: 10 clients
        // make 20 requests but one round trip.
        for (const xcb_window_t w : windows)
            cookies.emplace_back(getProperty(c, w, m_atoms[WmStrutPartial], XCB_ATOM_CARDINAL, 12),
                                 getProperty(c, w, m_atoms[WmStrut], XCB_ATOM_CARDINAL, 4));
        Connection::Batch batch(m_x);
        for (const auto &[partialCookie, legacyCookie] : cookies) {
            // A client that went meanwhile answers with an error and reserves nothing.
            auto partial = batch.get("GetProperty", xcb_get_property_reply, partialCookie);
            auto legacy = batch.get("GetProperty", xcb_get_property_reply, legacyCookie);
            // The partial strut wins when it has its full 12 values; otherwise the older property
            // with 4 is used. Fewer than 4 values reserve nothing.
            const auto values = cardinals(partial.get()).size() >= 12 ? cardinals(partial.get()) : cardinals(legacy.get());
            if (values.size() >= 4)
                struts.push_back(strutOf(values, screenSize));
        }
    }
    std::optional<QRect> workarea;
    const auto current = cardinals(desktop.get());
    // With no current desktop known, the first rectangle is taken.
    const std::size_t index = current.empty() ? 0 : current[0];
    const auto rects = cardinals(area.get());
    // Desktop 2 uses values 8 to 11, so at least 12 must be there. Comparing with the number of
    // whole rectangles keeps a desktop beyond the list from reading past its end.
    if (index < rects.size() / 4) {
        const auto *r = &rects[4 * index];
        workarea = QRect(static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]), static_cast<int>(r[3]));
    }
    for (const QRect &monitor : monitors) {
        QRect work = workAreaOf(monitor, screenSize, struts);
        // The property has one rectangle per desktop for the whole screen, which cannot describe
        // several monitors. On one of 1920x1080, a work area starting at y 30 with height 1050
        // takes 30 rows off the top. A rectangle that misses the monitor's area is ignored, as
        // intersecting with it would leave nothing.
        if (monitors.size() == 1 && workarea && work.intersects(*workarea))
            work &= *workarea;
        m_areas.push_back({monitor, work});
    }
}

} // namespace inkvane::x11
