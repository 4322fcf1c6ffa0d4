// The native Wayland backend on a headless KWin, against real conversation
// windows: native Qt 6 and GTK 4 ones, and a GTK 3 one on XWayland. What the
// backend says is checked against KWin's window-management protocol, which the
// backend does not use.
#include "KWinTestKit.h"
#include "support/SettledClose.h"
#include "platform/wayland/WaylandDesktop.h"
#include "platform/wayland/kwin/KWinAdapter.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

using namespace inkvane;
using namespace inkvane::test::kwin;
using Client = inkvane::test::ChatWindow::Client;

namespace {

const QString chatTitle = QStringLiteral("与 好友 聊天中");

} // namespace

class TestKWinDesktop : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<wayland::WaylandDesktop> m_desktop;
    QTemporaryDir m_dir;
    int m_windows = 0;

    std::unique_ptr<ChatWindow> chat(Client client, const QString &title = chatTitle)
    {
        ++m_windows;
        return std::make_unique<ChatWindow>(client, title, keyLog(m_windows), pasted(m_windows));
    }
    QString keyLog(int n) const { return m_dir.filePath(QStringLiteral("keys-%1").arg(n)); }
    QString pasted(int n) const { return m_dir.filePath(QStringLiteral("pasted-%1.png").arg(n)); }

    // The backend's id of the chat window, once KWin has put it in front (asked
    // through window management, as a task bar does) and the backend sees it there.
    WindowId focus(const ChatWindow &window, const QString &title = chatTitle)
    {
        Plasma plasma;
        plasma.activate(window.uuid());
        WindowId id = 0;
        waitUntil([&] {
            const auto front = m_desktop->foregroundWindow();
            id = front && m_desktop->windowTitle(*front) == title ? *front : 0;
            return id != 0;
        });
        return id;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QGuiApplication::platformName() != QLatin1String("wayland")
            || qEnvironmentVariable("XDG_CURRENT_DESKTOP") != QLatin1String("KDE"))
            QSKIP("not under KWin (run through tests/harness/kwinsession.sh)");
        QVERIFY2(Plasma().valid(), "the test is trusted with window management (kwinsession.sh --trust)");
    }

    void init()
    {
        m_desktop = wayland::kwin::openKWinDesktop();
        QVERIFY(m_desktop);
    }

    void cleanup() { m_desktop.reset(); }

    // Title, class and outer frame of the window in front as KWin has them; a
    // closed window is gone for good, and the same title shown again is another window.
    void windowsAsKWinShowsThem_data() { addClientRows(); }
    void windowsAsKWinShowsThem()
    {
        QFETCH(Client, client);
        auto window = chat(client);
        QVERIFY(window->shown());
        const WindowId id = focus(*window);
        QVERIFY(id != 0);
        QVERIFY(m_desktop->windowExists(id));
        Plasma plasma;
        std::optional<PlasmaWindow> seen;
        QVERIFY(waitUntil([&] { return (seen = plasma.window(window->pid(), chatTitle)).has_value(); }));
        QVERIFY(m_desktop->windowClassNames(id).value_or(QStringList()).contains(seen->appId, Qt::CaseInsensitive));

        QVERIFY(moveWindowsOf(window->pid(), QPoint(200, 150)));
        std::optional<QRectF> rect;
        QVERIFY(waitUntil([&] {
            rect = m_desktop->windowRect(id);
            return rect && rect->topLeft() == QPointF(200, 150);
        }));
        QCOMPARE(rect->toRect(), plasma.window(window->pid(), chatTitle)->geometry);

        window->close();
        QVERIFY(waitUntil([&] { return !m_desktop->windowExists(id); }));
        QVERIFY(!m_desktop->windowTitle(id));
        QVERIFY(!m_desktop->windowRect(id));
        auto again = chat(client);
        const WindowId next = focus(*again);
        QVERIFY(next != 0);
        QVERIFY(next != id);
        QVERIFY(!m_desktop->windowExists(id));
    }

    // Our own window goes where it is put, frame included, and stays beneath the
    // window it was put against while that one moves.
    void ownWindowDockedAndFollowing()
    {
        auto target = chat(Client::Qt);
        QVERIFY(target->shown());
        const WindowId targetId = focus(*target);
        QVERIFY(targetId);
        QWidget pad;
        pad.setWindowTitle(QStringLiteral("Inkvane pad"));
        pad.resize(360, 220);
        pad.show();
        const inkvane::test::SettleOnExit settlePad(pad);
        Plasma plasma;
        QVERIFY(waitUntil([&] { return plasma.window(QCoreApplication::applicationPid(), pad.windowTitle()).has_value(); }));
        const WindowId own = WindowId(pad.windowHandle()->winId());
        QVERIFY(waitUntil([&] { return m_desktop->windowExists(own); }));
        // Drawn at its own size first (KWin may list it before).
        QVERIFY(waitUntil([&] {
            const QSize size = plasma.window(QCoreApplication::applicationPid(), pad.windowTitle())->geometry.size();
            return size.width() >= 360 && size.height() > 220;
        }));
        const QSize padSize = plasma.window(QCoreApplication::applicationPid(), pad.windowTitle())->geometry.size();

        QVERIFY(moveWindowsOf(target->pid(), QPoint(100, 80)));
        std::optional<QRectF> frame;
        QVERIFY(waitUntil([&] {
            frame = m_desktop->windowRect(targetId);
            return frame && frame->topLeft() == QPointF(100, 80);
        }));
        const QPointF beneath(frame->left(), frame->bottom());
        // As the docking does: our own frame read after the target's. (On a loaded
        // machine KWin has been seen, twice in 15 runs, to list our window a moment
        // later; why is not known yet.)
        QVERIFY(waitUntil([&] { return m_desktop->windowRect(own).has_value(); }));
        QVERIFY(m_desktop->moveWindowFrame(own, beneath));
        const auto padFrame = [&] { return plasma.window(QCoreApplication::applicationPid(), pad.windowTitle())->geometry; };
        QVERIFY(waitUntil([&] { return padFrame().topLeft() == beneath.toPoint(); }));
        QCOMPARE(padFrame().size(), padSize);

        // The user drags the target: the pad comes along at once, with no docking tick.
        QVERIFY(moveWindowsOf(target->pid(), QPoint(240, 130)));
        QVERIFY(waitUntil([&] { return padFrame().topLeft() == QPoint(240, 130 + int(frame->height())); }));
        QCOMPARE(padFrame().size(), padSize);
    }

    // The one virtual monitor of the session, without panels.
    void theMonitorAndItsWorkArea()
    {
        const std::vector<MonitorArea> areas = m_desktop->monitorAreas();
        QCOMPARE(areas.size(), std::size_t(1));
        QCOMPARE(areas.front().monitor, QRectF(0, 0, 1600, 1000));
        QCOMPARE(areas.front().workArea, areas.front().monitor);
    }

    // A program's windows: those of its process, its dialogs among them; another program's are not.
    void aProgramsWindows()
    {
        auto chatWindow = chat(Client::Qt);
        QVERIFY(chatWindow->shown());
        const WindowId chatId = focus(*chatWindow);
        QVERIFY(chatId);
        QWidget main;
        main.setWindowTitle(QStringLiteral("our main window"));
        main.resize(300, 200);
        main.show();
        QWidget dialog(&main, Qt::Dialog);
        dialog.setWindowTitle(QStringLiteral("our dialog"));
        dialog.resize(200, 100);
        dialog.show();
        const inkvane::test::SettleOnExit settleMain(main), settleDialog(dialog);
        const WindowId own = WindowId(main.windowHandle()->winId());
        QVERIFY(waitUntil([&] { return m_desktop->programWindows(own).size() == 2; }));
        const std::vector<WindowId> ours = m_desktop->programWindows(own);
        QCOMPARE(ours.front(), own);
        QCOMPARE(m_desktop->windowTitle(ours.back()).value_or(QString()), dialog.windowTitle());
        QCOMPARE(m_desktop->programWindows(chatId), std::vector<WindowId>{chatId});
        chatWindow->close();
        QVERIFY(waitUntil([&] { return m_desktop->programWindows(chatId).empty(); }));
    }

    // Activation on request; keys go only into the active target.
    void keysOnlyIntoTheActiveTarget_data() { addClientRows(); }
    void keysOnlyIntoTheActiveTarget()
    {
        QFETCH(Client, client);
        auto target = chat(client);
        const int targetLog = m_windows;
        auto other = chat(Client::Qt, QStringLiteral("别的窗口"));
        const int otherLog = m_windows;
        QVERIFY(target->shown() && other->shown());
        const WindowId targetId = focus(*target);
        const WindowId otherId = focus(*other, QStringLiteral("别的窗口"));
        QVERIFY(targetId && otherId);
        // KWin's window management says the same of the active window.
        const auto activeAsKWinSays = [&] { return Plasma().active().value_or(PlasmaWindow()).pid == target->pid(); };
        checkKeysOnlyIntoTheActiveTarget(*m_desktop, targetId, otherId, [&] { other->close(); }, keyLog(targetLog),
                                         keyLog(otherLog), activeAsKWinSays);
    }

    // The target pastes the picture whole, and the backend knows its program read it;
    // a read by another program first is not the target's.
    void thePictureReadByTheTarget_data() { addClientRows(); }
    void thePictureReadByTheTarget()
    {
        QFETCH(Client, client);
        auto target = chat(client);
        const int log = m_windows;
        const WindowId id = focus(*target);
        QVERIFY(id);
        checkPictureReadByTheTarget(*m_desktop, id, keyLog(log), pasted(log));
    }
};

QTEST_MAIN(TestKWinDesktop)
#include "tst_kwin_desktop.moc"
