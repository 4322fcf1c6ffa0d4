#include "DisplayProbe.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace inkvane {

bool canReachXDisplay(std::string &reason)
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) {
        reason = "no X display: DISPLAY is not set (Inkvane needs an X11 session or XWayland)";
        return false;
    }
    xcb_connection_t *c = xcb_connect(display, nullptr);
    const bool ok = c && xcb_connection_has_error(c) == 0;
    if (c)
        xcb_disconnect(c);
    if (!ok)
        reason = std::string("cannot open the X display \"") + display + "\"";
    return ok;
}

} // namespace inkvane
