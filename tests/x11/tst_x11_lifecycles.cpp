// Windows as they really come and go: reused ids, hidden targets, hostile titles
// and geometry, a restless active window, and window managers that come and go.
#include "X11TestKit.h"
#include "platform/X11Desktop.h"
#include "target/TargetLock.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <memory>

using namespace inkvane;
using namespace inkvane::test;

namespace {

const QString Chat = QStringLiteral("与 好友 聊天中");

void xdotool(const QStringList &arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

QString number(WindowId id)
{
    return QString::number(numberOf(id));
}

} // namespace

class TestX11Lifecycles : public X11TestCase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(openDesktop());
    }

    // The locked conversation closes and another program's new window gets its
    // id: that window is not the target (no dock, no keys), and after the reset
    // it is judged by its own title and followed where it goes.
    void reusedIdIsANewWindow()
    {
        TargetLock lock(*m_desktop);
        auto chat = std::make_unique<TestWindow>(QStringList{"--utf8", Chat, "--geometry", "400x300+300+100"});
        QVERIFY(chat->id());
        QVERIFY(m_desktop->requestActivation(chat->id()));
        QTRY_VERIFY((lock.detect(), lock.isLocked()));
        QCOMPARE(numberOf(lock.window()), chat->id());
        QVERIFY(lock.dockPoint());
        const WindowId reused = chat->id();
        chat.reset();

        const QString log = m_dir.filePath(QStringLiteral("stranger.log"));
        TestWindow stranger({"--utf8", "Notes", "--keylog", log, "--geometry", "300x145+645+455"});
        QVERIFY(stranger.id());
        if (stranger.id() != reused)
            QSKIP("the server gave the new window another id");
        QVERIFY(m_desktop->requestActivation(stranger.id()));
        QTRY_VERIFY(m_desktop->isActiveWindow(stranger.id()));
        QVERIFY(lock.isLocked());
        QCOMPARE(lock.dockPoint(), std::nullopt);
        QVERIFY(!m_desktop->windowExists(lock.window()));
        QVERIFY(!m_desktop->typeKeysInto(lock.window(), KeyString::Enter));

        // After the reset the new window is sampled afresh: "Notes" does not lock.
        lock.reset();
        lock.detect();
        QCOMPARE(numberOf(lock.window()), reused);
        QVERIFY(!lock.isLocked());
        QVERIFY(m_desktop->windowExists(lock.window()));
        // Once it is titled as a conversation it locks, and the dock follows it.
        m_probe.setRawProperty(stranger.id(), m_probe.atom("_NET_WM_NAME"), m_probe.atom("UTF8_STRING"), 8, Chat.toUtf8());
        QTRY_VERIFY((lock.detect(), lock.isLocked()));
        const auto frame = m_probe.frameRect(stranger.id());
        QVERIFY(frame);
        QCOMPARE(lock.dockPoint(), std::optional<QPointF>(QPointF(frame->left(), frame->bottom() + 1)));
        xdotool({"windowmove", number(stranger.id()), "120", "200"});
        // The dock point and the frame read together, once the window manager has moved it:
        // two readings apart could catch it between its moves.
        QVERIFY(QTest::qWaitFor([&] {
            const auto moved = m_probe.frameRect(stranger.id());
            const auto dock = lock.dockPoint();
            return moved && dock && moved->topLeft() != frame->topLeft() && dock->x() == qreal(moved->left())
                   && dock->y() == qreal(moved->bottom() + 1);
        }, 5000));
        QVERIFY(m_desktop->typeKeysInto(lock.window(), KeyString::Enter));
        QTRY_COMPARE(readLines(log), QStringList{"Return"});
    }

    // A minimised or unmapped target has no dock point; it has one again when shown.
    void hiddenTargetHasNoDockPoint()
    {
        TargetLock lock(*m_desktop);
        TestWindow chat({"--utf8", Chat, "--geometry", "400x300+300+100"});
        QVERIFY(chat.id());
        QVERIFY(m_desktop->requestActivation(chat.id()));
        QTRY_VERIFY((lock.detect(), lock.isLocked()));
        QVERIFY(lock.dockPoint());
        const std::optional<QPointF> shown = lock.dockPoint();

        xdotool({"windowminimize", number(chat.id())});
        QTRY_COMPARE(lock.dockPoint(), std::nullopt);
        QVERIFY(m_desktop->requestActivation(lock.window()));
        QTRY_COMPARE(lock.dockPoint(), shown);

        xdotool({"windowunmap", number(chat.id())});
        QTRY_COMPARE(lock.dockPoint(), std::nullopt);
        xdotool({"windowmap", number(chat.id())});
        QTRY_VERIFY(lock.dockPoint().has_value());
        QVERIFY(lock.isLocked());
    }

    // Titles written by a hostile or careless client, raw: none crashes, none
    // confuses. A match within the first 255 bytes locks; one after does not.
    void hostileTitles_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("locks");

        const QByteArray chat = Chat.toUtf8();
        const QByteArray mega(1 << 20, 'x');
        QTest::newRow("invalid UTF-8 around the match")
            << QByteArray("_NET_WM_NAME") << QByteArray("UTF8_STRING") << 8 << "\xff\xfe" + chat + "\xc3" << true;
        QTest::newRow("NUL before the match")
            << QByteArray("_NET_WM_NAME") << QByteArray("UTF8_STRING") << 8 << QByteArray("ab\0", 3) + chat << false;
        QTest::newRow("NUL after the match")
            << QByteArray("_NET_WM_NAME") << QByteArray("UTF8_STRING") << 8 << chat + QByteArray("\0zz", 3) << true;
        QTest::newRow("a megabyte, the match first")
            << QByteArray("_NET_WM_NAME") << QByteArray("UTF8_STRING") << 8 << chat + mega << true;
        QTest::newRow("a megabyte, the match last")
            << QByteArray("_NET_WM_NAME") << QByteArray("UTF8_STRING") << 8 << mega + chat << false;
        QTest::newRow("match after byte 255")
            << QByteArray("_NET_WM_NAME") << QByteArray("UTF8_STRING") << 8 << QByteArray(255, ' ') + chat << false;
        QTest::newRow("match ending on byte 255")
            << QByteArray("_NET_WM_NAME") << QByteArray("UTF8_STRING") << 8 << QByteArray(255 - chat.size(), ' ') + chat
            << true;
        QTest::newRow("match cut by byte 255 inside a character")
            << QByteArray("_NET_WM_NAME") << QByteArray("UTF8_STRING") << 8
            << QByteArray(256 - chat.size(), ' ') + chat << false;
        QTest::newRow("_NET_WM_NAME of format 16")
            << QByteArray("_NET_WM_NAME") << QByteArray("UTF8_STRING") << 16 << chat + QByteArray(chat.size() % 2, ' ')
            << false;
        QTest::newRow("_NET_WM_NAME of format 32")
            << QByteArray("_NET_WM_NAME") << QByteArray("UTF8_STRING") << 32
            << chat + QByteArray((4 - chat.size() % 4) % 4, ' ') << false;
        QTest::newRow("_NET_WM_NAME typed CARDINAL")
            << QByteArray("_NET_WM_NAME") << QByteArray("CARDINAL") << 8 << chat << false;
        QTest::newRow("WM_NAME typed ATOM") << QByteArray("WM_NAME") << QByteArray("ATOM") << 8 << chat << false;
        QTest::newRow("COMPOUND_TEXT malformed")
            << QByteArray("WM_NAME") << QByteArray("COMPOUND_TEXT") << 8 << QByteArray("\x1b\x24\x29\x41\xff\x1b") << false;
        QTest::newRow("COMPOUND_TEXT cut in an escape")
            << QByteArray("WM_NAME") << QByteArray("COMPOUND_TEXT") << 8 << QByteArray("\xe4\xb8\x1b\x25") << false;
        QTest::newRow("COMPOUND_TEXT of a megabyte")
            << QByteArray("WM_NAME") << QByteArray("COMPOUND_TEXT") << 8 << mega << false;
        QTest::newRow("empty") << QByteArray("_NET_WM_NAME") << QByteArray("UTF8_STRING") << 8 << QByteArray() << false;
    }

    void hostileTitles()
    {
        QFETCH(QByteArray, property);
        QFETCH(QByteArray, type);
        QFETCH(int, format);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, locks);

        TestWindow window({"--no-title", "--geometry", "300x200+100+100"});
        QVERIFY(window.id());
        QVERIFY(m_desktop->requestActivation(window.id()));
        QTRY_VERIFY(m_desktop->isActiveWindow(window.id()));
        TargetLock lock(*m_desktop);
        lock.detect();
        QVERIFY(!lock.isLocked());

        m_probe.setRawProperty(window.id(), m_probe.atom(property.constData()), m_probe.atom(type.constData()), format,
                               bytes);
        lock.detect();
        const auto title = m_desktop->windowTitle(lock.window());
        QVERIFY(title);
        QVERIFY(title->toUtf8().size() <= 255);
        QCOMPARE(lock.isLocked(), locks);
        QCOMPARE(numberOf(lock.window()), window.id());
    }

    // A title deleted and set again between two ticks is read again each time.
    void titleDeletedAndSetAgain()
    {
        TestWindow window({"--utf8", "Notes", "--geometry", "300x200+100+100"});
        QVERIFY(window.id());
        QVERIFY(m_desktop->requestActivation(window.id()));
        QTRY_VERIFY(m_desktop->isActiveWindow(window.id()));
        TargetLock lock(*m_desktop);
        lock.detect();
        QVERIFY(!lock.isLocked());
        const xcb_atom_t net = m_probe.atom("_NET_WM_NAME"), wm = m_probe.atom("WM_NAME");
        m_probe.deleteProperty(window.id(), net);
        m_probe.deleteProperty(window.id(), wm);
        m_probe.setRawProperty(window.id(), net, m_probe.atom("UTF8_STRING"), 8, Chat.toUtf8());
        lock.detect();
        QVERIFY(lock.isLocked());
        m_probe.deleteProperty(window.id(), net);
        QCOMPARE(m_desktop->windowTitle(lock.window()), std::optional<QString>(QString()));
    }

    // _NET_ACTIVE_WINDOW naming the root, no window, a window that is gone and
    // many windows in a row, as some window managers and busy desktops do:
    // detection locks on the conversation that comes after them all.
    void detectionNeverStops()
    {
        TestWindow chat({"--utf8", Chat});
        auto gone = std::make_unique<TestWindow>(QStringList{"--utf8", Chat});
        QVERIFY(chat.id() && gone->id());
        const auto goneId = static_cast<std::uint32_t>(gone->id());
        gone.reset();
        std::vector<std::unique_ptr<TestWindow>> others;
        for (int i = 0; i < 12; ++i) {
            others.push_back(std::make_unique<TestWindow>(QStringList{"--utf8", QStringLiteral("other %1").arg(i)}));
            QVERIFY(others.back()->id());
        }
        // The window manager settles on a window of its choosing first; from then
        // on only the writes below name the active window.
        QVERIFY(m_desktop->requestActivation(others.back()->id()));
        QTRY_VERIFY(m_desktop->isActiveWindow(others.back()->id()));

        TargetLock lock(*m_desktop);
        const auto activate = [&](std::uint32_t window) {
            m_probe.setRootProperty("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {window});
            lock.detect();
        };
        activate(static_cast<std::uint32_t>(m_probe.rootWindow()));
        QVERIFY(!lock.isLocked());
        activate(0);
        activate(goneId);
        QVERIFY(!lock.isLocked());
        for (const auto &other : others)
            activate(static_cast<std::uint32_t>(other->id()));
        activate(static_cast<std::uint32_t>(m_probe.rootWindow()));
        QVERIFY(!lock.isLocked());
        activate(static_cast<std::uint32_t>(chat.id()));
        QVERIFY(lock.isLocked());
        QCOMPARE(numberOf(lock.window()), chat.id());
    }

    // Frame extents and positions that no frame has: the rectangle stays within
    // what X can express, and no arithmetic overflows (the sanitizer would stop here).
    void absurdFrameExtents_data()
    {
        QTest::addColumn<QList<std::uint32_t>>("extents");
        QTest::newRow("2147483647") << QList<std::uint32_t>{2147483647u, 2147483647u, 2147483647u, 2147483647u};
        QTest::newRow("2147483648") << QList<std::uint32_t>{2147483648u, 2147483648u, 2147483648u, 2147483648u};
        QTest::newRow("4294967295") << QList<std::uint32_t>{4294967295u, 0, 4294967295u, 0};
        QTest::newRow("one side only") << QList<std::uint32_t>{0, 4294967295u, 0, 4294967295u};
    }

    void absurdFrameExtents()
    {
        QFETCH(QList<std::uint32_t>, extents);
        TargetLock lock(*m_desktop);
        TestWindow chat({"--utf8", Chat, "--geometry", "400x300+300+100"});
        TestWindow own({"--utf8", "own", "--geometry", "200x100+10+10"});
        QVERIFY(chat.id() && own.id());
        QVERIFY(m_desktop->requestActivation(chat.id()));
        QTRY_VERIFY((lock.detect(), lock.isLocked()));
        m_probe.setProperty(chat.id(), "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, extents);
        m_probe.setProperty(own.id(), "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, extents);

        for (const WindowId window : {lock.window(), own.id()}) {
            const auto rect = m_desktop->windowRect(window);
            QVERIFY(rect);
            QVERIFY(rect->left() >= -32768 && rect->top() >= -32768);
            QVERIFY(rect->width() >= 0 && rect->width() <= 65535 && rect->height() >= 0 && rect->height() <= 65535);
        }
        lock.dock(own.id());
        const auto point = lock.dockPoint();
        QVERIFY(point);
        QVERIFY(point->y() <= 32767 + 65535);
    }

    // The window manager is killed by its process id and started again, then
    // replaced, while the target is locked: detection, docking and keys go on
    // without a restart.
    void windowManagerKilledAndStartedAgain()
    {
        const qint64 wmPid = qEnvironmentVariableIntValue("INKVANE_WM_PID");
        const QStringList command = qEnvironmentVariable("INKVANE_WM_COMMAND").split(' ', Qt::SkipEmptyParts);
        if (wmPid <= 0 || command.isEmpty())
            QSKIP("the harness started no window manager");
        const QString log = m_dir.filePath(QStringLiteral("wm.log"));
        TestWindow chat({"--utf8", Chat, "--keylog", log, "--geometry", "400x300+300+100"});
        TestWindow own({"--utf8", "own", "--geometry", "200x100+10+10"});
        QVERIFY(chat.id() && own.id());
        TargetLock lock(*m_desktop);
        QVERIFY(m_desktop->requestActivation(chat.id()));
        QTRY_VERIFY((lock.detect(), lock.isLocked()));
        const auto docked = [&] {
            lock.dock(own.id());
            const auto target = m_probe.frameRect(chat.id());
            const auto ours = m_probe.frameRect(own.id());
            return target && ours && ours->topLeft() == QPoint(target->left(), target->bottom() + 1);
        };
        QTRY_VERIFY(docked());

        // Killed: it leaves _NET_SUPPORTED behind, and the focus counts again.
        QCOMPARE(::kill(static_cast<pid_t>(wmPid), SIGKILL), 0);
        QTRY_VERIFY(!m_probe.framed(chat.id()) && !m_probe.framed(own.id()));
        QTRY_VERIFY((m_desktop->requestActivation(chat.id()), m_desktop->isActiveWindow(chat.id())));
        QCOMPARE(numberOf(m_desktop->foregroundWindow()), std::optional<WindowId>(chat.id()));
        QVERIFY(m_desktop->typeKeysInto(lock.window(), KeyString::Enter));
        QTRY_COMPARE(readLines(log), QStringList{"Return"});
        QTRY_VERIFY(docked());

        // Started again: its frames and its active window are followed.
        QProcess wm;
        wm.setProcessChannelMode(QProcess::ForwardedChannels);
        const auto stop = qScopeGuard([&wm] {
            wm.terminate();
            if (!wm.waitForFinished(5000))
                wm.kill();
            wm.waitForFinished(5000);
        });
        wm.start(command.front(), command.mid(1));
        QVERIFY(wm.waitForStarted());
        // Ready once it has framed the windows it found.
        QTRY_VERIFY_WITH_TIMEOUT(m_probe.framed(chat.id()) && m_probe.framed(own.id()), 10000);
        QTRY_VERIFY_WITH_TIMEOUT((m_desktop->requestActivation(chat.id()), m_desktop->isActiveWindow(chat.id())), 10000);
        QTRY_VERIFY(docked());
        // Nothing is typed while the target is not active, so the keys go once.
        QVERIFY(QTest::qWaitFor([&] {
            return m_desktop->requestActivation(chat.id()) && m_desktop->typeKeysInto(lock.window(), KeyString::CtrlEnter);
        }));
        QTRY_COMPARE(readLines(log), (QStringList{"Return", "ctrl+Return"}));
        // A window manager just started may still move the focus once itself.
        QTRY_VERIFY((m_desktop->requestActivation(chat.id()), lock.reset(), lock.detect(), lock.isLocked()));
        QCOMPARE(numberOf(lock.window()), chat.id());

        // Replaced by another of its kind: the first one leaves, the second frames anew.
        QProcess replacement;
        replacement.setProcessChannelMode(QProcess::ForwardedChannels);
        const auto stopReplacement = qScopeGuard([&replacement] {
            replacement.terminate();
            if (!replacement.waitForFinished(5000))
                replacement.kill();
            replacement.waitForFinished(5000);
        });
        replacement.start(command.front(), command.mid(1) << QStringLiteral("--replace"));
        QVERIFY(replacement.waitForStarted());
        QVERIFY(wm.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_probe.framed(chat.id()) && m_probe.framed(own.id()), 10000);
        QTRY_VERIFY(docked());
        QVERIFY(QTest::qWaitFor([&] {
            return m_desktop->requestActivation(chat.id()) && m_desktop->typeKeysInto(lock.window(), KeyString::Enter);
        }));
        QTRY_COMPARE(readLines(log), (QStringList{"Return", "ctrl+Return", "Return"}));
    }

private:
    XProbe m_probe;
};

QTEST_MAIN(TestX11Lifecycles)
#include "tst_x11_lifecycles.moc"
