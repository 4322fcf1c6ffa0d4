// Waiting for the next event of an xcb connection, never beyond a deadline.
#pragma once

#include "XReply.h"

#include <QDeadlineTimer>

#include <xcb/xcb.h>

namespace inkvane::x11 {

// The next event (or error) of the connection; empty when the deadline passes
// first or the connection breaks.
XEvent waitForEventUntil(xcb_connection_t *c, QDeadlineTimer deadline);

} // namespace inkvane::x11
