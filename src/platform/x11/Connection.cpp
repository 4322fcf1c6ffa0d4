/*
 * Opens the xcb connection and everything that hangs on it: the root window, the atom table and an
 * unmapped window that serves as a clock. A timestamp starts with requestStamp(), which makes the
 * server send a PropertyNotify; waitForStamp() then reads events until takeStamp() recognises that
 * one and fills m_stampTime. The event readers share one rule: errors are logged and skipped, so
 * callers see real events or nothing. Batch counts one round trip for a group of replies, however
 * many are collected through it.
 */
#include "Connection.h"

#include "EventWait.h"
#include "Log.h"

#include <X11/Xlib.h>
#include <xcb/xtest.h>

#include <cstring>

namespace inkvane::x11 {

namespace {

// Must keep the order of the Atom enumerators, since open() stores each reply under its index here
// and atom() looks it up by the enumerator's value. A missing entry would leave a null pointer for
// strlen.
constexpr std::array<const char *, static_cast<std::size_t>(Atom::Count)> AtomNames = {
    "_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW", "_NET_WM_NAME", "UTF8_STRING",
    "COMPOUND_TEXT", "_NET_FRAME_EXTENTS", "_NET_MOVERESIZE_WINDOW", "WM_STATE", "_INKVANE_TIMESTAMP",
    "WM_NAME", "_NET_RESTACK_WINDOW", "_NET_CLIENT_LIST",
};

} // namespace

xcb_get_property_cookie_t getProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, std::uint32_t longs)
{
    return xcb_get_property(c, 0, window, property, type, 0, longs);
}

std::unique_ptr<Connection> Connection::open()
{
    std::unique_ptr<Connection> x(new Connection);
    int screen = 0;
    x->m_c = xcb_connect(nullptr, &screen);
    // xcb_connect returns an object even on failure, so the error state is tested and not the
    // pointer. Returning here destroys x, whose destructor still releases that object.
    if (xcb_connection_has_error(x->m_c))
        return nullptr;

    const xcb_setup_t *setup = xcb_get_setup(x->m_c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Steps to the screen DISPLAY names: screen 1 takes one step. Stopping at rem 1 keeps the
    // iterator on the last screen instead of running past it.
    for (int i = screen; i > 0 && screens.rem > 1; --i)
        xcb_screen_next(&screens);
    if (!screens.data)
        return nullptr;
    x->m_root = screens.data->root;

    // Every request goes out before the first reply is awaited, so the whole table costs one round
    // trip instead of one per atom.
    std::array<xcb_intern_atom_cookie_t, AtomNames.size()> cookies;
    for (std::size_t i = 0; i < AtomNames.size(); ++i)
        cookies[i] = xcb_intern_atom(x->m_c, 0, static_cast<std::uint16_t>(std::strlen(AtomNames[i])), AtomNames[i]);
    {
        Batch batch(*x);
        for (std::size_t i = 0; i < AtomNames.size(); ++i) {
            auto reply = batch.get("InternAtom", xcb_intern_atom_reply, cookies[i]);
            if (!reply)
                return nullptr;
            x->m_atoms[i] = reply->atom;
        }
    }

    x->m_stampWindow = xcb_generate_id(x->m_c);
    // The values must follow the order of the mask bits: override-redirect first, then the event
    // mask. Without PropertyChange the stamp's event would not arrive.
    const std::uint32_t stampValues[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(x->m_c, 0, x->m_stampWindow, x->m_root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, stampValues);

    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(x->m_c, &xcb_test_id);
    x->m_hasXTest = xtest && xtest->present;
    if (xcb_connection_has_error(x->m_c))
        return nullptr;
    return x;
}

Connection::~Connection()
{
    if (m_xlib)
        XCloseDisplay(m_xlib);
    if (m_c) {
        if (m_stampWindow != XCB_NONE)
            xcb_destroy_window(m_c, m_stampWindow);
        xcb_disconnect(m_c);
    }
}

XEvent Connection::poll()
{
    while (XEvent event{xcb_poll_for_event(m_c)}) {
        // Response type 0 marks an error, which shares its first bytes with an event, hence the
        // cast.
        if (event->response_type != 0)
            return event;
        logError("request", reinterpret_cast<const xcb_generic_error_t *>(event.get()));
    }
    return nullptr;
}

XEvent Connection::pollQueued()
{
    while (XEvent event{xcb_poll_for_queued_event(m_c)}) {
        if (event->response_type != 0)
            return event;
        logError("request", reinterpret_cast<const xcb_generic_error_t *>(event.get()));
    }
    return nullptr;
}

XEvent Connection::waitForEvent(QDeadlineTimer deadline)
{
    ++m_roundTrips;
    while (XEvent event{waitForEventUntil(m_c, deadline)}) {
        if (event->response_type != 0)
            return event;
        logError("request", reinterpret_cast<const xcb_generic_error_t *>(event.get()));
    }
    return nullptr;
}

void Connection::requestStamp()
{
    // A zero-length append changes nothing but still reports the server's time.
    m_stampTime.reset();
    xcb_change_property(m_c, XCB_PROP_MODE_APPEND, m_stampWindow, atom(Atom::InkvaneTimestamp), XCB_ATOM_STRING,
                        8, 0, nullptr);
}

bool Connection::takeStamp(const xcb_generic_event_t &event)
{
    // The top bit only tells that a client sent the event, so it is masked off before the type is
    // compared.
    if ((event.response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto &property = reinterpret_cast<const xcb_property_notify_event_t &>(event);
    if (property.window != m_stampWindow || property.atom != atom(Atom::InkvaneTimestamp))
        return false;
    m_stampTime = property.time;
    return true;
}

Display *Connection::compoundTextDisplay()
{
    if (!m_xlibTried) {
        // Set before the attempt, so a display that cannot be opened is not tried again on later
        // calls.
        m_xlibTried = true;
        m_xlib = XOpenDisplay(nullptr);
        // Xlib keeps this atom once asked, so decoding never waits on the server again.
        if (m_xlib)
            XInternAtom(m_xlib, "COMPOUND_TEXT", False);
    }
    return m_xlib;
}

bool Connection::Batch::check(const char *what, xcb_void_cookie_t cookie)
{
    count();
    XError error(xcb_request_check(m_x.m_c, cookie));
    if (error)
        m_x.logError(what, error.get());
    return !error;
}

void Connection::logError(const char *what, const xcb_generic_error_t *error) const
{
    // Another client's window going away in the middle of a call ends here too:
    // it is no fault of the program, so it is only traced for whoever turns it on.
    qCWarning(lcX11, "%s: X error %u (request %u.%u, resource 0x%x, sequence %u)", what,
              unsigned(error->error_code), unsigned(error->major_code), unsigned(error->minor_code),
              unsigned(error->resource_id), unsigned(error->sequence));
}

} // namespace inkvane::x11
