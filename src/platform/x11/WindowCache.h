// What the server told of windows before, kept while its events say it still holds.
#pragma once

#include "Connection.h"

#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace inkvane::x11 {

// A tick that finds nothing changed makes no round trip: titles, rectangles, the
// active window and the window manager's supported list are kept here and dropped
// by handle() as soon as an event says they may have changed. The rules:
//
//   - the root's _NET_ACTIVE_WINDOW is kept until the root's PropertyNotify for it
//     (or for _NET_SUPPORTED: a new window manager names its own);
//   - _NET_SUPPORTED is kept until the root's PropertyNotify for it;
//   - a window's title is kept until its PropertyNotify for _NET_WM_NAME or WM_NAME;
//   - a window's rectangle is kept until its ConfigureNotify (real, or sent by the
//     window manager when the frame moves), its ReparentNotify, or its PropertyNotify
//     for _NET_FRAME_EXTENTS;
//   - a window's entry goes with its DestroyNotify;
//   - at most MaxWatched windows are followed; the oldest is let go for a new one.
//
// A value is kept only for a window whose events were asked for before it was read,
// so no change between the read and the request can be missed.
class WindowCache {
public:
    // Asks for the root's property events.
    explicit WindowCache(Connection &x);

    // Applies the event to what is known.
    void handle(const xcb_generic_event_t &event);

    struct Known {
        std::optional<QString> title;
        std::optional<QRect> deviceRect; // the outer rectangle in the server's pixels
    };
    // What is known of the window; null when it is not followed.
    const Known *find(xcb_window_t window) const;
    // Starts following the window's events, unless it is followed already.
    // Call before reading what is to be kept.
    void watch(xcb_window_t window);
    // Keeps a value read of a followed window; dropped when it is no longer followed.
    void keepTitle(xcb_window_t window, const QString &title);
    void keepRect(xcb_window_t window, const QRect &deviceRect);

    std::optional<xcb_window_t> activeWindow() const { return m_activeWindow; }
    void keepActiveWindow(xcb_window_t window) { m_activeWindow = window; }

    bool supportedKnown() const { return m_supportedKnown; }
    void keepSupported(std::vector<xcb_atom_t> atoms);
    bool supports(Atom atom) const;

    static constexpr std::size_t MaxWatched = 8;

private:
    struct Watched {
        xcb_window_t window = XCB_NONE;
        Known known;
    };
    Watched *findWatched(xcb_window_t window);
    void forget(xcb_window_t window);

    Connection &m_x;
    std::vector<Watched> m_watched;
    std::optional<xcb_window_t> m_activeWindow;
    std::vector<xcb_atom_t> m_supported;
    bool m_supportedKnown = false;
};

} // namespace inkvane::x11
