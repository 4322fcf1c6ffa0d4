// Moving a window puts its frame on the point and never changes its size, on every window manager.
#include "X11TestKit.h"

#include <QTest>
#include <QWidget>

#include <memory>

using namespace inkvane;
using namespace inkvane::test;

class TestX11Moves : public X11TestCase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(openDesktop()); }

    // fluxbox took a move that gave no size for a resize: the window grew by its
    // title bar at each move.
    void movesKeepTheSize_data()
    {
        QTest::addColumn<bool>("qtWindow");
        QTest::newRow("a Qt window, as the main window") << true;
        QTest::newRow("a plain X window") << false;
    }

    void movesKeepTheSize()
    {
        QFETCH(bool, qtWindow);
        std::unique_ptr<QWidget> widget;
        std::unique_ptr<TestWindow> plain;
        WindowId window = 0;
        if (qtWindow) {
            widget = std::make_unique<QWidget>();
            widget->setWindowTitle(QStringLiteral("moved"));
            widget->setGeometry(206, 222, 475, 130);
            widget->show();
            QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
            window = widget->winId();
        } else {
            plain = std::make_unique<TestWindow>(QStringList{"--utf8", "moved", "--geometry", "475x130+206+222"});
            window = plain->id();
        }
        QVERIFY(window);
        // The frame comes a little after the window is shown.
        QTRY_VERIFY(m_probe.framed(window) && m_desktop->windowRect(window));
        const QSize size = m_probe.frameRect(window)->size();
        const QSize widgetSize = widget ? widget->size() : QSize();

        for (const QPoint point : {QPoint(40, 500), QPoint(300, 60), QPoint(301, 61), QPoint(700, 400), QPoint(0, 0)}) {
            QVERIFY(m_desktop->moveWindowFrame(window, point));
            const bool moved = QTest::qWaitFor([&] { return m_probe.frameRect(window)->topLeft() == point; }, 5000);
            QVERIFY2(moved, qPrintable(QStringLiteral("frame at %1,%2, not at %3,%4")
                                           .arg(m_probe.frameRect(window)->left())
                                           .arg(m_probe.frameRect(window)->top())
                                           .arg(point.x())
                                           .arg(point.y())));
            QCOMPARE(m_probe.frameRect(window)->size(), size);
        }
        // A size the window manager gave late would show by now.
        if (widget)
            QTRY_COMPARE(widget->size(), widgetSize);
        QCOMPARE(m_probe.frameRect(window)->size(), size);
    }

private:
    XProbe m_probe;
};

QTEST_MAIN(TestX11Moves)
#include "tst_x11_moves.moc"
