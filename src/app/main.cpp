// Starts Inkvane: answers --help and --version; picks Qt's platform (wayland on sway, else xcb) and makes sure of the display; opens the main window.
#include "app/CommandLine.h"
#include "app/Form1.h"
#include "app/QtTranslations.h"
#include "platform/DesktopLoader.h"
#ifndef Q_OS_WIN
#include "platform/DisplayProbe.h"
#include "platform/SessionChoice.h"
#endif

#include <QApplication>
#include <QPointer>
#include <QTranslator>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        if (const auto status = inkvane::answerOwnOptions(arguments))
            return *status;
    }
#ifndef Q_OS_WIN
    // Natively on the Wayland compositors Inkvane drives; elsewhere X11, through
    // XWayland on another Wayland compositor.
    const inkvane::SessionChoice choice = inkvane::chooseSession(inkvane::SessionEnvironment::current());
    if (!choice.notice.empty())
        std::fprintf(stderr, "inkvane: %s\n", choice.notice.c_str());
    std::string reason;
    std::unique_ptr<inkvane::DisplayStartGuard> startGuard;
    if (choice.session == inkvane::Session::Wayland) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        if (!inkvane::canReachWaylandDisplay(reason)) {
            std::fprintf(stderr, "inkvane: %s\n", reason.c_str());
            return 1;
        }
    } else {
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (!inkvane::displayIsNamed(reason)) {
            std::fprintf(stderr, "inkvane: %s\n", reason.c_str());
            return 1;
        }
        // Qt's own connection is the first; a display it cannot reach ends the program with one line.
        startGuard = std::make_unique<inkvane::DisplayStartGuard>();
    }
#endif

    // The user's window types are read while Qt starts: a file of tens of thousands
    // of them is then ready by the time the window fills its list.
    std::future<inkvane::WindowTypesFile> userTypes =
        std::async(std::launch::async, inkvane::readUserWindowTypes, inkvane::windowTypesPath());
    QApplication app(argc, argv);
#ifndef Q_OS_WIN
    startGuard.reset();
#endif
    // Qt has taken its own options; anything else is not understood.
    if (const auto status = inkvane::refuseLeftovers(QCoreApplication::arguments()))
        return *status;
    // The system's own dialogs (the colour dialog) in the user's language, where Qt's translations are installed.
    QTranslator qtTranslations;
    if (inkvane::loadQtTranslations(qtTranslations))
        QApplication::installTranslator(&qtTranslations);

    auto desktop = inkvane::loadDesktop();
    // The main window deletes itself when closed; the About window may outlive it.
    QPointer<inkvane::Form1> form1 = new inkvane::Form1(*desktop, std::move(userTypes));
    form1->show();
    const int status = QApplication::exec();
    delete form1;
    return status;
}
