// Docking where there is no room beneath the target: screen edges, several monitors and a panel, on a real window manager.
#include "X11TestKit.h"
#include "app/Form1.h"
#include "platform/X11Desktop.h"
#include "target/TargetLock.h"

#include <QDebug>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace inkvane;
using namespace inkvane::test;

namespace {

// The harness splits a 3200x1800 screen (see CMakeLists.txt): A on the left, the
// shorter B beside it, C beneath A. Below B and right of C no monitor shows anything.
const QRect monitorA(0, 0, 1920, 1080);
const QRect monitorB(1920, 0, 1280, 720);
const QRect monitorC(0, 1080, 1920, 720);

// Where the main window's frame must stand, told apart by hand for each case.
enum class Vertical { Beneath, Above, Lowest };
enum class Horizontal { TargetLeft, WorkAreaRight, WorkAreaLeft };

} // namespace

Q_DECLARE_METATYPE(Vertical)
Q_DECLARE_METATYPE(Horizontal)

class TestDockingEdges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_desktop = X11Desktop::open();
        QVERIFY(m_desktop);
        const std::vector<MonitorArea> monitors = m_desktop->monitorAreas();
        QCOMPARE(monitors.size(), std::size_t(3));
        QCOMPARE(monitors[0].monitor, QRectF(monitorA));
        QCOMPARE(monitors[1].monitor, QRectF(monitorB));
        QCOMPARE(monitors[2].monitor, QRectF(monitorC));

        m_form = std::make_unique<Form1>(*m_desktop);
        m_form->setAttribute(Qt::WA_DeleteOnClose, false);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        m_own = m_form->winId();
        m_chat = std::make_unique<TestWindow>(QStringList{"--utf8", "与 好友 聊天中", "--geometry", "400x300+300+100"});
        QVERIFY(m_chat->id());
        QVERIFY(lockOnto(m_chat->id()));
        const QRect first = *m_probe.frameRect(m_chat->id());
        QVERIFY(frameAt(m_own, QPoint(first.left(), first.bottom() + 1)));
        m_ownSize = m_probe.frameRect(m_own)->size();
        m_decoration = first.size() - clientSize(m_chat->id());
    }

    void cleanupTestCase()
    {
        m_form.reset();
        m_chat.reset();
        xcb_disconnect(m_x);
    }

    void monitorsOnlyReserveWhereAPanelIs()
    {
        // Without a panel each work area is its monitor.
        for (const MonitorArea &m : m_desktop->monitorAreas())
            QCOMPARE(m.workArea, m.monitor);
        auto panel = makePanel();
        QVERIFY(panel->id());
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->monitorAreas()[2].workArea, QRectF(0, 1080, 1920, 690), 5000);
        // The panel is on C alone: A, above it, and B keep all of theirs.
        QCOMPARE(m_desktop->monitorAreas()[0].workArea, QRectF(monitorA));
        QCOMPARE(m_desktop->monitorAreas()[1].workArea, QRectF(monitorB));
        panel.reset();
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->monitorAreas()[2].workArea, QRectF(monitorC), 5000);
    }

    void docksWhereItStaysReachable_data()
    {
        QTest::addColumn<QSize>("size");      // the target's own size
        QTest::addColumn<QPoint>("corner");   // its frame's top-left, or with bottom set its bottom-left
        QTest::addColumn<bool>("bottom");
        QTest::addColumn<bool>("panel");      // a panel reserves the bottom 30 px of C
        QTest::addColumn<QRect>("workArea");  // of the target's monitor
        QTest::addColumn<Vertical>("vertical");
        QTest::addColumn<Horizontal>("horizontal");
        using V = Vertical;
        using H = Horizontal;
        const QRect cWithPanel(0, 1080, 1920, 690);
        QTest::newRow("room beneath") << QSize(400, 300) << QPoint(300, 100) << false << false << monitorA
                                      << V::Beneath << H::TargetLeft;
        QTest::newRow("on the bottom edge") << QSize(400, 300) << QPoint(300, 1800) << true << false << monitorC
                                            << V::Above << H::TargetLeft;
        QTest::newRow("on the bottom edge, no room above") << QSize(400, 560) << QPoint(300, 1800) << true << false
                                                           << monitorC << V::Lowest << H::TargetLeft;
        QTest::newRow("40 px above the bottom edge") << QSize(400, 300) << QPoint(300, 1760) << true << false
                                                     << monitorC << V::Above << H::TargetLeft;
        QTest::newRow("partly off the right edge") << QSize(400, 300) << QPoint(3000, 100) << false << false
                                                   << monitorB << V::Beneath << H::WorkAreaRight;
        QTest::newRow("partly off the left edge") << QSize(400, 300) << QPoint(-150, 100) << false << false
                                                  << monitorA << V::Beneath << H::WorkAreaLeft;
        QTest::newRow("on the second monitor") << QSize(400, 300) << QPoint(2200, 100) << false << false << monitorB
                                               << V::Beneath << H::TargetLeft;
        QTest::newRow("bottom of the shorter monitor beside") << QSize(400, 300) << QPoint(2200, 720) << true << false
                                                              << monitorB << V::Above << H::TargetLeft;
        QTest::newRow("right end of the first monitor") << QSize(400, 300) << QPoint(1600, 100) << false << false
                                                        << monitorA << V::Beneath << H::WorkAreaRight;
        QTest::newRow("tall on the first monitor: as low as it can be") << QSize(800, 1000) << QPoint(200, 1080) << true
                                                                       << false << monitorA << V::Lowest << H::TargetLeft;
        QTest::newRow("stacked, on the lower monitor") << QSize(400, 300) << QPoint(300, 1150) << false << false
                                                       << monitorC << V::Beneath << H::TargetLeft;
        QTest::newRow("stacked, at the bottom of the upper one") << QSize(400, 300) << QPoint(300, 1080) << true
                                                                 << false << monitorA << V::Above << H::TargetLeft;
        QTest::newRow("panel: beneath would cover it") << QSize(400, 300) << QPoint(300, 1640) << true << true
                                                       << cWithPanel << V::Above << H::TargetLeft;
        QTest::newRow("panel: tall target") << QSize(400, 520) << QPoint(300, 1770) << true << true << cWithPanel
                                            << V::Lowest << H::TargetLeft;
        QTest::newRow("back to room beneath") << QSize(400, 300) << QPoint(500, 200) << false << false << monitorA
                                              << V::Beneath << H::TargetLeft;
    }

    void docksWhereItStaysReachable()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, corner);
        QFETCH(bool, bottom);
        QFETCH(bool, panel);
        QFETCH(QRect, workArea);
        QFETCH(Vertical, vertical);
        QFETCH(Horizontal, horizontal);

        std::unique_ptr<TestWindow> panelWindow;
        if (panel) {
            panelWindow = makePanel();
            QVERIFY(panelWindow->id());
            QTRY_COMPARE_WITH_TIMEOUT(m_desktop->monitorAreas()[2].workArea, QRectF(workArea), 5000);
        }
        // A new target where the case wants it: window managers keep a window that a
        // program moves on its monitor (xfwm4) or on the screen (metacity), but
        // place a new one where it asks, xfwm4 on the monitor with the pointer.
        const QSize frameSize = size + m_decoration;
        const QPoint topLeft = bottom ? corner - QPoint(0, frameSize.height()) : corner;
        const QPoint centre = QRect(topLeft, frameSize).center();
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(std::max(0, centre.x())),
                                                      QString::number(centre.y())});
        m_chat.reset();
        m_chat = std::make_unique<TestWindow>(QStringList{
            "--utf8", "与 好友 聊天中", "--geometry",
            QStringLiteral("%1x%2+%3+%4").arg(size.width()).arg(size.height()).arg(topLeft.x()).arg(topLeft.y())});
        const WindowId chat = m_chat->id();
        QVERIFY(chat);
        QVERIFY(lockOnto(chat));
        // Where a new window may not go, a move may take it (xfwm4 lets a window
        // be moved partly off the screen).
        const auto there = [&] { return m_probe.frameRect(chat)->topLeft() == topLeft; };
        if (!QTest::qWaitFor(there, 2000) && (!m_desktop->moveWindowFrame(chat, topLeft) || !QTest::qWaitFor(there, 2000))) {
            qWarning() << "target frame" << *m_probe.frameRect(chat) << "asked for at" << topLeft;
            QSKIP("the window manager keeps the target elsewhere: metacity keeps windows on the screen and "
                  "on one monitor, xfwm4 knows only the monitor that shows Xvfb's one output");
        }
        QCOMPARE(m_probe.frameRect(chat)->size(), frameSize);
        const QRect target = *m_probe.frameRect(chat);

        QPoint expected;
        switch (horizontal) {
        case Horizontal::TargetLeft: expected.setX(target.left()); break;
        case Horizontal::WorkAreaRight: expected.setX(workArea.right() + 1 - m_ownSize.width()); break;
        case Horizontal::WorkAreaLeft: expected.setX(workArea.left()); break;
        }
        switch (vertical) {
        case Vertical::Beneath: expected.setY(target.bottom() + 1); break;
        case Vertical::Above: expected.setY(target.top() - m_ownSize.height()); break;
        case Vertical::Lowest: expected.setY(workArea.bottom() + 1 - m_ownSize.height()); break;
        }
        QVERIFY2(frameAt(m_own, expected), "the main window's frame is not where it belongs");
        // The whole of it is on the target's work area, and it kept its size.
        QVERIFY(workArea.contains(*m_probe.frameRect(m_own)));
        QCOMPARE(m_probe.frameRect(m_own)->size(), m_ownSize);
        QCOMPARE(m_form->lock().dockPoint(m_own), std::optional<QPointF>(QPointF(expected)));
        // Covering part of the active target, it stays in front of it.
        // A window manager without restacking (xfwm4) is not asked: the target at
        // least keeps the focus.
        if (vertical == Vertical::Lowest) {
            QVERIFY(m_desktop->isActiveWindow(chat));
            if (wmSupports("_NET_RESTACK_WINDOW"))
                QTRY_VERIFY_WITH_TIMEOUT(m_probe.stackingIndex(m_own) > m_probe.stackingIndex(chat), 5000);
            QVERIFY(m_desktop->isActiveWindow(chat));
            // Asked as a pager asks, not refused as a program's wish (metacity marks those).
            QVERIFY(!m_probe.netWmState(m_own).contains(QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION")));
        }
    }

private:
    // Releases the lock and locks onto the window, which it brings in front.
    bool lockOnto(WindowId window)
    {
        m_form->lock().reset();
        if (!m_desktop->requestActivation(window))
            return false;
        if (!QTest::qWaitFor([&] { return m_form->lock().isLocked() && numberOf(m_form->lock().window()) == window; },
                             5000)) {
            qWarning() << "not locked onto" << window;
            return false;
        }
        return true;
    }

    // Waits until the window's frame stands on the point; says whether it did.
    bool frameAt(WindowId window, QPoint point)
    {
        std::optional<QRect> frame;
        const bool there = QTest::qWaitFor(
            [&] {
                frame = m_probe.frameRect(window);
                return frame && frame->topLeft() == point;
            },
            5000);
        if (!there)
            qWarning() << "frame" << frame.value_or(QRect()) << "not on" << point;
        return there;
    }

    // Whether the window manager names the atom in _NET_SUPPORTED.
    bool wmSupports(const char *name)
    {
        const xcb_atom_t wanted = m_probe.atom(name);
        const xcb_window_t root = static_cast<xcb_window_t>(m_probe.rootWindow());
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_x, xcb_get_property(m_x, 0, root, m_probe.atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr);
        bool found = false;
        if (reply && reply->format == 32) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            found = std::find(atoms, atoms + xcb_get_property_value_length(reply) / 4, wanted)
                    != atoms + xcb_get_property_value_length(reply) / 4;
        }
        std::free(reply);
        return found;
    }

    // The window's own size, as the server has it.
    QSize clientSize(WindowId window)
    {
        xcb_get_geometry_reply_t *reply
            = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, static_cast<xcb_window_t>(window)), nullptr);
        const QSize size = reply ? QSize(reply->width, reply->height) : QSize();
        std::free(reply);
        return size;
    }

    // A window that reserves the bottom 30 px of monitor C, as a panel does.
    std::unique_ptr<TestWindow> makePanel()
    {
        auto panel = std::make_unique<TestWindow>(QStringList{"--utf8", "panel", "--geometry", "1920x30+0+1770"});
        if (panel->id())
            m_probe.setProperty(panel->id(), "_NET_WM_STRUT_PARTIAL", XCB_ATOM_CARDINAL,
                                {0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 1919});
        return panel;
    }

    std::unique_ptr<X11Desktop> m_desktop;
    std::unique_ptr<Form1> m_form;
    std::unique_ptr<TestWindow> m_chat;
    XProbe m_probe;
    xcb_connection_t *m_x = xcb_connect(nullptr, nullptr);
    WindowId m_own = 0;
    QSize m_ownSize;
    QSize m_decoration; // what the window manager's frame adds to a window's size
};

QTEST_MAIN(TestDockingEdges)
#include "tst_docking_edges.moc"
