#include "SessionChoice.h"

#include "wayland/gnome/ShellExtension.h"

#include <wayland-client.h>

#include <cstdlib>

namespace inkvane {

namespace {

std::string variable(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

} // namespace

SessionEnvironment SessionEnvironment::current()
{
    SessionEnvironment environment{variable("INKVANE_DESKTOP"), variable("WAYLAND_DISPLAY"), variable("SWAYSOCK"),
                                   variable("DISPLAY"), desktopIsGnome(), {}};
    if (environment.gnome && !environment.waylandDisplay.empty() && environment.forced.empty())
        wayland::gnome::ShellExtension::answers(environment.gnomeExtensionOff);
    return environment;
}

bool desktopIsGnome()
{
    const std::string desktops = ":" + variable("XDG_CURRENT_DESKTOP") + ":";
    return desktops.find(":GNOME:") != std::string::npos;
}

SessionChoice chooseSession(const SessionEnvironment &environment)
{
    if (environment.forced == "wayland")
        return {Session::Wayland, {}};
    if (environment.forced == "x11" || environment.waylandDisplay.empty())
        return {Session::X11, {}};
    if (!environment.swaySocket.empty())
        return {Session::Wayland, {}};
    if (environment.gnome)
        return {environment.gnomeExtensionOff.empty() ? Session::Wayland : Session::X11, environment.gnomeExtensionOff};
    // Without X as well, the X11 start says what is missing.
    if (environment.xDisplay.empty())
        return {Session::X11, {}};
    return {Session::X11,
            "this Wayland compositor is not one Inkvane drives natively (sway and GNOME are); running through XWayland, "
            "where only X11 windows can be seen"};
}

bool canReachWaylandDisplay(std::string &reason)
{
    const std::string name = variable("WAYLAND_DISPLAY");
    if (name.empty()) {
        reason = "no Wayland display: WAYLAND_DISPLAY is not set";
        return false;
    }
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        reason = "cannot connect to the Wayland display \"" + name + "\"";
        return false;
    }
    wl_display_disconnect(display);
    return true;
}

} // namespace inkvane
