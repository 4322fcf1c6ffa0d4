// The whole road of a drawing on a headless KWin, as a user goes it: the real
// inkvane program as a native Wayland client, a pointer of the tests' own, and
// conversation windows (native Qt 6 and GTK 4, GTK 3 on XWayland) that log the
// keys they get and keep the picture they paste. Where windows are is read from
// KWin's window management, which Inkvane does not use.
#include "KWinTestKit.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <signal.h>

using namespace inkvane;
using namespace inkvane::test::kwin;
using Client = inkvane::test::ChatWindow::Client;

namespace {

// Inkvane's client area, and where things lie inside it, in logical pixels.
constexpr QSize clientSize(475, 130);
constexpr QRect btnSend(400, 3, 57, 20);
// The pad's drawing area: below the 27-pixel strip, inside the pad's 1-pixel border.
constexpr QRect padInside(1, 28, 473, 101);
// A spot of bare desktop where the pointer rests after a click, so no tooltip lies over what is compared.
constexpr QPoint parking(1590, 990);
constexpr int sendWaitMs = 3000; // longer than Inkvane's waits for activation and the read

const QString chatTitle = QStringLiteral("与 好友 聊天中");

// The point beneath the frame's bottom-left corner (QRect's bottom is its last row).
QPoint beneath(const QRect &frame)
{
    return QPoint(frame.left(), frame.top() + frame.height());
}

} // namespace

