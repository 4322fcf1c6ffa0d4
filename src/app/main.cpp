// Starts Inkvane: checks the X display, forces Qt's xcb platform and opens the main window.
#include "app/Form1.h"
#include "platform/DesktopLoader.h"
#include "platform/DisplayProbe.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Inkvane drives X11 windows; on a Wayland session it runs through XWayland.
    qputenv("QT_QPA_PLATFORM", "xcb");
    std::string reason;
    if (!inkvane::canReachXDisplay(reason)) {
        std::fprintf(stderr, "inkvane: %s\n", reason.c_str());
        return 1;
    }

    QApplication app(argc, argv);
    auto desktop = inkvane::loadDesktop();
    auto *form1 = new inkvane::Form1(*desktop);
    form1->show();
    return app.exec();
}
