// Foreground window, activation, outer rectangle and moving, on a real window manager.
#include "X11TestKit.h"
#include "platform/X11Desktop.h"

#include <QProcess>
#include <QLoggingCategory>
#include <QTest>

#include <memory>

using namespace inkvane;
using namespace inkvane::test;

// Drives X11Desktop against a running window manager and checks the outcome through XProbe, a
// second view of the same windows. Requests for activation or moving take effect later, so the
// tests poll with QTRY macros before they compare. Other tests change a window from outside with
// xdotool, to show that rectangles and titles read earlier do not go stale. The last two cover
// failure: calls on a destroyed window report it without output, and an X error is logged only
// when its category is on.
class TestX11Windows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_desktop = X11Desktop::open();
        QVERIFY(m_desktop);
    }

    void activationMovesTheForeground()
    {
        // Not focused as they map: a window manager still busy focusing a new window
        // could take the focus back from the one asked for.
        TestWindow first({"--utf8", "first", "--geometry", "300x200+50+50", "--no-focus-on-map"});
        TestWindow second({"--utf8", "second", "--geometry", "300x200+200+150", "--no-focus-on-map"});
        QVERIFY(first.id() && second.id());

        // The first window comes round again, so activation is also tried on a window that was
        // active before and has since been covered.
        for (const TestWindow *window : {&first, &second, &first}) {
            const WindowId other = window == &first ? second.id() : first.id();
            QVERIFY(m_desktop->requestActivation(window->id()));
            QTRY_VERIFY(m_desktop->isActiveWindow(window->id()));
            QCOMPARE(numberOf(m_desktop->foregroundWindow()), std::optional<WindowId>(window->id()));
            QCOMPARE(m_probe.activeWindow(), window->id());
            QVERIFY(!m_desktop->isActiveWindow(other));
            // Raised above the other, but never left "above" everything.
            QTRY_VERIFY(m_probe.stackingIndex(window->id()) > m_probe.stackingIndex(other));
            QVERIFY(!m_probe.netWmState(window->id()).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
        }
    }

    void outerRectIsTheFrame_data()
    {
        QTest::addColumn<QString>("geometry");
        QTest::newRow("small") << QStringLiteral("200x100+100+100");
        QTest::newRow("large") << QStringLiteral("700x500+300+200");
    }

    void outerRectIsTheFrame()
    {
        QFETCH(QString, geometry);
        TestWindow window({"--utf8", "framed", "--geometry", geometry});
        QVERIFY(window.id());
        QTRY_VERIFY(m_probe.frameRect(window.id()).has_value());
        const std::optional<QRect> frame = m_probe.frameRect(window.id());
        // Compared without any scaling, so this holds only where the device pixel ratio is 1.
        QCOMPARE(m_desktop->windowRect(window.id()), std::optional<QRectF>(QRectF(*frame)));
    }

    // What the backend keeps of a rectangle follows every move and resize, by
    // the window itself, by another client or by the window manager.
    void outerRectFollowsMovesAndResizes()
    {
        TestWindow window({"--utf8", "followed", "--geometry", "300x200+100+100"});
        QVERIFY(window.id());
        QTRY_VERIFY(m_probe.frameRect(window.id()).has_value());
        const QString id = QString::number(window.id());
        // Each step must alter the frame left by the one before, or the wait for a difference
        // below would time out. The third keeps the width at 520 and changes the height alone.
        const QList<QStringList> changes{
            {"windowmove", id, "153", "211"},
            {"windowsize", id, "520", "177"},
            {"windowsize", id, "520", "400"},
            {"windowmove", id, "10", "20"},
        };
        for (const QStringList &change : changes) {
            (void)m_desktop->windowRect(window.id());
            const QRect before = *m_probe.frameRect(window.id());
            QProcess::execute(QStringLiteral("xdotool"), change);
            // Without this wait the comparison below could pass at once, with both sides still
            // showing the old rectangle.
            QTRY_VERIFY(*m_probe.frameRect(window.id()) != before);
            QTRY_COMPARE(m_desktop->windowRect(window.id()), std::optional<QRectF>(QRectF(*m_probe.frameRect(window.id()))));
        }
    }

    // A title that changes after it was read is read anew, and so is the foreground.
    void titleAndForegroundFollowChanges()
    {
        TestWindow first({"--utf8", "QQ", "--geometry", "300x200+100+100", "--no-focus-on-map"});
        TestWindow second({"--utf8", "second", "--geometry", "300x200+500+100", "--no-focus-on-map"});
        QVERIFY(first.id() && second.id());
        QVERIFY(m_desktop->requestActivation(first.id()));
        QTRY_COMPARE(numberOf(m_desktop->foregroundWindow()), std::optional<WindowId>(first.id()));
        // Reading the old title first is what makes the later read a test of renewal.
        QCOMPARE(m_desktop->windowTitle(first.id()), std::optional<QString>(QStringLiteral("QQ")));
        QProcess::execute(QStringLiteral("xdotool"),
                          {"set_window", "--name", QStringLiteral("与 好友 聊天中"), QString::number(first.id())});
        QTRY_COMPARE(m_desktop->windowTitle(first.id()), std::optional<QString>(QStringLiteral("与 好友 聊天中")));
        QVERIFY(m_desktop->requestActivation(second.id()));
        QTRY_COMPARE(numberOf(m_desktop->foregroundWindow()), std::optional<WindowId>(second.id()));
    }

    void moveWindowFrame_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::newRow("inside") << QPointF(517, 333);
        QTest::newRow("screen corner") << QPointF(0, 0);
        // At least 1100 + 320 = 1420 and 900 + 240 = 1140, past the 1280x1024 screen on both axes.
        // This is the row that may be skipped.
        QTest::newRow("partly off screen") << QPointF(1100, 900);
    }

    void moveWindowFrame()
    {
        QFETCH(QPointF, point);
        TestWindow window({"--utf8", "moved", "--geometry", "320x240+60+80"});
        TestWindow other({"--utf8", "stays active", "--geometry", "200x100+700+80"});
        QVERIFY(window.id() && other.id());
        // The window to be moved must be neither active nor on top, so that the checks at the end
        // can tell whether moving it took the focus or raised it.
        QVERIFY(m_desktop->requestActivation(other.id()));
        QTRY_VERIFY(m_desktop->isActiveWindow(other.id()));
        const QRect before = *m_probe.frameRect(window.id());

        QVERIFY(m_desktop->moveWindowFrame(window.id(), point));
        // qWaitFor rather than QTRY_COMPARE: a timeout must not fail the test before the skip
        // below has been considered.
        const bool moved = QTest::qWaitFor([&] { return m_probe.frameRect(window.id())->topLeft() == point.toPoint(); }, 5000);
        const QRect screen(0, 0, 1280, 1024);
        // Skips only if the wanted rectangle leaves the screen and the window manager has kept the
        // frame wholly inside it. At (517, 333) the window fits, so a failed move there is a real
        // failure.
        if (!moved && !screen.contains(QRect(point.toPoint(), before.size()))
            && screen.contains(*m_probe.frameRect(window.id())))
            QSKIP("the window manager keeps windows on the screen (metacity does)");
        QCOMPARE(m_probe.frameRect(window.id())->topLeft(), point.toPoint());
        // Moving must not resize: taking the frame's size for that of the client area, for
        // instance, would make the window grow.
        QCOMPARE(m_probe.frameRect(window.id())->size(), before.size());
        QCOMPARE(m_desktop->windowRect(window.id())->topLeft(), point);
        QVERIFY(m_desktop->isActiveWindow(other.id()));
        QVERIFY(m_probe.stackingIndex(other.id()) > m_probe.stackingIndex(window.id()));
    }

    // A window destroyed between two calls: every call fails cleanly and quietly.
    void vanishedWindow()
    {
        TestWindow window({"--utf8", "gone soon", "--geometry", "200x100+10+10"});
        QVERIFY(window.id());
        QVERIFY(m_desktop->windowExists(window.id()));
        QVERIFY(m_desktop->windowRect(window.id()).has_value());
        window.kill();
        // The server drops the window some time after the kill, so the calls below wait until it
        // is really gone.
        QTRY_VERIFY(!m_desktop->windowExists(window.id()));

        StderrCapture errors;
        QCOMPARE(m_desktop->windowRect(window.id()), std::nullopt);
        QCOMPARE(m_desktop->windowTitle(window.id()), std::nullopt);
        QVERIFY(!m_desktop->moveWindowFrame(window.id(), QPointF(10, 10)));
        QVERIFY(!m_desktop->requestActivation(window.id()));
        QVERIFY(!m_desktop->isActiveWindow(window.id()));
        QVERIFY(!m_desktop->typeKeysInto(window.id(), KeyString::Enter));
        // The foreground query does not depend on the dead window and must still get an answer.
        QVERIFY(m_desktop->foregroundWindow().has_value());
        QCOMPARE(errors.take(), QByteArray());
    }

    // An X error leaves a trace in the inkvane.x11 category once it is turned on,
    // and none before.
    void xErrorsAreTracedWhenTurnedOn()
    {
        // Beyond every client's id range: the server answers BadWindow.
        const WindowId never = 0x1ffffff0;
        // Static because a message handler is a plain function pointer, so the lambda cannot
        // capture a local. It outlives the call, hence the clear().
        static QStringList traced;
        traced.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &context, const QString &message) {
                if (context.category && QByteArrayView(context.category) == "inkvane.x11")
                    traced << message;
            });
        // Empty rules bring back the default filtering, so the first call shows what happens with
        // the category not turned on.
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!m_desktop->windowExists(never));
        // A copy, as the second call appends to the same list.
        const QStringList quiet = traced;
        QLoggingCategory::setFilterRules(QStringLiteral("inkvane.x11=true"));
        QVERIFY(!m_desktop->windowExists(never));
        QLoggingCategory::setFilterRules(QString());
        // The old handler goes back before the comparisons, since a failing one returns from the
        // function and would leave this one installed.
        qInstallMessageHandler(previous);

        QCOMPARE(quiet, QStringList());
        // With quiet empty, the single entry belongs to the second call. This check also guards
        // front() below, which needs a list that is not empty.
        QCOMPARE(traced.size(), 1);
        QVERIFY2(traced.front().contains(QLatin1String("GetWindowAttributes")), qPrintable(traced.front()));
    }

private:
    // Null until initTestCase() opens it; if that fails, Qt Test does not run the test functions,
    // so they use it without checking.
    std::unique_ptr<X11Desktop> m_desktop;
    XProbe m_probe;
};

QTEST_MAIN(TestX11Windows)
#include "tst_x11_windows.moc"
