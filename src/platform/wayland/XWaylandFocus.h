// Where XWayland's X server has its input focus: an X11 window may be active for the compositor before it is for X.
#pragma once

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace inkvane::wayland {

// A connection of its own to the X server named by DISPLAY (XWayland), opened on first use.
class XWaylandFocus {
public:
    XWaylandFocus() = default;
    ~XWaylandFocus();
    XWaylandFocus(const XWaylandFocus &) = delete;
    XWaylandFocus &operator=(const XWaylandFocus &) = delete;

    // True when X's input focus is in the top-level X window; empty when X cannot be asked.
    std::optional<bool> focusInside(std::uint32_t window);

private:
    xcb_connection_t *m_c = nullptr;
    std::uint32_t m_root = 0;
};

} // namespace inkvane::wayland
