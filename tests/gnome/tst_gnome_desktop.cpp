// The GNOME backend on a headless GNOME Shell with Inkvane's extension, against
// real conversation windows (native Qt 6 and GTK 4), and what the extension
// refuses to other programs of the session.
#include "GnomeTestKit.h"
#include "support/SettledClose.h"
#include "WaylandTestKit.h"
#include "platform/wayland/gnome/GnomeDesktop.h"
#include "platform/wayland/gnome/ShellExtension.h"

#include <QBuffer>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

using namespace inkvane;
using namespace inkvane::test;
using Client = GnomeChat::Client;

namespace {

const QString chatTitle = QStringLiteral("与 好友 聊天中");

// A call on the extension from another process of the session (gdbus), as any program could make.
QString strangerCalls(const QString &method, const QStringList &arguments)
{
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                QStringList{"call", "--session", "--dest", "org.gnome.Shell", "--object-path",
                            "/org/example/inkvane/Shell", "--method", "org.example.inkvane.Shell." + method}
                    + arguments);
    if (!waitUntil([&] { return gdbus.state() == QProcess::NotRunning; }, 20000))
        return {};
    return QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed();
}

// A call on the extension from this process, past the backend.
QDBusMessage calls(const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"),
                                                          QStringLiteral("/org/example/inkvane/Shell"),
                                                          QStringLiteral("org.example.inkvane.Shell"), method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
}

QVariant id(quint64 window)
{
    return QVariant::fromValue(qulonglong(window));
}

} // namespace

// Where our own window last had the pointer, and was last pressed, in its own coordinates.
struct PointerLog : QObject {
    explicit PointerLog(QWindow *window) : m_window(window) { window->installEventFilter(this); }
    ~PointerLog() override { m_window->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress) {
            const QPointF at = static_cast<QMouseEvent *>(event)->position();
            motion = at;
            if (event->type() == QEvent::MouseButtonPress)
                press = at;
        }
        return false;
    }
    QWindow *m_window;
    QPointF motion;
    std::optional<QPointF> press;
};

