// The screen's monitors and their work areas, kept until the server says they changed.
#pragma once

#include "Connection.h"

#include <QRect>

#include <optional>
#include <vector>

namespace inkvane::x11 {

// The monitors are RandR's (those that `xrandr --setmonitor` makes too), else the
// root window as one. A monitor's work area is the monitor less the struts of the
// window manager's clients, and on a single monitor less what _NET_WORKAREA
// leaves out (one rectangle for the whole screen: across several monitors it
// takes a panel on one of them from all). What is read is kept until a RandR
// notification, or a root PropertyNotify for _NET_WORKAREA, _NET_CLIENT_LIST or
// _NET_CURRENT_DESKTOP (a window manager updates its work area when a strut
// changes), or until the window manager comes or goes. (The server announces
// no change made by `xrandr --setmonitor` or `--delmonitor` alone, Xvfb 21.1
// measured: such a change is seen with the next one that is announced.)
class Monitors {
public:
    // In the server's pixels.
    struct Area {
        QRect monitor;
        QRect workArea;
    };

    // Asks for the root's RandR notifications.
    explicit Monitors(Connection &x);

    void handle(const xcb_generic_event_t &event);
    // withWm: a window manager runs that keeps a client list and a work area.
    const std::vector<Area> &areas(bool withWm);

private:
    void read(bool withWm);

    enum AtomIndex { Workarea, ClientList, CurrentDesktop, WmStrut, WmStrutPartial, AtomCount };
    Connection &m_x;
    xcb_atom_t m_atoms[AtomCount] = {};
    std::optional<std::uint8_t> m_randrEvents; // RandR's first event code, when it has monitors
    std::optional<bool> m_readWithWm; // empty: nothing kept
    std::vector<Area> m_areas;
};

} // namespace inkvane::x11
