#include "WindowCache.h"

#include <algorithm>

namespace inkvane::x11 {

WindowCache::WindowCache(Connection &x) : m_x(x)
{
    const std::uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_x.xcb(), m_x.root(), XCB_CW_EVENT_MASK, &rootMask);
}

void WindowCache::handle(const xcb_generic_event_t &event)
{
    switch (event.response_type & 0x7F) {
    case XCB_PROPERTY_NOTIFY: {
        const auto &property = reinterpret_cast<const xcb_property_notify_event_t &>(event);
        if (property.window == m_x.root()) {
            if (property.atom == m_x.atom(Atom::NetSupported)) {
                m_supportedKnown = false;
                m_activeWindow.reset();
            } else if (property.atom == m_x.atom(Atom::NetActiveWindow)) {
                m_activeWindow.reset();
            }
        } else if (Watched *w = findWatched(property.window)) {
            if (property.atom == m_x.atom(Atom::NetWmName) || property.atom == m_x.atom(Atom::WmName))
                w->known.title.reset();
            else if (property.atom == m_x.atom(Atom::NetFrameExtents))
                w->known.deviceRect.reset();
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY:
        if (Watched *w = findWatched(reinterpret_cast<const xcb_configure_notify_event_t &>(event).window))
            w->known.deviceRect.reset();
        break;
    case XCB_REPARENT_NOTIFY:
        if (Watched *w = findWatched(reinterpret_cast<const xcb_reparent_notify_event_t &>(event).window))
            w->known.deviceRect.reset();
        break;
    case XCB_DESTROY_NOTIFY:
        forget(reinterpret_cast<const xcb_destroy_notify_event_t &>(event).window);
        break;
    default:
        break;
    }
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

void WindowCache::watch(xcb_window_t window)
{
    if (findWatched(window))
        return;
    if (m_watched.size() >= MaxWatched) {
        const std::uint32_t none = 0;
        xcb_change_window_attributes(m_x.xcb(), m_watched.front().window, XCB_CW_EVENT_MASK, &none);
        m_watched.erase(m_watched.begin());
    }
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_x.xcb(), window, XCB_CW_EVENT_MASK, &mask);
    m_watched.push_back(Watched{window, {}});
}

void WindowCache::keepTitle(xcb_window_t window, const QString &title)
{
    if (Watched *w = findWatched(window))
        w->known.title = title;
}

void WindowCache::keepRect(xcb_window_t window, const QRect &deviceRect)
{
    if (Watched *w = findWatched(window))
        w->known.deviceRect = deviceRect;
}

void WindowCache::forget(xcb_window_t window)
{
    m_watched.erase(std::remove_if(m_watched.begin(), m_watched.end(), [window](const Watched &w) { return w.window == window; }),
                    m_watched.end());
}

void WindowCache::keepSupported(std::vector<xcb_atom_t> atoms)
{
    m_supported = std::move(atoms);
    m_supportedKnown = true;
}

bool WindowCache::supports(Atom atom) const
{
    return std::find(m_supported.begin(), m_supported.end(), m_x.atom(atom)) != m_supported.end();
}

} // namespace inkvane::x11
