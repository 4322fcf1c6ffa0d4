// Robustness figures on a real X server (run under tests/harness/xsession.sh):
// bursts of hostile titles written raw while detection runs, and sends into a
// target killed 0-200 ms after they start. Prints one line per figure.
//
//   x11_robustness [--titles N] [--sends N]
#include "X11TestKit.h"
#include "platform/X11Desktop.h"
#include "target/TargetLock.h"
#include "target/TitleRules.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <vector>

using namespace inkvane;
using namespace inkvane::test;

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Title {
    const char *property;
    const char *type;
    int format;
    QByteArray bytes;
    bool deleted = false;
};

// A title as careless or hostile clients write them, and whether it should lock.
Title hostileTitle(QRandomGenerator &random, bool &locks)
{
    const QByteArray chat = QStringLiteral("与 好友 聊天中").toUtf8();
    const QByteArray noise = QByteArray(int(random.bounded(40)), 'n');
    locks = false;
    switch (random.bounded(12)) {
    case 0: locks = true; return {"_NET_WM_NAME", "UTF8_STRING", 8, "\xff\xfe" + chat + "\xc3"};
    case 1: return {"_NET_WM_NAME", "UTF8_STRING", 8, QByteArray("ab\0", 3) + chat};
    case 2: locks = true; return {"_NET_WM_NAME", "UTF8_STRING", 8, chat + QByteArray("\0zz", 3) + noise};
    case 3:
        // Titles of a megabyte now and then.
        locks = random.bounded(2) == 0;
        return {"_NET_WM_NAME", "UTF8_STRING", 8,
                locks ? chat + QByteArray(1 << 20, 'x') : QByteArray(random.bounded(50) == 0 ? 1 << 20 : 4096, 'x') + chat};
    case 4: return {"_NET_WM_NAME", "UTF8_STRING", 8, QByteArray(255, ' ') + chat};
    case 5: locks = true; return {"_NET_WM_NAME", "UTF8_STRING", 8, QByteArray(255 - chat.size(), ' ') + chat};
    case 6: return {"_NET_WM_NAME", "UTF8_STRING", 16, chat + QByteArray(chat.size() % 2, ' ')};
    case 7: return {"_NET_WM_NAME", "CARDINAL", 8, chat};
    case 8: return {"WM_NAME", "COMPOUND_TEXT", 8, QByteArray("\x1b\x24\x29\x41\xff\x1b") + noise};
    case 9: return {"WM_NAME", "COMPOUND_TEXT", 8, QByteArray("\xe4\xb8\x1b\x25")};
    case 10: return {"_NET_WM_NAME", "UTF8_STRING", 8, QByteArray(), true};
    default:
        // STRING is Latin-1: the UTF-8 bytes of the match are other characters there.
        return {"WM_NAME", "STRING", 8, QByteArray("caf\xe9 ") + chat};
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int titles = 10000, sends = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (QByteArrayView(argv[i]) == "--titles")
            titles = QByteArray(argv[i + 1]).toInt();
        else if (QByteArrayView(argv[i]) == "--sends")
            sends = QByteArray(argv[i + 1]).toInt();
    }
    auto desktop = X11Desktop::open();
    if (!desktop) {
        std::fprintf(stderr, "x11_robustness: no X server\n");
        return 1;
    }
    XProbe probe;
    QRandomGenerator random(12);

    // --- hostile titles in bursts -------------------------------------------
    std::vector<std::unique_ptr<TestWindow>> windows;
    for (int i = 0; i < 8; ++i) {
        windows.push_back(std::make_unique<TestWindow>(QStringList{"--no-title"}));
        if (!windows.back()->id())
            return 1;
    }
    std::vector<bool> shouldLock(windows.size(), false);
    int written = 0, wrong = 0, missed = 0, ticks = 0;
    double detectCpu = 0;
    QElapsedTimer wall;
    wall.start();
    while (written < titles) {
        // A burst: every window gets a new title, or loses it.
        for (std::size_t w = 0; w < windows.size() && written < titles; ++w, ++written) {
            bool locks = false;
            Title t = hostileTitle(random, locks);
            const WindowId id = windows[w]->id();
            probe.deleteProperty(id, probe.atom("_NET_WM_NAME"));
            probe.deleteProperty(id, probe.atom("WM_NAME"));
            if (!t.deleted)
                probe.setRawProperty(id, probe.atom(t.property), probe.atom(t.type), t.format, t.bytes);
            shouldLock[w] = locks;
        }
        // The active window names one of them, the root or none.
        const int pick = int(random.bounded(int(windows.size()) + 2));
        std::uint32_t active = 0;
        bool expected = false;
        if (pick < int(windows.size())) {
            active = std::uint32_t(windows[std::size_t(pick)]->id());
            expected = shouldLock[std::size_t(pick)];
        } else if (pick == int(windows.size())) {
            active = std::uint32_t(probe.rootWindow());
        }
        probe.setRootProperty("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {active});
        TargetLock lock(*desktop);
        const double before = cpuSeconds();
        lock.detect();
        detectCpu += cpuSeconds() - before;
        ++ticks;
        if (lock.isLocked() && !expected)
            ++wrong;
        if (!lock.isLocked() && expected)
            ++missed;
    }
    std::printf("hostile titles written: %d in %lld ms, detection ticks: %d\n", written, wall.elapsed(), ticks);
    std::printf("wrong locks: %d, missed locks: %d, crashes: 0\n", wrong, missed);
    std::printf("detection CPU per tick: %.1f us\n", ticks ? detectCpu / ticks * 1e6 : 0.0);
    windows.clear();
    probe.setRootProperty("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {});

    // --- sends into a target killed 0-200 ms after they start ---------------
    QTemporaryDir dir;
    const QString bystanderLog = dir.filePath(QStringLiteral("bystander.log"));
    TestWindow bystander({"--utf8", "bystander", "--keylog", bystanderLog, "--geometry", "300x200+700+100"});
    int typedIntoTarget = 0, attempts = 0;
    for (int i = 0; i < sends; ++i) {
        const QString targetLog = dir.filePath(QStringLiteral("target%1.log").arg(i));
        auto target = std::make_unique<TestWindow>(QStringList{"--utf8", "target", "--keylog", targetLog, "--geometry", "300x200+100+100"});
        const WindowId id = target->id();
        desktop->requestActivation(id);
        if (!QTest::qWaitFor([&] { return desktop->isActiveWindow(id); }, 2000))
            continue;
        const int killAt = int(random.bounded(201));
        QElapsedTimer t;
        t.start();
        bool killed = false;
        // The send keeps trying for 250 ms; the target goes at killAt.
        while (t.elapsed() < 250) {
            if (!killed && t.elapsed() >= killAt) {
                target->kill();
                killed = true;
                // Another window takes the focus, as the window manager gives it.
                desktop->requestActivation(bystander.id());
            }
            ++attempts;
            desktop->typeKeysInto(id, KeyString::Enter);
            QTest::qWait(5);
        }
        typedIntoTarget += readLines(targetLog).size();
    }
    QTest::qWait(300);
    std::printf("sends with the target killed 0-200 ms after the start: %d (%d attempts to type, %d keys in the target)\n",
                sends, attempts, typedIntoTarget);
    std::printf("keys typed elsewhere: %lld\n", static_cast<long long>(readLines(bystanderLog).size()));
    return 0;
}
