// What the server told of windows before, kept while its events say it still holds.
#pragma once

#include "platform/WindowId.h"

#include "Connection.h"

#include <QRect>
#include <QString>

#include <optional>
#include <unordered_map>
#include <vector>

namespace inkvane::x11 {

// A tick that finds nothing changed makes no round trip: titles, rectangles, the
// active window and the window manager's supported list are kept here and dropped
// by handle() as soon as an event says they may have changed. The rules, all of
// them applied in handle():
//
//   - a window's life: the ids given out carry the number the server knows and,
//     in their high 32 bits, the life of the window with that number (1 for the
//     first seen). A CreateNotify of a number given out before starts a new life,
//     and every id of an earlier life names no window from then on; a DestroyNotify
//     ends the current life at once. A bare number (high bits 0, as Qt names the
//     program's own windows) names whatever window has that number now. The root
//     is never given out.
//   - the root's _NET_ACTIVE_WINDOW is kept until the root's PropertyNotify for it,
//     or until the supported list is dropped (a new window manager names its own);
//   - the supported list is kept until the root's PropertyNotify for _NET_SUPPORTED
//     or _NET_SUPPORTING_WM_CHECK, or the DestroyNotify of the window manager's
//     check window (a window manager that exits leaves its list behind); every
//     placement goes with it, as the frame extents count only while a window
//     manager that supports them runs;
//   - a window's title is kept until its PropertyNotify for _NET_WM_NAME or WM_NAME;
//   - a window's placement (rectangle, and whether it is shown) is kept until its
//     ConfigureNotify (real, or sent by the window manager when the frame moves),
//     ReparentNotify, MapNotify or UnmapNotify, or its PropertyNotify for
//     _NET_FRAME_EXTENTS or WM_STATE; and every placement until a ConfigureNotify,
//     MapNotify or UnmapNotify of any of the root's children (a frame that moves
//     or hides without a word to the window inside it);
//   - how the window manager places a window is learnt anew after its
//     ReparentNotify or a change of window manager;
//   - a window's entry goes with its DestroyNotify, and with the CreateNotify of a
//     new window with its number;
//   - at most MaxWatched windows are followed; the oldest is let go for a new one.
//
// A value is kept only for a window whose events were asked for before it was
// read, so no change between the read and the request can be missed; the root's
// property and substructure events are asked for from the start.
class WindowCache {
public:
    // Asks for the root's property and substructure events.
    explicit WindowCache(Connection &x);

    // Applies the event to what is known.
    void handle(const xcb_generic_event_t &event);

    // The id to give out for the window number; 0 for none and for the root.
    WindowId idOf(xcb_window_t window);
    // The number of the window the id was given out for; empty when the id names
    // no window or a window of an earlier life that is gone.
    std::optional<xcb_window_t> resolve(WindowId window) const;

    struct Placement {
        QRect deviceRect; // the outer rectangle in the server's pixels
        bool shown = false; // mapped with all its ancestors
        QPoint clientOffset; // from the frame's top-left to the window's own
        QSize clientSize; // the window's own size, without its border
    };
    struct Known {
        std::optional<QString> title;
        std::optional<Placement> placement;
        // Where the last move wanted the frame, the point sent for it, and whether
        // the window manager was seen putting the window itself (not its frame)
        // on the point sent; see X11Desktop::moveWindowFrame.
        std::optional<QPoint> movedTo;
        std::optional<QPoint> sentTo;
        bool placesClient = false;
    };
    // What is known of the window; null when it is not followed.
    const Known *find(xcb_window_t window) const;
    // Starts following the window's events, unless it is followed already, and
    // returns its entry. Call before reading what is to be kept.
    Known *watch(xcb_window_t window);
    // Keeps a value read of a followed window; dropped when it is no longer followed.
    void keepTitle(xcb_window_t window, const QString &title);
    void keepPlacement(xcb_window_t window, const Placement &placement);

    std::optional<xcb_window_t> activeWindow() const { return m_activeWindow; }
    void keepActiveWindow(xcb_window_t window) { m_activeWindow = window; }

    bool supportedKnown() const { return m_supportedKnown; }
    // The supported list of the window manager whose check window is given
    // (XCB_NONE: no window manager, and the list is empty).
    void keepSupported(std::vector<xcb_atom_t> atoms, xcb_window_t checkWindow);
    bool supports(Atom atom) const;
    // A window manager runs that names its check window.
    bool hasWindowManager() const { return m_wmCheck != XCB_NONE; }

    static constexpr std::size_t MaxWatched = 8;

private:
    struct Watched {
        xcb_window_t window = XCB_NONE;
        Known known;
    };
    struct Life {
        std::uint32_t generation = 0;
        bool destroyed = false;
    };
    Watched *findWatched(xcb_window_t window);
    void forget(xcb_window_t window);
    void dropSupported();
    void dropPlacements();

    Connection &m_x;
    std::vector<Watched> m_watched;
    std::unordered_map<xcb_window_t, Life> m_lives; // of every number given out
    std::optional<xcb_window_t> m_activeWindow;
    std::vector<xcb_atom_t> m_supported;
    xcb_window_t m_wmCheck = XCB_NONE;
    bool m_supportedKnown = false;
};

} // namespace inkvane::x11
