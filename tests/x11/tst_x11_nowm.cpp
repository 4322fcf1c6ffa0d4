// The X11 backend with no window manager: focus, geometry and activation done by hand.
#include "X11TestKit.h"
#include "platform/X11Desktop.h"

#include <QTemporaryDir>
#include <QTest>

#include <X11/keysym.h>

#include <memory>

using namespace inkvane;
using namespace inkvane::test;

// Checks what the backend does when it has to rely on the input focus and plain window geometry.
// The tests share one backend, opened in `initTestCase`, while `m_probe` sets the focus, the key
// mapping and root window properties from outside and reads the result back. Each test makes its
// own windows, which go when it ends. The mapping and the root properties outlive those windows,
// so the tests that change them also put them back.
class TestX11NoWm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_desktop = X11Desktop::open();
        QVERIFY(m_desktop);
        // The premise of all the tests here: a running window manager would normally name an
        // active window on the root.
        QCOMPARE(m_probe.activeWindow(), WindowId{0});
    }

    void foregroundComesFromTheFocus()
    {
        TestWindow first({"--utf8", "first", "--geometry", "200x100+10+10"});
        TestWindow second({"--utf8", "second", "--geometry", "200x100+300+10"});
        QVERIFY(first.id() && second.id());
        // Two windows in turn show that the answer is read again after each focus change and not
        // kept from the first.
        for (const TestWindow *window : {&first, &second}) {
            m_probe.setFocus(window->id());
            QCOMPARE(numberOf(m_desktop->foregroundWindow()), std::optional<WindowId>(window->id()));
        }
        m_probe.setFocus(XCB_NONE);
        // With the focus on nothing the backend still answers: the optional holds the id 0 and is
        // not empty.
        QCOMPARE(numberOf(m_desktop->foregroundWindow()), std::optional<WindowId>(0));
    }

    void activationGivesTheFocus()
    {
        TestWindow first({"--utf8", "first", "--geometry", "200x100+10+10"});
        TestWindow second({"--utf8", "second", "--geometry", "200x100+100+50"});
        QVERIFY(first.id() && second.id());
        QVERIFY(m_desktop->requestActivation(first.id()));
        // Checked without waiting, so the focus must already have moved when `requestActivation`
        // returns.
        QVERIFY(m_desktop->isActiveWindow(first.id()));
        QVERIFY(!m_desktop->isActiveWindow(second.id()));
        QCOMPARE(m_probe.focusWindow(), first.id());
        // The windows overlap, from 100,50 to 210,110, and the second was created later.
        // Activation therefore has to raise the first above it as well as give it the focus.
        QVERIFY(m_probe.stackingIndex(first.id()) > m_probe.stackingIndex(second.id()));
        QCOMPARE(numberOf(m_desktop->foregroundWindow()), std::optional<WindowId>(first.id()));
    }

    void rectAndMoveWithoutFrame()
    {
        TestWindow window({"--utf8", "bare", "--geometry", "250x150+40+60"});
        QVERIFY(window.id());
        // With no frame around it, the rectangle is exactly the geometry asked for: 250x150 at
        // 40,60.
        QCOMPARE(m_desktop->windowRect(window.id()), std::optional<QRectF>(QRectF(40, 60, 250, 150)));
        QVERIFY(m_desktop->moveWindowFrame(window.id(), QPointF(333, 222)));
        // Only the position changes, and the backend's answer and the probe's own reading have to
        // agree on it.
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
        // One line means that the Ctrl+V sent while the other window had the focus never reached
        // this log.
        QTRY_COMPARE(readLines(log), QStringList{"ctrl+Return"});
    }

    void focusInsideAChildWindow()
    {
        TestWindow window({"--utf8", "parent"});
        QVERIFY(window.id());
        const WindowId child = m_probe.createChild(window.id());
        m_probe.setFocus(child);
        // The focus is on the child, yet the backend has to report the top-level window that
        // contains it, and count that window as active.
        QCOMPARE(numberOf(m_desktop->foregroundWindow()), std::optional<WindowId>(window.id()));
        QVERIFY(m_desktop->isActiveWindow(window.id()));
    }

    // A mapping change reaches the backend: the keys still name the right keysyms.
    void keysFollowTheKeyboardMapping()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("keys.log"));
        TestWindow window({"--utf8", "keys", "--keylog", log});
        QVERIFY(window.id());
        QVERIFY(m_desktop->requestActivation(window.id()));
        QVERIFY(m_desktop->typeKeysInto(window.id(), KeyString::CtrlV));
        // The first key must be logged before the mapping changes: a key event carries only a
        // keycode, and the client turns it into a keysym when it handles it.
        QTRY_COMPARE(readLines(log), QStringList{"ctrl+v"});

        QVERIFY(m_probe.moveKeysym(XK_v));
        const bool typed = m_desktop->typeKeysInto(window.id(), KeyString::CtrlV);
        // Waiting for the second line keeps the moved mapping in place until the window has
        // translated the key. Restoring it earlier could change the keysym that gets logged.
        QTRY_COMPARE(readLines(log).size(), 2);
        QVERIFY(m_probe.restoreKeysym());
        QVERIFY(typed);
        QCOMPARE(readLines(log), (QStringList{"ctrl+v", "ctrl+v"}));
    }

    // _NET_SUPPORTED counts while a window manager runs: a hint that appears with a
    // live check window is followed; a list left behind by a window manager that
    // has exited, or one whose check window goes, leaves the focus to count.
    void followsTheActiveWindowHintOnlyWhileAWindowManagerRuns()
    {
        TestWindow focused({"--utf8", "focused"});
        TestWindow hinted({"--utf8", "hinted"});
        QVERIFY(focused.id() && hinted.id());
        m_probe.setFocus(focused.id());
        QCOMPARE(numberOf(m_desktop->foregroundWindow()), std::optional<WindowId>(focused.id()));

        m_probe.setRootProperty("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {std::uint32_t(hinted.id())});
        m_probe.setRootProperty("_NET_SUPPORTED", XCB_ATOM_ATOM, {m_probe.atom("_NET_ACTIVE_WINDOW")});
        // The hint and the list that announces it are both set, but no check window exists yet, so
        // the focused window is still the expected answer.
        const auto leftBehind = numberOf(m_desktop->foregroundWindow());

        const WindowId check = m_probe.createWmCheck();
        m_probe.setRootProperty("_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {std::uint32_t(check)});
        const auto whileSupported = numberOf(m_desktop->foregroundWindow());
        // While the hint is followed, having the input focus is not enough to be the active
        // window.
        const bool focusedCountsActive = m_desktop->isActiveWindow(focused.id());

        // The window manager exits: its check window goes, the root keeps the rest.
        m_probe.destroyWindow(check);
        // The root still names the check window, but that window no longer exists, so the answer
        // has to fall back to the focus.
        const auto afterExit = numberOf(m_desktop->foregroundWindow());
        const bool focusedActiveAfterExit = m_desktop->isActiveWindow(focused.id());

        // The root is reset before the first comparison, since a failed one returns at once and
        // would leave these properties to later tests. This is why the readings above are kept in
        // variables.
        m_probe.setRootProperty("_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {});
        m_probe.setRootProperty("_NET_SUPPORTED", XCB_ATOM_ATOM, {});
        m_probe.setRootProperty("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {});
        QCOMPARE(leftBehind, std::optional<WindowId>(focused.id()));
        QCOMPARE(whileSupported, std::optional<WindowId>(hinted.id()));
        QVERIFY(!focusedCountsActive);
        QCOMPARE(afterExit, std::optional<WindowId>(focused.id()));
        QVERIFY(focusedActiveAfterExit);
        QCOMPARE(numberOf(m_desktop->foregroundWindow()), std::optional<WindowId>(focused.id()));
    }

private:
    std::unique_ptr<X11Desktop> m_desktop;
    XProbe m_probe;
};

QTEST_MAIN(TestX11NoWm)
#include "tst_x11_nowm.moc"
