// The native Wayland backend on a headless sway, against real conversation
// windows: native Qt 6 and GTK 4 ones, and a GTK 3 one on XWayland.
#include "WaylandTestKit.h"
#include "platform/wayland/WaylandDesktop.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace inkvane;
using namespace inkvane::test;
using Client = ChatWindow::Client;

namespace {

const QString chatTitle = QStringLiteral("与 好友 聊天中");

} // namespace

class TestWaylandDesktop : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<wayland::WaylandDesktop> m_desktop;
    QTemporaryDir m_dir;
    Sway m_sway;
    int m_windows = 0;

    std::unique_ptr<ChatWindow> chat(Client client, const QString &title = chatTitle)
    {
        ++m_windows;
        auto window = std::make_unique<ChatWindow>(client, title, keyLog(m_windows), pasted(m_windows));
        return window;
    }
    QString keyLog(int n) const { return m_dir.filePath(QStringLiteral("keys-%1").arg(n)); }
    QString pasted(int n) const { return m_dir.filePath(QStringLiteral("pasted-%1.png").arg(n)); }

    // The backend's id of the chat window, once the backend sees it in front.
    WindowId focus(const ChatWindow &window, const QString &title = chatTitle)
    {
        m_sway.command("[con_id=" + QByteArray::number(window.conId()) + "] focus");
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
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("SWAYSOCK"))
            QSKIP("not under sway (run through tests/harness/waysession.sh)");
    }

    // A fresh backend for each test: its first keys come right after its keymap.
    void init()
    {
        m_desktop = wayland::WaylandDesktop::open();
        QVERIFY(m_desktop);
    }

    void cleanup() { m_desktop.reset(); }

    // Title, class and outer frame of the window in front; a closed window is gone
    // for good, and the same title shown again is another window.
    void windowsAsTheCompositorShowsThem_data() { addClientRows(); }
    void windowsAsTheCompositorShowsThem()
    {
        QFETCH(Client, client);
        auto window = chat(client);
        QVERIFY(window->shown());
        const WindowId id = focus(*window);
        QVERIFY(id != 0);
        QVERIFY(m_desktop->windowExists(id));
        QVERIFY(!m_desktop->windowClassNames(id).value_or(QStringList()).isEmpty());

        // The outer frame, title bar included, is what sway places.
        const QByteArray con = "[con_id=" + QByteArray::number(window->conId()) + "] ";
        QVERIFY(m_sway.command(con + "floating enable"));
        QVERIFY(m_sway.command(con + "move position 200 150"));
        std::optional<QRectF> rect;
        QVERIFY(waitUntil([&] {
            rect = m_desktop->windowRect(id);
            return rect && rect->topLeft() == QPointF(200, 150);
        }));
        const auto view = m_sway.view(window->pid());
        QVERIFY(view);
        QCOMPARE(*rect, view->frame);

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

    // The one headless output; without a bar, its workspace takes it whole.
    void theMonitorAndItsWorkArea()
    {
        const std::vector<MonitorArea> areas = m_desktop->monitorAreas();
        QCOMPARE(areas.size(), std::size_t(1));
        QCOMPARE(areas.front().monitor, QRectF(0, 0, 1280, 1024));
        QCOMPARE(areas.front().workArea, areas.front().monitor);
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
        checkKeysOnlyIntoTheActiveTarget(*m_desktop, targetId, otherId, [&] { other->close(); }, keyLog(targetLog),
                                         keyLog(otherLog));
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

QTEST_MAIN(TestWaylandDesktop)
#include "tst_wayland_desktop.moc"
