#include "DesktopLoader.h"

#include "LazyDesktop.h"
#include "NullDesktop.h"

#ifdef Q_OS_WIN
#include "win32/Win32Desktop.h"
#else
#include "SessionChoice.h"
#include "X11Desktop.h"
#include "wayland/WaylandDesktop.h"
#include "wayland/gnome/GnomeDesktop.h"
#include "wayland/kwin/KWinAdapter.h"

#include <cstdio>
#endif

#include <QByteArray>
#include <QGuiApplication>

namespace inkvane {

std::unique_ptr<Desktop> loadDesktop()
{
    QByteArray wanted = qgetenv("INKVANE_DESKTOP");
#ifdef Q_OS_WIN
    if (wanted.isEmpty())
        wanted = QGuiApplication::platformName() == QLatin1String("windows") ? "win32" : "null";
    if (wanted == "win32")
        return Win32Desktop::open();
#else
    if (wanted.isEmpty() || wanted == "wayland") {
        const QString platform = QGuiApplication::platformName();
        wanted = platform == QLatin1String("xcb") ? "x11" : platform == QLatin1String("wayland") ? "wayland" : "null";
    }
    if (wanted == "wayland") {
        // Opened before the window shows, so that the compositor places it as ours from the start.
        // GNOME's windows are seen through Inkvane's Shell extension.
        if (desktopIsGnome()) {
            if (auto gnome = wayland::gnome::GnomeDesktop::open())
                return gnome;
        }
        // KWin has no foreign-toplevel: there the windows come from our KWin script.
        if (qEnvironmentVariableIsEmpty("SWAYSOCK")
            && isKdeDesktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP").toStdString())) {
            if (auto kwin = wayland::kwin::openKWinDesktop())
                return kwin;
            std::fprintf(stderr, "inkvane: KWin did not take Inkvane's script or does not let it type keys "
                                 "(is inkvane.desktop installed?); no window can be locked\n");
            return std::make_unique<NullDesktop>();
        }
        if (auto wayland = wayland::WaylandDesktop::open())
            return wayland;
        std::fprintf(stderr, "inkvane: the Wayland compositor offers too little to reach other windows "
                             "(foreign-toplevel, data-control, virtual keyboards); no window can be locked\n");
        return std::make_unique<NullDesktop>();
    }
    if (wanted == "x11") {
        // The X11 backend's connection, atoms and first queries wait for the first
        // call, which comes once the window shows, from its timers or the user.
        return std::make_unique<LazyDesktop>([]() -> std::unique_ptr<Desktop> {
            if (auto x11 = X11Desktop::open())
                return x11;
            return std::make_unique<NullDesktop>();
        });
    }
#endif
    return std::make_unique<NullDesktop>();
}

} // namespace inkvane
