/*
 * Decides between native Wayland and X11 from environment variables and, where those are not
 * enough, from short questions to the compositor. SessionEnvironment::current gathers the facts,
 * including KWin's fake-input offer and the GNOME extension's answer; chooseSession then works on
 * that snapshot alone and returns the session, with a line for the user where one is due.
 */
#include "SessionChoice.h"

#include "wayland/gnome/ShellExtension.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace inkvane {

namespace {

// Unset and empty variables both come back as an empty string, so callers test only for emptiness.
std::string variable(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

void noteGlobal(void *data, wl_registry *, uint32_t, const char *interface, uint32_t)
{
    if (std::strcmp(interface, "org_kde_kwin_fake_input") == 0)
        *static_cast<bool *>(data) = true;
}

// Needed although it does nothing: libwayland must have a function for each event it dispatches.
void forgetGlobal(void *, wl_registry *, uint32_t) {}

// Whether the compositor lists fake-input among the globals it shows us.
bool offersFakeInput()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    static const wl_registry_listener listener = {&noteGlobal, &forgetGlobal};
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &offered);
    // Waits until the server has handled the registry request, by which time noteGlobal has seen
    // the globals; without it the flag would still be false.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offered;
}

} // namespace

bool isKdeDesktop(const std::string &currentDesktop)
{
    std::istringstream names(currentDesktop);
    for (std::string name; std::getline(names, name, ':');) {
        if (name == "KDE")
            return true;
    }
    return false;
}

SessionEnvironment SessionEnvironment::current()
{
    SessionEnvironment environment{variable("INKVANE_DESKTOP"), variable("WAYLAND_DISPLAY"), variable("SWAYSOCK"),
                                   variable("DISPLAY"), variable("XDG_CURRENT_DESKTOP"), false, desktopIsGnome(), {}};
    // On sway the question is skipped, as chooseSession decides there before it looks at this
    // flag.
    if (!environment.waylandDisplay.empty() && environment.swaySocket.empty()
        && isKdeDesktop(environment.currentDesktop))
        environment.kwinTrustsUs = offersFakeInput();
    if (environment.gnome && !environment.waylandDisplay.empty() && environment.forced.empty())
        wayland::gnome::ShellExtension::answers(environment.gnomeExtensionOff);
    return environment;
}

bool desktopIsGnome()
{
    // The added colons let whole names match anywhere in the list: "ubuntu:GNOME" becomes
    // ":ubuntu:GNOME:" and is found, while "GNOME-Classic" alone is not.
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
    // An empty string means the extension raised no objection, so this one field both picks the
    // session and serves as the notice.
    if (environment.gnome)
        return {environment.gnomeExtensionOff.empty() ? Session::Wayland : Session::X11, environment.gnomeExtensionOff};
    const bool kde = isKdeDesktop(environment.currentDesktop);
    if (kde && environment.kwinTrustsUs)
        return {Session::Wayland, {}};
    // Without X as well, the X11 start says what is missing.
    if (environment.xDisplay.empty())
        return {Session::X11, {}};
    if (kde)
        return {Session::X11,
                "KWin does not let Inkvane type keys, as its desktop entry (inkvane.desktop, naming "
                "org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces) is not installed; running through XWayland, "
                "where only X11 windows can be seen"};
    return {Session::X11,
            "this Wayland compositor is not one Inkvane drives natively (sway, KWin and GNOME are); running "
            "through XWayland, where only X11 windows can be seen"};
}

bool canReachWaylandDisplay(std::string &reason)
{
    const std::string name = variable("WAYLAND_DISPLAY");
    if (name.empty()) {
        reason = "no Wayland display: WAYLAND_DISPLAY is not set";
        return false;
    }
    // libwayland would try a default socket name if the variable were unset, hence the check
    // above.
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        reason = "cannot connect to the Wayland display \"" + name + "\"";
        return false;
    }
    wl_display_disconnect(display);
    return true;
}

} // namespace inkvane
