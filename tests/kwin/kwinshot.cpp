// Saves what KWin shows as a PNG, through its ScreenShot2 D-Bus interface (for looking at the tests' sessions).
//
//   inkvane_kwinshot OUT.png
//
// KWin answers only a program whose desktop entry names org.kde.KWin.ScreenShot2 in
// X-KDE-DBUS-Restricted-Interfaces (tests/harness/kwinsession.sh --trust writes one).
#include "KWinTestKit.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: inkvane_kwinshot OUT.png\n");
        return 2;
    }
    const QImage shot = inkvane::test::kwin::screenshot();
    if (shot.isNull()) {
        std::fprintf(stderr, "inkvane_kwinshot: KWin gave no screenshot (is this program trusted?)\n");
        return 1;
    }
    return shot.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
