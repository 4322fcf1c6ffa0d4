// Starts Inkvane: on X11 forces Qt's xcb platform and makes sure of the display; opens the main window.
#include "app/Form1.h"
#include "platform/DesktopLoader.h"
#ifndef Q_OS_WIN
#include "platform/DisplayProbe.h"
#endif

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
#ifndef Q_OS_WIN
    // Inkvane drives X11 windows; on a Wayland session it runs through XWayland.
    qputenv("QT_QPA_PLATFORM", "xcb");
    std::string reason;
    if (!inkvane::displayIsNamed(reason)) {
        std::fprintf(stderr, "inkvane: %s\n", reason.c_str());
        return 1;
    }
    // Qt's own connection is the first; a display it cannot reach ends the program with one line.
    auto startGuard = std::make_unique<inkvane::DisplayStartGuard>();
#endif

    QApplication app(argc, argv);
#ifndef Q_OS_WIN
    startGuard.reset();
#endif
    // The system's own dialogs (the colour dialog) in the user's language, where Qt's translations are installed.
    QTranslator qtTranslations;
    if (qtTranslations.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslations);

    auto desktop = inkvane::loadDesktop();
    // The main window deletes itself when closed; the About window may outlive it.
    QPointer<inkvane::Form1> form1 = new inkvane::Form1(*desktop);
    form1->show();
    const int status = QApplication::exec();
    delete form1;
    return status;
}