class TestGnomeDesktop : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<wayland::gnome::GnomeDesktop> m_desktop;
    QTemporaryDir m_dir;
    int m_windows = 0;
    SettledWidget<> m_own;

    std::unique_ptr<GnomeChat> chat(Client client, const QString &title = chatTitle, const QStringList &more = {})
    {
        ++m_windows;
        return std::make_unique<GnomeChat>(client, title, keyLog(m_windows), pasted(m_windows), more);
    }
    QString keyLog(int n) const { return m_dir.filePath(QStringLiteral("keys-%1").arg(n)); }
    QString pasted(int n) const { return m_dir.filePath(QStringLiteral("pasted-%1.png").arg(n)); }

    // The backend's id of the chat window, once the user has put it in front.
    WindowId focus(const GnomeChat &window, const QString &title = chatTitle)
    {
        Shell::activate(window.id());
        WindowId id = 0;
        waitUntil([&] {
            const auto front = m_desktop->foregroundWindow();
            id = front && m_desktop->windowTitle(*front) == title ? *front : 0;
            return id != 0;
        });
        return id;
    }

    // Our own window in front after a click into it, as at a click on the send
    // button: the program has an input serial then, which setting the clipboard needs.
    bool focusOwn()
    {
        const quint64 own = Shell::windowOf(QCoreApplication::applicationPid(), m_own->windowTitle());
        // Where no conversation window lies: the Shell may put them over the middle of the screen.
        const QPoint spot(40, 640);
        const auto failed = [&](const char *step) {
            qWarning("focusOwn: %s (our window %llu; the Shell: %s)", step, own,
                     qPrintable(Shell::eval(QStringLiteral(
                         "JSON.stringify({ frame: global.get_window_actors().map(a => a.get_meta_window())"
                         ".filter(w => w.get_id() === %1).map(w => w.get_frame_rect()).map(r => [r.x, r.y, r.width, r.height]),"
                         " focus: global.display.focus_window?.get_id(), keyFocus: String(global.stage.get_key_focus()),"
                         " overview: Main.overview.visible, modal: Main.modalCount, actionMode: Main.actionMode })")
                                                .arg(own))
                                    .value_or(QStringLiteral("?"))));
            return false;
        };
        if (Shell::frame(own).value_or(QRect()).topLeft() != spot
            && (!Shell::moveFrame(own, spot)
                || !waitUntil([&] { return Shell::frame(own).value_or(QRect()).topLeft() == spot; })))
            return failed("not moved");
        // Rarely (about one run in forty on a loaded machine) the Shell has the focus
        // on our window but Qt is never told; the user would click again, and so does
        // the test, after saying what the Shell showed. When a click did not help,
        // the overview shown and hidden again (Super twice) hands the focus over afresh.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt == 2
                && (!Shell::showOverview() || !waitUntil([] { return Shell::overviewVisible(); })
                    || Shell::eval(QStringLiteral("Main.overview.hide(); true")) != QStringLiteral("true")
                    || !waitUntil([] { return !Shell::overviewVisible(); })))
                return failed("the overview did not come and go");
            // In front first: a conversation window just opened may lie over it.
            if (!Shell::activate(own) || !waitUntil([&] { return Shell::focusedWindow() == own; }))
                return failed("not activated");
            const auto frame = Shell::frame(own);
            if (!frame || !Shell::click(frame->center(), own))
                return failed("not clicked");
            if (waitUntil([&] { return m_own->windowHandle()->isActive() && Shell::focusedWindow() == own; }, 5000))
                return true;
            failed(m_own->windowHandle()->isActive() ? "not focused" : "not active for Qt");
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (qEnvironmentVariableIsEmpty("INKVANE_GNOMESESSION"))
            QSKIP("not under GNOME Shell (run through tests/harness/gnomesession.sh)");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
        m_own = makeSettled<QWidget>();
        m_own->setWindowTitle(QStringLiteral("Inkvane test pad"));
        m_own->resize(300, 200);
        m_own->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_own.get()));
        m_desktop = wayland::gnome::GnomeDesktop::open();
        QVERIFY(m_desktop);
    }

    void cleanupTestCase()
    {
        // The clipboard lets go of our picture.
        QGuiApplication::clipboard()->clear();
        m_desktop.reset();
        m_own.reset();
    }

    // Title, class and outer frame of the window in front, as the Shell has them;
    // a minimised window has no place; a closed one is gone for good, and the
    // same title shown again is another window.
    void windowsAsTheShellShowsThem_data() { addClientRows(false); }
    void windowsAsTheShellShowsThem()
    {
        QFETCH(Client, client);
        auto window = chat(client);
        QVERIFY(window->id());
        const WindowId id = focus(*window);
        QCOMPARE(id, window->id());
        QVERIFY(m_desktop->windowExists(id));
        QVERIFY(!m_desktop->windowClassNames(id).value_or(QStringList()).isEmpty());

        QVERIFY(Shell::moveFrame(window->id(), {200, 150}));
        std::optional<QRectF> rect;
        QVERIFY(waitUntil([&] {
            rect = m_desktop->windowRect(id);
            return rect && rect->topLeft() == QPointF(200, 150);
        }));
        QCOMPARE(rect->toRect(), Shell::frame(window->id()).value_or(QRect()));

        QVERIFY(Shell::eval(QStringLiteral("global.get_window_actors().map(a => a.get_meta_window())"
                                           ".find(w => String(w.get_id()) === '%1').minimize(); true")
                                .arg(id)));
        QVERIFY(waitUntil([&] { return !m_desktop->windowRect(id); }));
        QVERIFY(m_desktop->windowExists(id));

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

    // Asked before Qt starts, as the session is chosen.
    void theExtensionAnswersOnTheBus()
    {
        std::string notice;
        QVERIFY(wayland::gnome::ShellExtension::answers(notice));
        QCOMPARE(notice, std::string());
    }

    // The one virtual monitor, and its work area below the Shell's top bar.
    void theMonitorAndItsWorkArea()
    {
        const std::vector<MonitorArea> areas = m_desktop->monitorAreas();
        QCOMPARE(areas.size(), std::size_t(1));
        QCOMPARE(areas[0].monitor, QRectF(0, 0, 1600, 1000));
        QVERIFY(areas[0].workArea.top() > 0);
        QCOMPARE(areas[0].workArea.bottom(), areas[0].monitor.bottom());
        QVERIFY(areas[0].monitor.contains(areas[0].workArea));
    }

    // Our own window is named by its winId, and only it can be moved; no other
    // program of the session can move it.
    void onlyOurOwnWindowMoves()
    {
        auto window = chat(Client::Gtk4);
        QVERIFY(window->id());
        QVERIFY(focusOwn());
        const WindowId own = WindowId(m_own->winId());
        QCOMPARE(m_desktop->foregroundWindow(), std::optional<WindowId>(own));
        const quint64 ownShellId = Shell::windowOf(QCoreApplication::applicationPid(), m_own->windowTitle());

        QVERIFY(m_desktop->moveWindowFrame(own, {321, 234}));
        QVERIFY(waitUntil([&] { return Shell::frame(ownShellId).value_or(QRect()).topLeft() == QPoint(321, 234); }));
        QCOMPARE(m_desktop->windowRect(own).value_or(QRectF()).topLeft(), QPointF(321, 234));

        // Another program's window stays where it is, asked through the backend or directly.
        const QRect before = Shell::frame(window->id()).value_or(QRect());
        QVERIFY(!m_desktop->moveWindowFrame(window->id(), {10, 10}));
        const QDBusMessage direct = calls(QStringLiteral("MoveOwnWindow"), {id(window->id()), 10, 10});
        QCOMPARE(direct.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(direct.arguments().value(0).toBool(), false);
        // Another program cannot move ours.
        QCOMPARE(strangerCalls(QStringLiteral("MoveOwnWindow"), {QString::number(ownShellId), "40", "40"}),
                 QStringLiteral("(false,)"));
        // Whatever the Shell does next, it does after these calls: a round trip through it.
        QVERIFY(Shell::eval(QStringLiteral("true")));
        QCOMPARE(Shell::frame(window->id()).value_or(QRect()), before);
        QCOMPARE(Shell::frame(ownShellId).value_or(QRect()).topLeft(), QPoint(321, 234));
    }

    // Our own window moved under the resting pointer (as docking moves it) learns
    // where the pointer now lies in it, so a click without a motion lands on
    // what is shown under the pointer, not on what lay there before the move.
    void aClickAfterAMoveUnderTheRestingPointer()
    {
        PointerLog log(m_own->windowHandle());
        QVERIFY(focusOwn());
        QVERIFY(waitUntil([&] { return log.press.has_value(); }));
        const QPointF before = *log.press;
        const quint64 ownShellId = Shell::windowOf(QCoreApplication::applicationPid(), m_own->windowTitle());
        const QRect frame = Shell::frame(ownShellId).value_or(QRect());
        const QPoint resting = frame.center();
        const QPoint shift(60, 40);
        QVERIFY(m_desktop->moveWindowFrame(WindowId(m_own->winId()), frame.topLeft() + shift));
        QVERIFY(waitUntil([&] { return Shell::showsUnder(resting, ownShellId); }));
        QVERIFY2(waitUntil([&] { return log.motion == before - QPointF(shift); }),
                 qPrintable(QStringLiteral("the window has the pointer at %1,%2").arg(log.motion.x()).arg(log.motion.y())));
        log.press.reset();
        QVERIFY(Shell::clickHere(resting));
        QVERIFY(waitUntil([&] { return log.press.has_value(); }));
        QCOMPARE(*log.press, before - QPointF(shift));
    }

    // Our own window, docked over the target where there is no room beneath it,
    // is raised above it while the target keeps the focus; no other window is.
    void ourWindowRaisedAboveTheTarget()
    {
        auto target = chat(Client::Qt);
        QVERIFY(target->id());
        QVERIFY(focusOwn());
        const WindowId own = WindowId(m_own->winId());
        const quint64 ownShellId = Shell::windowOf(QCoreApplication::applicationPid(), m_own->windowTitle());
        const WindowId id = focus(*target);
        QVERIFY(id);
        const QPoint over = Shell::frame(target->id()).value_or(QRect()).topLeft() + QPoint(30, 30);
        QVERIFY(m_desktop->moveWindowFrame(own, over));
        QVERIFY(waitUntil([&] { return Shell::frame(ownShellId).value_or(QRect()).topLeft() == over; }));
        QVERIFY(Shell::stackedAbove(target->id(), ownShellId));

        QVERIFY(m_desktop->stackAbove(own, id));
        QVERIFY(waitUntil([&] { return Shell::stackedAbove(ownShellId, target->id()); }));
        QCOMPARE(Shell::focusedWindow(), target->id());
        QVERIFY(m_desktop->isActiveWindow(id));
        // Another program's window stays where it is in the stack, asked by us or by another program.
        QVERIFY(!m_desktop->stackAbove(id, own));
        QCOMPARE(strangerCalls(QStringLiteral("RaiseOwnWindow"), {QString::number(ownShellId)}), QStringLiteral("(false,)"));
        QVERIFY(Shell::eval(QStringLiteral("true")));
        QVERIFY(Shell::stackedAbove(ownShellId, target->id()));
    }

    // Activation on request, from the overview too; keys go only into the active
    // target, and only for the caller that follows it.
    void keysOnlyIntoTheFollowedActiveTarget_data() { addClientRows(false); }
    void keysOnlyIntoTheFollowedActiveTarget()
    {
        QFETCH(Client, client);
        auto target = chat(client);
        const int targetLog = m_windows;
        auto other = chat(Client::Qt, QStringLiteral("别的窗口"));
        const int otherLog = m_windows;
        QVERIFY(target->id() && other->id());
        const WindowId targetId = focus(*target);
        const WindowId otherId = focus(*other, QStringLiteral("别的窗口"));
        QVERIFY(targetId && otherId);
        QVERIFY(!m_desktop->isActiveWindow(targetId));
        // Each program's windows are its own: another program's window is not among them.
        QCOMPARE(m_desktop->programWindows(targetId), std::vector<WindowId>{targetId});
        QCOMPARE(m_desktop->programWindows(otherId), std::vector<WindowId>{otherId});

        // Not in front: nothing typed.
        QVERIFY(!m_desktop->typeKeysInto(targetId, KeyString::Enter));
        QVERIFY(m_desktop->requestActivation(targetId));
        QVERIFY(waitUntil([&] { return m_desktop->isActiveWindow(targetId); }, 5000));
        QVERIFY(m_desktop->typeKeysInto(targetId, KeyString::Enter));
        QVERIFY(m_desktop->typeKeysInto(targetId, KeyString::CtrlEnter));
        QVERIFY(waitUntil([&] { return keyEvents(keyLog(targetLog)).size() >= 2; }));
        QCOMPARE(keyEvents(keyLog(targetLog)), QStringList({"Return", "ctrl+Return"}));

        // Another program cannot type into it nor activate anything, though the target is in front.
        QCOMPARE(strangerCalls(QStringLiteral("TypeKeys"), {QString::number(targetId), "enter"}),
                 QStringLiteral("(false,)"));
        QCOMPARE(strangerCalls(QStringLiteral("Activate"), {QString::number(otherId)}), QStringLiteral("(false,)"));
        // Nor can this program type a window it does not follow, or keys the extension does not know.
        QCOMPARE(calls(QStringLiteral("TypeKeys"), {id(otherId), QStringLiteral("enter")}).arguments().value(0).toBool(),
                 false);
        QCOMPARE(calls(QStringLiteral("TypeKeys"), {id(targetId), QStringLiteral("alt+f4")}).arguments().value(0).toBool(),
                 false);

        // From the overview: the window comes to the front all the same.
        QVERIFY(Shell::activate(other->id()));
        QVERIFY(waitUntil([&] { return m_desktop->isActiveWindow(otherId); }));
        QVERIFY(Shell::showOverview());
        QVERIFY(waitUntil([&] { return Shell::overviewVisible(); }));
        QVERIFY(m_desktop->requestActivation(targetId));
        QVERIFY(waitUntil([&] { return m_desktop->isActiveWindow(targetId) && !Shell::overviewVisible(); }, 5000));
        other->close();
        QVERIFY(!m_desktop->typeKeysInto(otherId, KeyString::Enter));
        QVERIFY(!m_desktop->requestActivation(otherId));
        QVERIFY(m_desktop->typeKeysInto(targetId, KeyString::Enter));
        QVERIFY(waitUntil([&] { return keyEvents(keyLog(targetLog)).size() >= 3; }));
        QCOMPARE(keyEvents(keyLog(targetLog)), QStringList({"Return", "ctrl+Return", "Return"}));
        QCOMPARE(keyEvents(keyLog(otherLog)), QStringList());
    }

    // The picture set while our window has the focus is pasted whole by the
    // target, and counts as read only after the paste keys: the Shell's own
    // copy of each new selection does not count.
    void thePictureReadAfterThePaste_data() { addClientRows(false); }
    void thePictureReadAfterThePaste()
    {
        QFETCH(Client, client);
        auto target = chat(client);
        const int log = m_windows;
        QVERIFY(target->id());
        const WindowId id = focus(*target);
        QVERIFY(id);

        QVERIFY(focusOwn());
        const QImage image = testPicture();
        QVERIFY(m_desktop->requestActivation(id));
        QVERIFY(m_desktop->offerPicture(image));
        m_desktop->providePicturePng(pngOf(image));
        bool changed = false;
        m_desktop->setClipboardWatcher([&] { changed = true; });
        QVERIFY(waitUntil([&] { return m_desktop->isActiveWindow(id); }, 5000));
        QCOMPARE(m_desktop->clipboardPicture(id), ClipboardPicture::Waiting);

        QVERIFY(m_desktop->typeKeysInto(id, KeyString::CtrlV));
        QVERIFY(waitUntil([&] { return keyEvents(keyLog(log)).contains("picture"); }));
        QCOMPARE(loadPng(pasted(log)), image);
        QVERIFY(waitUntil([&] { return m_desktop->clipboardPicture(id) == ClipboardPicture::Read; }));
        QVERIFY(changed);
        m_desktop->setClipboardWatcher({});
    }
};

QTEST_MAIN(TestGnomeDesktop)
#include "tst_gnome_desktop.moc"
