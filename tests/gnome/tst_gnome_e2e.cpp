// The whole road of a drawing on GNOME's Wayland session, as a user goes it: the
// real inkvane program under a headless GNOME Shell with Inkvane's extension,
// driven through a pointer of the Shell's own, with native Qt 6 and GTK 4
// conversation windows that log the keys they get and keep what they paste.
#include "GnomeTestKit.h"
#include "WaylandTestKit.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace inkvane::test;
using Client = GnomeChat::Client;

namespace {

// Where things lie inside Inkvane's client area, in logical pixels.
constexpr QSize clientSize(475, 130);
constexpr QRect btnSend(400, 3, 57, 20);
// The pad's drawing area: below the 27-pixel strip, inside the pad's 1-pixel border.
constexpr QRect padInside(1, 28, 473, 101);
// Bare desktop, where the pointer rests after a click: no tooltip lies over what is compared.
constexpr QPoint parking(1590, 990);
constexpr int sendWaitMs = 3000; // longer than Inkvane's waits for activation and the read

const QString chatTitle = QStringLiteral("与 好友 聊天中");

QPoint bottomLeft(const QRect &frame)
{
    return {frame.x(), frame.y() + frame.height()};
}

} // namespace

class TestGnomeE2e : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_inkvane;
    quint64 m_main = 0;
    int m_windows = 0;

    QString keyLog(int n) const { return m_dir.filePath(QStringLiteral("keys-%1").arg(n)); }
    QString pasted(int n) const { return m_dir.filePath(QStringLiteral("pasted-%1.png").arg(n)); }

    // A conversation window at the place given, as the user arranged it.
    std::unique_ptr<GnomeChat> chat(Client client, QPoint at, const QString &title = chatTitle,
                                    const QStringList &more = {})
    {
        ++m_windows;
        auto window = std::make_unique<GnomeChat>(client, title, keyLog(m_windows), pasted(m_windows), more);
        if (window->id() && Shell::moveFrame(window->id(), at))
            waitUntil([&] { return Shell::frame(window->id()).value_or(QRect()).topLeft() == at; });
        return window;
    }

    QRect mainFrame() const { return Shell::frame(m_main).value_or(QRect()); }
    // Inkvane's client area on the screen: its frame less the decoration that Qt
    // draws itself, a title bar above and a border as wide on the other sides.
    QPoint clientOrigin() const
    {
        const QRect frame = mainFrame();
        const int border = (frame.width() - clientSize.width()) / 2;
        return {frame.x() + border, frame.y() + frame.height() - border - clientSize.height()};
    }
    bool docked(const GnomeChat &window) const
    {
        const auto target = Shell::frame(window.id());
        return target && mainFrame().topLeft() == bottomLeft(*target);
    }

    // The user clicks into the conversation window; Inkvane locks and docks beneath it.
    bool lockOnto(const GnomeChat &window)
    {
        const auto frame = Shell::frame(window.id());
        return frame && Shell::click(frame->topLeft() + QPoint(frame->width() / 2, frame->height() / 2), window.id())
            && waitUntil([&] { return Shell::focusedWindow() == window.id() && docked(window); });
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
        QVERIFY(waitUntil([&] { return (m_main = Shell::windowOf(m_inkvane.processId(), QStringLiteral("Inkvane v1.1"))); },
                          20000));
    }

    void stopInkvane()
    {
        endClient(m_inkvane);
        m_main = 0;
    }

    QPoint padPoint(QPoint p) const { return clientOrigin() + padInside.topLeft() + p; }

    bool clickSend() { return Shell::click(clientOrigin() + btnSend.center(), m_main) && Shell::moveTo(parking); }

    QImage padOnScreen()
    {
        const QString shot = m_dir.filePath(QStringLiteral("screen.png"));
        if (!Shell::screenshot(shot))
            return {};
        return loadPng(shot).copy(QRect(clientOrigin() + padInside.topLeft(), padInside.size()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (qEnvironmentVariableIsEmpty("INKVANE_GNOMESESSION"))
            QSKIP("not under GNOME Shell (run through tests/harness/gnomesession.sh)");
    }

    void init() { startInkvane(); }

    void cleanup() { stopInkvane(); }

    // Lock, dock, follow, draw and send: the picture the pad shows, then the send key.
    void theRoadOfADrawing_data() { addClientRows(false); }
    void theRoadOfADrawing()
    {
        QFETCH(Client, client);
        // Away from the top of the screen, where the Shell shows its notices.
        auto target = chat(client, QPoint(120, 220));
        QVERIFY(target->id());
        const int log = m_windows;
        QVERIFY2(lockOnto(*target), "Inkvane did not dock beneath the conversation window");

        // The conversation window moves; Inkvane follows.
        QVERIFY(Shell::moveFrame(target->id(), {260, 180}));
        QVERIFY2(waitUntil([&] {
            return Shell::frame(target->id()).value_or(QRect()).topLeft() == QPoint(260, 180) && docked(*target);
        }), "Inkvane did not follow the conversation window");

        QVERIFY(Shell::stroke({padPoint({20, 20}), padPoint({120, 60}), padPoint({300, 30}), padPoint({420, 80})}, m_main));
        QVERIFY(clickSend());
        QVERIFY2(waitUntil([&] { return keyEvents(keyLog(log)).size() >= 3; }, sendWaitMs * 2),
                 qPrintable(keyEvents(keyLog(log)).join(' ')));
        // The paste first; the send key once the picture has been handed over. The
        // client logs "picture" only after it has also decoded and stored it, so
        // that line may come before or after the key.
        QStringList events = keyEvents(keyLog(log));
        QCOMPARE(events.value(0), QStringLiteral("ctrl+v"));
        events.sort();
        QCOMPARE(events, QStringList({"ctrl+Return", "ctrl+v", "picture"}));
        const QImage picture = loadPng(pasted(log));
        QCOMPARE(picture.size(), padInside.size());
        // A stroke was drawn, and the pasted picture is the pad as the Shell shows it.
        QVERIFY(picture.pixel(20, 20) != qRgb(255, 255, 255));
        QCOMPARE(differingPixels(padOnScreen(), picture), 0);
    }

    // A conversation window already open when Inkvane starts: docked beneath, and
    // left where the user put it.
    void aWindowOpenBeforeTheStart()
    {
        stopInkvane();
        auto target = chat(Client::Qt, QPoint(300, 200));
        QVERIFY(target->id());
        startInkvane();
        QVERIFY(lockOnto(*target));
        // Several docking ticks later, the target is still where it was put.
        QTest::qWait(1000);
        QCOMPARE(Shell::frame(target->id()).value_or(QRect()).topLeft(), QPoint(300, 200));
        QVERIFY(docked(*target));
    }

    // The target closed: nothing is typed, neither into it nor into the window in
    // front then, and Inkvane stays where it was.
    void noKeysAfterTheTargetHasGone()
    {
        auto target = chat(Client::Gtk4, QPoint(500, 300));
        QVERIFY(target->id());
        QVERIFY(lockOnto(*target));
        const QPoint place = mainFrame().topLeft();
        target->close();
        auto bystander = chat(Client::Qt, QPoint(1100, 500), QStringLiteral("别的窗口"));
        QVERIFY(bystander->id());
        const int log = m_windows;
        QVERIFY(Shell::activate(bystander->id()));
        QVERIFY(waitUntil([&] { return Shell::focusedWindow() == bystander->id(); }));
        QVERIFY(clickSend());
        // Nothing to wait for but the send's own deadlines.
        QTest::qWait(sendWaitMs);
        QCOMPARE(keyEvents(keyLog(log)), QStringList());
        QCOMPARE(m_inkvane.state(), QProcess::Running);
        QCOMPARE(mainFrame().topLeft(), place);
    }

    // The target pastes but never reads the picture: the Shell's own copy of the
    // new selection does not count, so the send key never follows the paste.
    void onlyTheShellReadSendsNothing_data() { addClientRows(false); }
    void onlyTheShellReadSendsNothing()
    {
        QFETCH(Client, client);
        auto target = chat(client, QPoint(300, 200), chatTitle, {"--never-read"});
        QVERIFY(target->id());
        const int log = m_windows;
        QVERIFY(lockOnto(*target));
        QVERIFY(clickSend());
        QVERIFY(waitUntil([&] { return keyEvents(keyLog(log)).contains("ctrl+v"); }, sendWaitMs));
        QTest::qWait(sendWaitMs);
        // Only the paste: never a send key.
        QCOMPARE(keyEvents(keyLog(log)), QStringList({"ctrl+v"}));
    }
};

QTEST_MAIN(TestGnomeE2e)
#include "tst_gnome_e2e.moc"
