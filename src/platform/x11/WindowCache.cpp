/*
 * Remembers what was read about X windows and the window manager until an event makes it stale. A
 * reader calls watch() before it asks the server and hands the answer to a keep method; handle()
 * then drops values as events arrive, and nothing is read again here. Followed windows and window
 * lives are held apart: a window's entry may be let go, while the life recorded by idOf() stays so
 * that old ids can still be told from new ones.
 */
#include "WindowCache.h"

#include <algorithm>

namespace inkvane::x11 {

WindowCache::WindowCache(Connection &x) : m_x(x)
{
    // Both kinds are asked for in one request, as a later mask from this connection would replace
    // the earlier one.
    const std::uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_x.xcb(), m_x.root(), XCB_CW_EVENT_MASK, &rootMask);
}

void WindowCache::handle(const xcb_generic_event_t &event)
{
    const auto dropPlacement = [this](xcb_window_t window) {
        if (Watched *w = findWatched(window))
            w->known.placement.reset();
    };
    // The top bit marks an event sent by another client. Without it, a ConfigureNotify from the
    // window manager is handled like the server's own.
    switch (event.response_type & 0x7F) {
    case XCB_PROPERTY_NOTIFY: {
        const auto &property = reinterpret_cast<const xcb_property_notify_event_t &>(event);
        if (property.window == m_x.root()) {
            if (property.atom == m_x.atom(Atom::NetSupported) || property.atom == m_x.atom(Atom::NetSupportingWmCheck))
                dropSupported();
            else if (property.atom == m_x.atom(Atom::NetActiveWindow))
                m_activeWindow.reset();
        } else if (Watched *w = findWatched(property.window)) {
            // The event names the property but does not carry its new value, so the title can only
            // be dropped.
            if (property.atom == m_x.atom(Atom::NetWmName) || property.atom == m_x.atom(Atom::WmName))
                w->known.title.reset();
            else if (property.atom == m_x.atom(Atom::NetFrameExtents) || property.atom == m_x.atom(Atom::WmState))
                w->known.placement.reset();
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto &configure = reinterpret_cast<const xcb_configure_notify_event_t &>(event);
        // Reported through the root, the event is about one of its children, which may be the
        // frame around a followed window. Which followed window sits inside is not known here, so
        // every placement goes.
        if (configure.event == m_x.root())
            dropPlacements();
        else
            dropPlacement(configure.window);
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto &reparent = reinterpret_cast<const xcb_reparent_notify_event_t &>(event);
        dropPlacement(reparent.window);
        // A new window manager frames the window anew: its way of placing it is learnt again.
        if (Watched *w = findWatched(reparent.window))
            w->known = Known{w->known.title, std::nullopt, std::nullopt, std::nullopt, false};
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto &map = reinterpret_cast<const xcb_map_notify_event_t &>(event);
        if (map.event == m_x.root())
            dropPlacements();
        else
            dropPlacement(map.window);
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto &unmap = reinterpret_cast<const xcb_unmap_notify_event_t &>(event);
        if (unmap.event == m_x.root())
            dropPlacements();
        else
            dropPlacement(unmap.window);
        break;
    }
    case XCB_CREATE_NOTIFY: {
        const xcb_window_t window = reinterpret_cast<const xcb_create_notify_event_t &>(event).window;
        // The server may reuse the number of a window that is gone; what was known of the old one
        // must not pass to the new.
        forget(window);
        if (const auto life = m_lives.find(window); life != m_lives.end()) {
            // An id given out in the first life has 1 in its high bits; with the generation now 1,
            // resolve() expects 2 and refuses it.
            ++life->second.generation;
            life->second.destroyed = false;
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const xcb_window_t window = reinterpret_cast<const xcb_destroy_notify_event_t &>(event).window;
        forget(window);
        // The record is marked and not erased: erased, the number would start again at the first
        // life and old ids would match a new window.
        if (const auto life = m_lives.find(window); life != m_lives.end())
            life->second.destroyed = true;
        if (window == m_wmCheck && m_wmCheck != XCB_NONE)
            dropSupported();
        break;
    }
    default:
        break;
    }
}

WindowId WindowCache::idOf(xcb_window_t window)
{
    if (window == XCB_NONE || window == m_x.root())
        return 0;
    // The first request for a number creates its record, with generation 0.
    const Life &life = m_lives[window];
    // Window 0x2400007 in its first life becomes 0x102400007. Adding one keeps the high bits from
    // being 0, which stands for a bare number.
    return (WindowId{life.generation + 1} << 32) | window;
}

std::optional<xcb_window_t> WindowCache::resolve(WindowId window) const
{
    const auto xid = static_cast<xcb_window_t>(window & 0xFFFFFFFFu);
    const auto generation = static_cast<std::uint32_t>(window >> 32);
    if (xid == XCB_NONE)
        return std::nullopt;
    const auto life = m_lives.find(xid);
    // A bare number names the window that has it now: the program's own windows.
    if (generation == 0)
        return life != m_lives.end() && life->second.destroyed ? std::nullopt : std::optional<xcb_window_t>(xid);
    // An id with a life is accepted only for a number given out before, in its current life and
    // not destroyed.
    if (life == m_lives.end() || life->second.generation + 1 != generation || life->second.destroyed)
        return std::nullopt;
    return xid;
}

const WindowCache::Known *WindowCache::find(xcb_window_t window) const
{
    const auto it = std::find_if(m_watched.begin(), m_watched.end(), [window](const Watched &w) { return w.window == window; });
    return it == m_watched.end() ? nullptr : &it->known;
}

WindowCache::Watched *WindowCache::findWatched(xcb_window_t window)
{
    const auto it = std::find_if(m_watched.begin(), m_watched.end(), [window](const Watched &w) { return w.window == window; });
    return it == m_watched.end() ? nullptr : &*it;
}

// The pointer returned leads into m_watched, so it holds only until an entry is added or removed
// there; look the window up again after further calls to watch() or handle().
WindowCache::Known *WindowCache::watch(xcb_window_t window)
{
    // The root's events are asked for once and for all; it is never let go.
    if (window == m_x.root() || window == XCB_NONE)
        return nullptr;
    if (Watched *known = findWatched(window))
        return &known->known;
    // New entries go to the back, so the front is the one followed longest, however recently it
    // was used. Its event mask is cleared so that the server stops reporting on it to this
    // connection.
    if (m_watched.size() >= MaxWatched) {
        const std::uint32_t none = 0;
        xcb_change_window_attributes(m_x.xcb(), m_watched.front().window, XCB_CW_EVENT_MASK, &none);
        m_watched.erase(m_watched.begin());
    }
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // The server takes a connection's requests in order, so a read sent after this one cannot miss
    // a change.
    xcb_change_window_attributes(m_x.xcb(), window, XCB_CW_EVENT_MASK, &mask);
    m_watched.push_back(Watched{window, {}});
    return &m_watched.back().known;
}

void WindowCache::keepTitle(xcb_window_t window, const QString &title)
{
    // A window let go since watch() has no events left to make the title stale, so the value is
    // not kept.
    if (Watched *w = findWatched(window))
        w->known.title = title;
}

void WindowCache::keepPlacement(xcb_window_t window, const Placement &placement)
{
    if (Watched *w = findWatched(window))
        w->known.placement = placement;
}

void WindowCache::forget(xcb_window_t window)
{
    m_watched.erase(std::remove_if(m_watched.begin(), m_watched.end(), [window](const Watched &w) { return w.window == window; }),
                    m_watched.end());
}

void WindowCache::dropPlacements()
{
    for (Watched &w : m_watched)
        w.known.placement.reset();
}

void WindowCache::dropSupported()
{
    // supports() and hasWindowManager() go on answering from the old list until keepSupported()
    // replaces it, so supportedKnown() has to be asked first.
    m_supportedKnown = false;
    m_activeWindow.reset();
    // Frame extents count only while a window manager that supports them runs.
    for (Watched &w : m_watched)
        w.known = Known{w.known.title, std::nullopt, std::nullopt, std::nullopt, false};
}

void WindowCache::keepSupported(std::vector<xcb_atom_t> atoms, xcb_window_t checkWindow)
{
    // The list and its check window are replaced together, as the end of that window is what makes
    // the list stale.
    m_supported = std::move(atoms);
    m_wmCheck = checkWindow;
    m_supportedKnown = true;
}

bool WindowCache::supports(Atom atom) const
{
    return std::find(m_supported.begin(), m_supported.end(), m_x.atom(atom)) != m_supported.end();
}

} // namespace inkvane::x11
