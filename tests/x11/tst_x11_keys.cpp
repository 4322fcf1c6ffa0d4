// Keys typed through XTest: in order, only into the active window, none left held.
#include "X11TestKit.h"
#include "platform/X11Desktop.h"

#include <QTemporaryDir>
#include <QTest>

#include <X11/keysym.h>

#include <memory>

using namespace inkvane;
using namespace inkvane::test;

// Drives `typeKeysInto` and `modifiersHeld` of the desktop backend against real test windows. Each
// typing test activates a window, waits until the backend calls it active, sends keys and reads
// back the log that window writes. `m_probe` works beside the backend: it presses keys, grabs the
// keyboard and reports which keys are still down. The declaration here lets a `KeyString` travel
// through the data table of a test.
Q_DECLARE_METATYPE(inkvane::KeyString)

class TestX11Keys : public X11TestCase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(openDesktop());
    }

    void keysArriveInOrder()
    {
        const QString log = m_dir.filePath(QStringLiteral("order.log"));
        TestWindow window({"--utf8", "keys", "--keylog", log, "--geometry", "300x200+100+100"});
        QVERIFY(window.id());
        QVERIFY(m_desktop->requestActivation(window.id()));
        QTRY_VERIFY(m_desktop->isActiveWindow(window.id()));

        QVERIFY(m_desktop->typeKeysInto(window.id(), KeyString::CtrlV));
        QVERIFY(m_desktop->typeKeysInto(window.id(), KeyString::Enter));
        // Enter straight after Ctrl+Enter shows that Control is released between sends: if it
        // stayed down, the fourth line would be "ctrl+Return" and not "Return".
        QVERIFY(m_desktop->typeKeysInto(window.id(), KeyString::CtrlEnter));
        QVERIFY(m_desktop->typeKeysInto(window.id(), KeyString::Enter));
        const QStringList expected{"ctrl+v", "Return", "ctrl+Return", "Return"};
        QTRY_COMPARE(readLines(log), expected);
        QCOMPARE(m_probe.keysDown(), QList<int>());
        QVERIFY(!m_desktop->modifiersHeld());
    }

    void nothingTypedIntoAnInactiveWindow_data()
    {
        QTest::addColumn<KeyString>("keys");
        QTest::newRow("Ctrl+V") << KeyString::CtrlV;
        QTest::newRow("Enter") << KeyString::Enter;
        QTest::newRow("Ctrl+Enter") << KeyString::CtrlEnter;
    }

    void nothingTypedIntoAnInactiveWindow()
    {
        QFETCH(KeyString, keys);
        const QString activeLog = m_dir.filePath(QStringLiteral("active.log"));
        const QString targetLog = m_dir.filePath(QStringLiteral("target.log"));
        TestWindow target({"--utf8", "target", "--keylog", targetLog, "--geometry", "300x200+100+100"});
        TestWindow active({"--utf8", "active", "--keylog", activeLog, "--geometry", "300x200+500+100"});
        QVERIFY(target.id() && active.id());
        QVERIFY(m_desktop->requestActivation(active.id()));
        QTRY_VERIFY(m_desktop->isActiveWindow(active.id()));

        // The refusal comes from the target not being active, although the window exists and was
        // given by a valid id.
        QVERIFY(!m_desktop->typeKeysInto(target.id(), keys));
        // A key typed afterwards into the active window is the first and only one it sees.
        QVERIFY(m_desktop->typeKeysInto(active.id(), KeyString::Enter));
        // This wait also covers the refused keys: had they gone to the active window, they would
        // stand before "Return" in its log. The target's log can then be read once, without
        // waiting.
        QTRY_COMPARE(readLines(activeLog), QStringList{"Return"});
        QCOMPARE(readLines(targetLog), QStringList());
    }

    void modifiersHeld_data()
    {
        QTest::addColumn<int>("keysym");
        QTest::addColumn<bool>("counts");
        QTest::newRow("Shift") << int(XK_Shift_L) << true;
        QTest::newRow("Control") << int(XK_Control_R) << true;
        QTest::newRow("Alt") << int(XK_Alt_L) << true;
        QTest::newRow("Super") << int(XK_Super_L) << true;
        // A lock key and a plain letter are pressed like the others but must not count as held
        // modifiers.
        QTest::newRow("Caps Lock") << int(XK_Caps_Lock) << false;
        QTest::newRow("a letter") << int(XK_a) << false;
    }

    void modifiersHeld()
    {
        QFETCH(int, keysym);
        QFETCH(bool, counts);
        QVERIFY(!m_desktop->modifiersHeld());
        m_probe.fakeKey(keysym, true);
        // The answer is stored and the key released before anything is compared, because a failed
        // check returns from the test at once and would leave the key down for the next row.
        const bool held = m_desktop->modifiersHeld();
        m_probe.fakeKey(keysym, false);
        if (keysym == XK_Caps_Lock) { // a second press and release turns the lock off again
            m_probe.fakeKey(keysym, true);
            m_probe.fakeKey(keysym, false);
        }
        QCOMPARE(held, counts);
        QVERIFY(!m_desktop->modifiersHeld());
    }

    // Another client takes the keyboard after the target was activated (a menu,
    // a launcher): the keys would go to it, so none is typed until it lets go.
    void noKeysWhileAnotherClientHoldsTheKeyboard()
    {
        const QString log = m_dir.filePath(QStringLiteral("grab.log"));
        TestWindow target({"--utf8", "target", "--keylog", log, "--geometry", "300x200+100+100"});
        QVERIFY(target.id());
        QVERIFY(m_desktop->requestActivation(target.id()));
        QTRY_VERIFY(m_desktop->isActiveWindow(target.id()));

        QVERIFY(m_probe.grabKeyboard());
        // Stored for the same reason: the grab has to end before a check can leave the test.
        const bool typedUnderGrab = m_desktop->typeKeysInto(target.id(), KeyString::CtrlV);
        m_probe.ungrabKeyboard();
        QVERIFY(!typedUnderGrab);
        QVERIFY(m_desktop->typeKeysInto(target.id(), KeyString::Enter));
        // A single line proves that the Ctrl+V refused under the grab was dropped, not queued and
        // delivered once the keyboard was free.
        QTRY_COMPARE(readLines(log), QStringList{"Return"});
        QCOMPARE(m_probe.keysDown(), QList<int>());
    }

private:
    XProbe m_probe;
};

QTEST_MAIN(TestX11Keys)
#include "tst_x11_keys.moc"
