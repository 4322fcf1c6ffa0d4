#include "DesktopLoader.h"

#include "NullDesktop.h"
#include "X11Desktop.h"

#include <QByteArray>
#include <QGuiApplication>

namespace inkvane {

std::unique_ptr<Desktop> loadDesktop()
{
    QByteArray wanted = qgetenv("INKVANE_DESKTOP");
    if (wanted.isEmpty())
        wanted = QGuiApplication::platformName() == QLatin1String("xcb") ? "x11" : "null";
    if (wanted == "x11") {
        if (auto x11 = X11Desktop::open())
            return x11;
    }
    return std::make_unique<NullDesktop>();
}

} // namespace inkvane
