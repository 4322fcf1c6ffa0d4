// The top-level windows of one program on X11: the same process or connection, or transient for its window.
#pragma once

#include "Connection.h"

#include <vector>

namespace inkvane::x11 {

// The windows the window manager lists (_NET_CLIENT_LIST; without one, the
// root's mapped children) that belong to the program of the window: made on
// the same X connection, by the same process (XRes's client process ids, as
// programs such as Wine open a connection for each thread), or transient for
// the window. The window itself is among them. One round trip for the list,
// one for the questions about all its windows together.
std::vector<xcb_window_t> programWindows(Connection &x, xcb_window_t window);

} // namespace inkvane::x11
