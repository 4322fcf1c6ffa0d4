// The whole road of a drawing on a headless sway, as a user goes it: the real
// inkvane program as a native Wayland client, a pointer of the tests' own, and
// conversation windows (native Qt 6 and GTK 4, GTK 3 on XWayland) that log the
// keys they get and keep the picture they paste.
#include "WaylandTestKit.h"

#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace inkvane;
using namespace inkvane::test;
using Client = ChatWindow::Client;
using wayland::sway::SwayView;

namespace {

// Where things lie inside Inkvane's client area, in logical pixels.
constexpr QRect btnSend(400, 3, 57, 20);
// The pad's drawing area: below the 27-pixel strip, inside the pad's 1-pixel border.
constexpr QRect padInside(1, 28, 473, 101);
// A spot of bare desktop where the pointer rests after a click, so no tooltip lies over what is compared.
constexpr QPoint parking(1270, 1015);
constexpr int sendWaitMs = 3000; // longer than Inkvane's waits for activation and the read

const QString chatTitle = QStringLiteral("与 好友 聊天中");

// The screen's pixels in the rectangle, through grim.
QImage grab(QRect r)
{
    QProcess grim;
    grim.start(QStringLiteral("grim"), {"-g", QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()), "-"});
    if (!grim.waitForFinished(10000))
        return {};
    QImage image;
    image.loadFromData(grim.readAllStandardOutput(), "PNG");
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestWaylandE2e : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    Sway m_sway;
    QProcess m_inkvane;
    int m_windows = 0;

    QString keyLog(int n) const { return m_dir.filePath(QStringLiteral("keys-%1").arg(n)); }
    QString pasted(int n) const { return m_dir.filePath(QStringLiteral("pasted-%1.png").arg(n)); }

    std::optional<SwayView> inkvane() { return m_sway.view(m_inkvane.processId()); }

    // A conversation window, floating at the place given, as the user arranged it.
    std::unique_ptr<ChatWindow> chat(Client client, QPoint at, const QStringList &more = {})
    {
        ++m_windows;
        auto window = std::make_unique<ChatWindow>(client, chatTitle, keyLog(m_windows), pasted(m_windows), more);
        if (window->shown()) {
            const QByteArray con = "[con_id=" + QByteArray::number(window->conId()) + "] ";
            m_sway.command(con + "floating enable");
            m_sway.command(con + "move position " + QByteArray::number(at.x()) + ' ' + QByteArray::number(at.y()));
        }
        return window;
    }

    // The user clicks into the conversation window; Inkvane locks and docks beneath it.
    bool lockOnto(const ChatWindow &window)
    {
        m_sway.command("[con_id=" + QByteArray::number(window.conId()) + "] focus");
        return waitUntil([&] {
            const auto target = m_sway.view(window.pid());
            const auto own = inkvane();
            return target && own && own->frame.topLeft() == target->frame.bottomLeft();
        });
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
        // Shown, and floating at its own size.
        QVERIFY(waitUntil([&] {
            const auto own = inkvane();
            return own && own->frame.width() < 1000;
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

    QPoint padPoint(QPoint p)
    {
        const auto own = inkvane();
        return own ? own->content.topLeft().toPoint() + padInside.topLeft() + p : QPoint();
    }

    void clickSend(Pointer &pointer)
    {
        const auto own = inkvane();
        QVERIFY(own);
        pointer.click(own->content.topLeft().toPoint() + btnSend.center());
        pointer.moveTo(parking);
    }

    QImage padOnScreen()
    {
        const auto own = inkvane();
        return own ? grab(padInside.translated(own->content.topLeft().toPoint())) : QImage();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("SWAYSOCK"))
            QSKIP("not under sway (run through tests/harness/waysession.sh)");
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
        QVERIFY(lockOnto(*target));

        // The conversation window moves; Inkvane follows on its next ticks.
        m_sway.command("[con_id=" + QByteArray::number(target->conId()) + "] move position 360 140");
        QVERIFY(waitUntil([&] {
            const auto t = m_sway.view(target->pid());
            const auto own = inkvane();
            return t && own && t->frame.topLeft() == QPointF(360, 140) && own->frame.topLeft() == t->frame.bottomLeft();
        }));

        pointer.stroke({padPoint({20, 20}), padPoint({120, 60}), padPoint({300, 30})});
        clickSend(pointer);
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
        QVERIFY(waitUntil([&] { return differingPixels(padOnScreen(), picture) == 0; }));
    }

    // A conversation window already open when Inkvane starts (the first window the
    // compositor names): docked beneath, and left where the user put it.
    void aWindowOpenBeforeTheStart()
    {
        stopInkvane();
        auto target = chat(Client::Qt, QPoint(300, 80));
        QVERIFY(target->shown());
        startInkvane();
        QVERIFY(lockOnto(*target));
        // Several docking ticks later, the target is still where it was put.
        QTest::qWait(1000);
        const auto view = m_sway.view(target->pid());
        QVERIFY(view);
        QCOMPARE(view->frame.topLeft(), QPointF(300, 80));
        QCOMPARE(inkvane()->frame.topLeft(), view->frame.bottomLeft());
    }

    // The target closed: nothing is typed, neither into it nor into another window.
    void noKeysAfterTheTargetHasGone()
    {
        Pointer pointer;
        auto target = chat(Client::Qt, QPoint(300, 80));
        QVERIFY(target->shown());
        QVERIFY(lockOnto(*target));
        target->close();
        ++m_windows;
        ChatWindow bystander(Client::Gtk4, QStringLiteral("别的窗口"), keyLog(m_windows), pasted(m_windows));
        QVERIFY(bystander.shown());
        const int log = m_windows;
        m_sway.command("[con_id=" + QByteArray::number(bystander.conId()) + "] focus");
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
        watcher.start(QStringLiteral("wl-paste"), {"--type", "image/png", "--watch", "sh", "-c", "cat > \"$0.part\" && mv \"$0.part\" \"$0\"", watched});
        QVERIFY(watcher.waitForStarted(10000));
        auto target = chat(client, QPoint(300, 80), {"--never-read"});
        QVERIFY(target->shown());
        const int log = m_windows;
        QVERIFY(lockOnto(*target));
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
};

QTEST_MAIN(TestWaylandE2e)
#include "tst_wayland_e2e.moc"
