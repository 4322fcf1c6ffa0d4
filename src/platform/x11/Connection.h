// The backend's own xcb connection: atoms, the stamp window, replies and checked requests.
#pragma once

#include "XReply.h"

#include <QDeadlineTimer>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

typedef struct _XDisplay Display;

namespace inkvane::x11 {

// The atoms the backend uses, interned once at start.
enum class Atom {
    NetSupported, NetSupportingWmCheck, NetActiveWindow, NetWmName, Utf8String, CompoundText,
    NetFrameExtents, NetMoveresizeWindow, WmState, InkvaneTimestamp, WmName, NetRestackWindow, NetClientList,
    Count
};

class Connection {
public:
    // Connects to the display named by DISPLAY; empty when it cannot be reached.
    static std::unique_ptr<Connection> open();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    xcb_connection_t *xcb() const { return m_c; }
    xcb_window_t root() const { return m_root; }
    xcb_atom_t atom(Atom a) const { return m_atoms[static_cast<std::size_t>(a)]; }
    bool hasXTest() const { return m_hasXTest; }

    // How many times the backend waited for the server; for the benchmarks.
    std::uint64_t roundTrips() const { return m_roundTrips; }

    // The next event that has already arrived, without waiting; errors of
    // requests nobody waited for come here too and are logged.
    XEvent poll();
    // The same, only from what has been read from the socket already.
    XEvent pollQueued();

    // Asks the server for its current time: the stamp window's property append
    // comes back as a PropertyNotify, which takeStamp() picks out of the events.
    void requestStamp();
    // True when the event is the stamp's and was taken.
    bool takeStamp(const xcb_generic_event_t &event);
    // Waits for the stamp asked for last, handing every other event to the
    // handler; empty when it has not come within StampMs.
    template <typename Handler>
    std::optional<xcb_timestamp_t> waitForStamp(Handler &&handle);

    // Opened on first use only to decode COMPOUND_TEXT; empty when it cannot be.
    Display *compoundTextDisplay();

    // The replies of requests sent together: the first wait is the one round trip.
    // Errors are logged under the request's name.
    class Batch {
    public:
        explicit Batch(Connection &connection) : m_x(connection) {}

        template <typename Reply, typename Cookie>
        XReply<Reply> get(const char *what, Reply *(*collect)(xcb_connection_t *, Cookie, xcb_generic_error_t **),
                          Cookie cookie)
        {
            count();
            xcb_generic_error_t *error = nullptr;
            XReply<Reply> reply(collect(m_x.m_c, cookie, &error));
            if (error)
                m_x.logError(what, XError(error).get());
            return reply;
        }

        // True when the checked request succeeded.
        bool check(const char *what, xcb_void_cookie_t cookie);

    private:
        void count()
        {
            if (!m_waited)
                ++m_x.m_roundTrips;
            m_waited = true;
        }
        Connection &m_x;
        bool m_waited = false;
    };

    void logError(const char *what, const xcb_generic_error_t *error) const;

private:
    Connection() = default;
    // The next event, waiting at most until the deadline.
    XEvent waitForEvent(QDeadlineTimer deadline);
    // The server answers a property append at once; past this it is taken as gone.
    static constexpr int StampMs = 2000;

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_stampWindow = XCB_NONE; // our own window, for server timestamps
    std::array<xcb_atom_t, static_cast<std::size_t>(Atom::Count)> m_atoms{};
    bool m_hasXTest = false;
    std::optional<xcb_timestamp_t> m_stampTime;
    std::uint64_t m_roundTrips = 0;
    // Kept apart: an Xlib connection turns on XKB for itself, and this one is
    // never asked for anything but text conversion.
    Display *m_xlib = nullptr;
    bool m_xlibTried = false;
};

template <typename Handler>
std::optional<xcb_timestamp_t> Connection::waitForStamp(Handler &&handle)
{
    const QDeadlineTimer deadline(StampMs);
    while (!m_stampTime) {
        XEvent event = pollQueued();
        if (!event)
            event = waitForEvent(deadline);
        if (!event)
            return std::nullopt;
        if (!takeStamp(*event))
            handle(*event);
    }
    const xcb_timestamp_t time = *m_stampTime;
    m_stampTime.reset();
    return time;
}

// A GetProperty of at most the given number of 32-bit units from the start.
xcb_get_property_cookie_t getProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, std::uint32_t longs);

} // namespace inkvane::x11
