// What the shell scripts of the tests and benchmarks ask of a headless KWin: a screenshot, a window's frame, activating or moving it.
//
//   inkvane_kwintool shot OUT.png      what KWin shows, as a PNG (its ScreenShot2 interface)
//   inkvane_kwintool frame PID         "UUID X Y W H" of the process's window (its outer frame); status 1 when none
//   inkvane_kwintool activate PID      activates the process's window, as a task bar does
//   inkvane_kwintool move PID X Y      puts the outer top-left of the process's windows there, as a drag
//                                      would, and waits until KWin shows it there
//
// KWin answers only a program whose desktop entry grants it window management, fake input
// and ScreenShot2 (tests/harness/kwinsession.sh --trust writes one).
#include "KWinTestKit.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>

using namespace inkvane::test::kwin;

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const auto usage = [] {
        std::fprintf(stderr, "usage: inkvane_kwintool shot OUT.png | frame PID | activate PID | move PID X Y\n");
        return 2;
    };
    if (argc < 3)
        return usage();
    const char *command = argv[1];
    if (std::strcmp(command, "shot") == 0 && argc == 3) {
        const QImage shot = screenshot();
        if (shot.isNull()) {
            std::fprintf(stderr, "inkvane_kwintool: KWin gave no screenshot (is this program trusted?)\n");
            return 1;
        }
        return shot.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    const qint64 pid = QByteArray(argv[2]).toLongLong();
    Plasma plasma;
    if (!plasma.valid()) {
        std::fprintf(stderr, "inkvane_kwintool: KWin shows this program no windows (is it trusted?)\n");
        return 1;
    }
    if (std::strcmp(command, "frame") == 0 && argc == 3) {
        const auto window = plasma.window(pid);
        if (!window)
            return 1;
        const QRect g = window->geometry;
        std::printf("%s %d %d %d %d\n", qPrintable(window->uuid), g.x(), g.y(), g.width(), g.height());
        return 0;
    }
    if (std::strcmp(command, "activate") == 0 && argc == 3) {
        const auto window = plasma.window(pid);
        return window && plasma.activate(window->uuid) ? 0 : 1;
    }
    if (std::strcmp(command, "move") == 0 && argc == 5) {
        const QPoint to(QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toInt());
        return moveWindowsOf(pid, to) ? 0 : 1;
    }
    return usage();
}
