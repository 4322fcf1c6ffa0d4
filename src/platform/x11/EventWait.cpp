/*
 * Alternates between asking xcb for an event and sleeping on its socket until the deadline.
 */
#include "EventWait.h"

#include <poll.h>

#include <cerrno>
#include <climits>

namespace inkvane::x11 {

XEvent waitForEventUntil(xcb_connection_t *c, QDeadlineTimer deadline)
{
    for (;;) {
        if (XEvent event{xcb_poll_for_event(c)})
            return event;
        if (xcb_connection_has_error(c))
            return nullptr;
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return nullptr;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        // A deadline that never expires gives -1; it and overlong waits become INT_MAX, and the
        // loop then sleeps again.
        const int timeout = left < 0 || left > INT_MAX ? INT_MAX : int(left);
        if (::poll(&fd, 1, timeout) < 0 && errno != EINTR)
            return nullptr;
    }
}

} // namespace inkvane::x11
