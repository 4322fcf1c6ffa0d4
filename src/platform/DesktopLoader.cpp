#include "DesktopLoader.h"

#include "NullDesktop.h"

#ifdef Q_OS_WIN
#include "win32/Win32Desktop.h"
#else
#include "X11Desktop.h"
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
    if (wanted.isEmpty())
        wanted = QGuiApplication::platformName() == QLatin1String("xcb") ? "x11" : "null";
    if (wanted == "x11") {
        if (auto x11 = X11Desktop::open())
            return x11;
    }
#endif
    return std::make_unique<NullDesktop>();
}

} // namespace inkvane
