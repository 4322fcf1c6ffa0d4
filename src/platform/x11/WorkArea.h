// A monitor's work area from the struts that docks and panels reserve at the screen's edges.
#pragma once

#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace inkvane::x11 {

// A _NET_WM_STRUT_PARTIAL: left, right, top, bottom, then the spans of each
// (left_start_y, left_end_y, right_start_y, right_end_y, top_start_x,
// top_end_x, bottom_start_x, bottom_end_x), all in pixels of the root window.
using Strut = std::array<std::uint32_t, 12>;

// The strut of a window's property values: 12 of _NET_WM_STRUT_PARTIAL, or 4 of
// _NET_WM_STRUT, which reserve along the whole edge of the screen.
Strut strutOf(std::span<const std::uint32_t> values, QSize screen);

// The monitor less what the struts reserve of it. A strut reserves a band along
// an edge of the screen; it cuts the monitor where the band reaches into it
// from that side, and is left out where it would cover the whole monitor (a
// panel at an inner edge of another monitor, which EWMH cannot tell apart).
QRect workAreaOf(const QRect &monitor, QSize screen, const std::vector<Strut> &struts);

} // namespace inkvane::x11
