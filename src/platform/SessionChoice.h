// Which display server the program drives, picked from the environment before Qt starts.
#pragma once

#include <string>

namespace inkvane {

enum class Session { X11, Wayland };

// What the choice goes by.
struct SessionEnvironment {
    std::string forced;         // INKVANE_DESKTOP: "wayland" or "x11" force one
    std::string waylandDisplay; // WAYLAND_DISPLAY
    std::string swaySocket;     // SWAYSOCK
    std::string xDisplay;       // DISPLAY
    std::string currentDesktop; // XDG_CURRENT_DESKTOP, such as "KDE" on Plasma
    // On KDE: whether KWin offers us fake-input, which it does only to a program
    // whose desktop entry asks for it (found by the program's absolute path).
    bool kwinTrustsUs = false;
    bool gnome = false;         // XDG_CURRENT_DESKTOP names GNOME
    // On GNOME's Wayland session: empty when Inkvane's Shell extension answers,
    // else the line that tells how to turn it on.
    std::string gnomeExtensionOff;

    // Asks KWin for fake-input on Plasma's, and GNOME Shell for its extension on
    // GNOME's Wayland session.
    static SessionEnvironment current();
};

struct SessionChoice {
    Session session = Session::X11;
    // One line for stderr when the user should know (an unsupported compositor); else empty.
    std::string notice;
};

// Native Wayland on the compositors the program has an adapter for (sway:
// WAYLAND_DISPLAY and SWAYSOCK set; KWin: WAYLAND_DISPLAY set, KDE in
// XDG_CURRENT_DESKTOP, and KWin trusting us; GNOME, with WAYLAND_DISPLAY, when
// its extension answers), or when forced; everywhere else X11, which on another
// Wayland compositor is XWayland, where only X11 windows are seen.
SessionChoice chooseSession(const SessionEnvironment &environment);

// True when the environment says the desktop is KDE Plasma (XDG_CURRENT_DESKTOP lists KDE).
bool isKdeDesktop(const std::string &currentDesktop);

// True when XDG_CURRENT_DESKTOP names GNOME among its desktops.
bool desktopIsGnome();

// True when WAYLAND_DISPLAY names a compositor that accepts a connection;
// otherwise false with a one-line reason.
bool canReachWaylandDisplay(std::string &reason);

} // namespace inkvane
