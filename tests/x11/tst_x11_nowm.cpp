// The X11 backend with no window manager: focus, geometry and activation done by hand.
#include "X11TestKit.h"
#include "platform/X11Desktop.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace inkvane;
using namespace inkvane::test;

class TestX11NoWm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_desktop = X11Desktop::open();
        QVERIFY(m_desktop);
        QCOMPARE(m_probe.activeWindow(), WindowId{0});
    }

    void foregroundComesFromTheFocus()
    {
        TestWindow first({"--utf8", "first", "--geometry", "200x100+10+10"});
        TestWindow second({"--utf8", "second", "--geometry", "200x100+300+10"});
        QVERIFY(first.id() && second.id());
        for (const TestWindow *window : {&first, &second}) {
            m_probe.setFocus(window->id());
            QCOMPARE(m_desktop->foregroundWindow(), std::optional<WindowId>(window->id()));
        }
        m_probe.setFocus(XCB_NONE);
        QCOMPARE(m_desktop->foregroundWindow(), std::optional<WindowId>(0));
    }

    void activationGivesTheFocus()
    {
        TestWindow first({"--utf8", "first", "--geometry", "200x100+10+10"});
        TestWindow second({"--utf8", "second", "--geometry", "200x100+100+50"});
        QVERIFY(first.id() && second.id());
        QVERIFY(m_desktop->requestActivation(first.id()));
        QVERIFY(m_desktop->isActiveWindow(first.id()));
        QVERIFY(!m_desktop->isActiveWindow(second.id()));
        QCOMPARE(m_probe.focusWindow(), first.id());
        QVERIFY(m_probe.stackingIndex(first.id()) > m_probe.stackingIndex(second.id()));
        QCOMPARE(m_desktop->foregroundWindow(), std::optional<WindowId>(first.id()));
    }

    void rectAndMoveWithoutFrame()
    {
        TestWindow window({"--utf8", "bare", "--geometry", "250x150+40+60"});
        QVERIFY(window.id());
        QCOMPARE(m_desktop->windowRect(window.id()), std::optional<QRectF>(QRectF(40, 60, 250, 150)));
        QVERIFY(m_desktop->moveWindowFrame(window.id(), QPointF(333, 222)));
        QCOMPARE(m_desktop->windowRect(window.id()), std::optional<QRectF>(QRectF(333, 222, 250, 150)));
        QCOMPARE(m_probe.frameRect(window.id()), std::optional<QRect>(QRect(333, 222, 250, 150)));
    }

    void keysGoToTheFocusOnly()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("keys.log"));
        TestWindow window({"--utf8", "keys", "--keylog", log});
        TestWindow other({"--utf8", "other"});
        QVERIFY(window.id() && other.id());
        m_probe.setFocus(other.id());
        QVERIFY(!m_desktop->typeKeysInto(window.id(), KeyString::CtrlV));
        QVERIFY(m_desktop->requestActivation(window.id()));
        QVERIFY(m_desktop->typeKeysInto(window.id(), KeyString::CtrlEnter));
        QTRY_COMPARE(readLines(log), QStringList{"ctrl+Return"});
    }

private:
    std::unique_ptr<X11Desktop> m_desktop;
    XProbe m_probe;
};

QTEST_MAIN(TestX11NoWm)
#include "tst_x11_nowm.moc"