class TestKWinE2e : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Plasma m_plasma;
    QProcess m_inkvane;
    int m_windows = 0;

    QString keyLog(int n) const { return m_dir.filePath(QStringLiteral("keys-%1").arg(n)); }
    QString pasted(int n) const { return m_dir.filePath(QStringLiteral("pasted-%1.png").arg(n)); }

    std::optional<PlasmaWindow> inkvane() { return m_plasma.window(m_inkvane.processId()); }

    // Inkvane's client area on the screen: its frame less KWin's decoration,
    // which has the same border left, right and below.
    std::optional<QRect> inkvaneClient()
    {
        const auto own = inkvane();
        if (!own)
            return std::nullopt;
        const int side = (own->geometry.width() - clientSize.width()) / 2;
        const int top = own->geometry.height() - clientSize.height() - side;
        return QRect(own->geometry.topLeft() + QPoint(side, top), clientSize);
    }

    void startInkvane()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        // What Qt's Wayland plugin leaves at exit is not Inkvane's to answer for.
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        // What the backend refused shows beside a failure.
        environment.insert("QT_LOGGING_RULES", "inkvane.wayland=true");
        m_inkvane.setProcessEnvironment(environment);
        m_inkvane.setProcessChannelMode(QProcess::ForwardedChannels);
        m_inkvane.start(qEnvironmentVariable("INKVANE_BIN"), QStringList());
        QVERIFY(m_inkvane.waitForStarted(10000));
        // Shown at its own size.
        QVERIFY(waitUntil([&] {
            const auto own = inkvane();
            return own && own->geometry.width() >= clientSize.width() && own->geometry.height() > clientSize.height();
        }, 20000));
    }

    void stopInkvane()
    {
        m_inkvane.terminate();
        if (!m_inkvane.waitForFinished(10000)) {
            m_inkvane.kill();
            m_inkvane.waitForFinished(5000);
        }
    }

    // A conversation window at the place given, as the user arranged it.
    std::unique_ptr<ChatWindow> chat(Client client, QPoint at, const QStringList &more = {})
    {
        ++m_windows;
        auto window = std::make_unique<ChatWindow>(client, chatTitle, keyLog(m_windows), pasted(m_windows), more);
        if (window->shown())
            moveWindowsOf(window->pid(), at);
        return window;
    }

    // The user clicks into the conversation window; Inkvane locks and docks beneath it.
    bool lockOnto(Pointer &pointer, const ChatWindow &window)
    {
        const auto target = m_plasma.window(window.pid());
        if (!target)
            return false;
        pointer.click(target->geometry.center());
        pointer.moveTo(parking);
        return waitUntil([&] {
            const auto t = m_plasma.window(window.pid());
            const auto own = inkvane();
            return t && own && own->geometry.topLeft() == beneath(t->geometry);
        });
    }

    QPoint padPoint(QPoint p)
    {
        const auto client = inkvaneClient();
        return client ? client->topLeft() + padInside.topLeft() + p : QPoint();
    }

    void clickSend(Pointer &pointer)
    {
        const auto client = inkvaneClient();
        QVERIFY(client);
        pointer.click(client->topLeft() + btnSend.center());
        pointer.moveTo(parking);
    }

    QImage padOnScreen()
    {
        const auto client = inkvaneClient();
        return client ? screenshot(padInside.translated(client->topLeft())) : QImage();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") != QLatin1String("KDE")
            || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            QSKIP("not under KWin (run through tests/harness/kwinsession.sh)");
        QVERIFY2(m_plasma.valid(), "the test is trusted with window management (kwinsession.sh --trust)");
    }

    void init() { startInkvane(); }

    void cleanup() { stopInkvane(); }


    // Lock, dock, follow, draw and send: the picture the pad shows, then the send key.
    void theRoadOfADrawing_data() { addClientRows(); }
    void theRoadOfADrawing()
    {
        QFETCH(Client, client);
        Pointer pointer;
        QVERIFY(pointer.valid());
        auto target = chat(client, QPoint(300, 80));
        QVERIFY(target->shown());
        const int log = m_windows;
        QVERIFY(lockOnto(pointer, *target));

        // The user drags the conversation window; Inkvane comes along beneath it.
        QVERIFY(moveWindowsOf(target->pid(), QPoint(360, 140)));
        QVERIFY(waitUntil([&] {
            const auto t = m_plasma.window(target->pid());
            const auto own = inkvane();
            return t && own && own->geometry.topLeft() == beneath(t->geometry);
        }));

        pointer.stroke({padPoint({20, 20}), padPoint({120, 60}), padPoint({300, 30})});
        // Activation on KWin goes through our script and back: on a machine this busy it
        // may take longer than Inkvane waits, which then types nothing.
        QVERIFY(sendUntilPasted([&] { clickSend(pointer); }, keyLog(log), sendWaitMs));
        QVERIFY2(waitUntil([&] { return keyEvents(keyLog(log)).size() >= 3; }, sendWaitMs * 2),
                 qPrintable(keyEvents(keyLog(log)).join(' ')));
        // The paste first; the send key once the client's program has taken the
        // picture out of the clipboard. The client logs "picture" only after it has
        // also decoded and stored it, so that line may come before or after the key.
        QStringList events = keyEvents(keyLog(log));
        QCOMPARE(events.value(0), QStringLiteral("ctrl+v"));
        events.sort();
        QCOMPARE(events, QStringList({"ctrl+Return", "ctrl+v", "picture"}));
        const QImage picture = loadPng(pasted(log));
        QCOMPARE(picture.size(), padInside.size());
        // A stroke was drawn, and the pasted picture is the pad as it shows.
        QVERIFY(picture.pixel(20, 20) != qRgb(255, 255, 255));
        if (screenshot().isNull())
            QSKIP("KWin offers no screenshots here: KWin 6 has its screenshot effect only when it composites "
                  "with OpenGL, which it does not without a GPU; the pad on the screen was not compared");
        // In front, so that no other window's shadow falls on it.
        QVERIFY(m_plasma.activate(inkvane()->uuid));
        QVERIFY(waitUntil([&] { return differingPixels(padOnScreen(), picture) == 0; }));
    }

    // A conversation window already open when Inkvane starts: docked beneath, and
    // left where the user put it.
    void aWindowOpenBeforeTheStart()
    {
        stopInkvane();
        Pointer pointer;
        auto target = chat(Client::Qt, QPoint(300, 80));
        QVERIFY(target->shown());
        startInkvane();
        QVERIFY(lockOnto(pointer, *target));
        // Several docking ticks later, the target is still where it was put.
        QTest::qWait(1000);
        const auto window = m_plasma.window(target->pid());
        QVERIFY(window);
        QCOMPARE(window->geometry.topLeft(), QPoint(300, 80));
        QCOMPARE(inkvane()->geometry.topLeft(), beneath(window->geometry));
    }

    // The target closed: nothing is typed, neither into it nor into another window.
    // A conversation window too tall for the pad beneath or above it: the pad lies
    // over its lower part and stays in front of it while it is active, so that the
    // user's stroke lands on the pad; once another program's window is active,
    // Inkvane is kept in front no longer.
    void aPadOverATallWindowStaysInFront()
    {
        Pointer pointer;
        QVERIFY(pointer.valid());
        auto target = chat(Client::Qt, QPoint(300, 60));
        QVERIFY(target->shown());
        const int log = m_windows;
        const QRect tall(300, 60, 700, 880);
        // KWin reads a mover some time after it started: asked again until it shows the window so.
        QVERIFY(waitUntil([&] {
            return moveWindows(QStringLiteral("w.pid === %1").arg(target->pid()), tall.topLeft(), tall.size())
                   && waitUntil([&] {
                          const auto t = m_plasma.window(target->pid());
                          return t && t->geometry == tall;
                      }, 1000);
        }));
        // A click into its upper part, away from where Inkvane shows at first.
        pointer.click(tall.topLeft() + QPoint(60, 80));
        pointer.moveTo(parking);
        QVERIFY(waitUntil([&] {
            const auto own = inkvane();
            return own && own->geometry.left() == tall.left() && own->geometry.intersects(tall) && own->keepAbove;
        }));
        pointer.stroke({padPoint({20, 20}), padPoint({120, 60}), padPoint({300, 30})});
        QVERIFY(sendUntilPasted([&] { clickSend(pointer); }, keyLog(log), sendWaitMs));
        QVERIFY(waitUntil([&] { return QFile::exists(pasted(log)); }, sendWaitMs * 2));
        // The stroke reached the pad, not the conversation window beneath it.
        QVERIFY(waitUntil([&] { return loadPng(pasted(log)).size() == padInside.size(); }));
        QVERIFY(loadPng(pasted(log)).pixel(20, 20) != qRgb(255, 255, 255));
        QVERIFY(inkvane()->keepAbove);

        ++m_windows;
        ChatWindow bystander(Client::Gtk4, QStringLiteral("别的窗口"), keyLog(m_windows), pasted(m_windows));
        QVERIFY(bystander.shown());
        QVERIFY(m_plasma.activate(bystander.uuid()));
        QVERIFY(waitUntil([&] { return !inkvane()->keepAbove; }));
    }

    void noKeysAfterTheTargetHasGone()
    {
        Pointer pointer;
        auto target = chat(Client::Qt, QPoint(300, 80));
        QVERIFY(target->shown());
        QVERIFY(lockOnto(pointer, *target));
        target->close();
        ++m_windows;
        ChatWindow bystander(Client::Gtk4, QStringLiteral("别的窗口"), keyLog(m_windows), pasted(m_windows));
        QVERIFY(bystander.shown());
        const int log = m_windows;
        QVERIFY(m_plasma.activate(bystander.uuid()));
        clickSend(pointer);
        // Nothing to wait for but the send's own deadlines.
        QTest::qWait(sendWaitMs);
        QCOMPARE(keyEvents(keyLog(log)), QStringList());
        QCOMPARE(m_inkvane.state(), QProcess::Running);
    }

    // Another program reads the picture first (a clipboard watcher); the target
    // never does, so the send key never follows the paste.
    void aReadByAnotherProgramSendsNothing_data() { addClientRows(); }
    void aReadByAnotherProgramSendsNothing()
    {
        QFETCH(Client, client);
        Pointer pointer;
        const QString watched = m_dir.filePath(QStringLiteral("watched.png"));
        QProcess watcher;
        watcher.start(QStringLiteral("wl-paste"),
                      {"--type", "image/png", "--watch", "sh", "-c", "cat > \"$0.part\" && mv \"$0.part\" \"$0\"", watched});
        QVERIFY(watcher.waitForStarted(10000));
        auto target = chat(client, QPoint(300, 80), {"--never-read"});
        QVERIFY(target->shown());
        const int log = m_windows;
        QVERIFY(lockOnto(pointer, *target));
        QFile::remove(watched);
        QVERIFY(sendUntilPasted([&] { clickSend(pointer); }, keyLog(log), sendWaitMs));
        QVERIFY(waitUntil([&] { return QFile::exists(watched); }));
        QCOMPARE(loadPng(watched).size(), padInside.size());
        QTest::qWait(sendWaitMs);
        // Only pastes: never a send key.
        const QStringList events = keyEvents(keyLog(log));
        QCOMPARE(QSet<QString>(events.begin(), events.end()), QSet<QString>({"ctrl+v"}));
        watcher.terminate();
        watcher.waitForFinished(5000);
    }

    // A copy of the program that KWin finds no desktop entry for: one line says
    // so, and the program runs through XWayland as on other compositors.
    void withoutItsDesktopEntry()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the session's XWayland");
        const QString copy = m_dir.filePath(QStringLiteral("inkvane"));
        QFile::remove(copy);
        QVERIFY(QFile::copy(qEnvironmentVariable("INKVANE_BIN"), copy));
        QProcess untrusted;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        untrusted.setProcessEnvironment(environment);
        untrusted.start(copy, QStringList());
        QVERIFY(untrusted.waitForStarted(10000));
        QVERIFY(waitUntil([&] { return m_plasma.window(untrusted.processId()).has_value(); }, 20000));
        // Its window is an X11 window.
        QProcess search;
        search.start(QStringLiteral("xdotool"), {"search", "--pid", QString::number(untrusted.processId())});
        QVERIFY(search.waitForFinished(10000));
        QVERIFY2(!search.readAllStandardOutput().trimmed().isEmpty(), "no X11 window of the untrusted copy");
        untrusted.terminate();
        QVERIFY(untrusted.waitForFinished(10000));
        const QStringList said = QString::fromUtf8(untrusted.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith(QLatin1String("inkvane: ")) && said.first().contains(QLatin1String("inkvane.desktop")),
                 qPrintable(said.first()));
    }

    // A run that crashed left its script inside KWin; the next start replaces it and docks.
    void theNextStartAfterACrash()
    {
        Pointer pointer;
        auto target = chat(Client::Qt, QPoint(300, 80));
        QVERIFY(target->shown());
        QVERIFY(lockOnto(pointer, *target));
        ::kill(pid_t(m_inkvane.processId()), SIGKILL);
        QVERIFY(m_inkvane.waitForFinished(10000));
        QVERIFY(waitUntil([&] { return !inkvane(); }));

        startInkvane();
        QVERIFY(moveWindowsOf(target->pid(), QPoint(200, 60)));
        QVERIFY(lockOnto(pointer, *target));
    }
};

QTEST_MAIN(TestKWinE2e)
#include "tst_kwin_e2e.moc"
