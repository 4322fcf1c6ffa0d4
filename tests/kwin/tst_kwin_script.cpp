// Inkvane's KWin script in a real, headless KWin: what it reports, docking and following, activation, its life.
#include "KWinTestKit.h"
#include "support/SettledClose.h"
#include "platform/wayland/kwin/KWinScript.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDialog>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>

#include <unistd.h>

using inkvane::WindowId;
using inkvane::wayland::kwin::KWinScript;
using inkvane::wayland::kwin::KWinWindow;

namespace {

QString scriptPath()
{
    return KWinScript::installedScript();
}

QDBusMessage scripting(const QString &method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                          QStringLiteral("org.kde.kwin.Scripting"), method);
}

bool scriptLoaded(const QString &plugin)
{
    QDBusMessage call = scripting(QStringLiteral("isScriptLoaded"));
    call << plugin;
    const QDBusReply<bool> reply = QDBusConnection::sessionBus().call(call);
    return reply.isValid() && reply.value();
}

// Loads and runs a script of the test's own under the plugin name.
bool runScript(const QString &file, const QString &plugin)
{
    QDBusMessage load = scripting(QStringLiteral("loadScript"));
    load << file << plugin;
    const QDBusReply<int> loaded = QDBusConnection::sessionBus().call(load);
    if (!loaded.isValid() || loaded.value() < 0)
        return false;
    return QDBusConnection::sessionBus().call(scripting(QStringLiteral("start"))).type() != QDBusMessage::ErrorMessage;
}

// Moves the window with the caption, as the user would by dragging it.
bool moveByScript(const QString &caption, QPoint to)
{
    return inkvane::test::kwin::moveWindows(QStringLiteral("w.caption === '%1'").arg(caption), to);
}

// A window of the test's own, one colour, with the title given.
inkvane::test::SettledWidget<> showWindow(const QString &title, QSize size)
{
    auto window = inkvane::test::makeSettled<QWidget>();
    window->setWindowTitle(title);
    window->resize(size);
    window->setAutoFillBackground(true);
    window->show();
    return window;
}

const KWinWindow *byCaption(const KWinScript &script, const QString &caption)
{
    WindowId found = 0;
    script.forEach([&](const inkvane::wayland::Toplevel &window) {
        if (!found && window.title == caption)
            found = window.id;
    });
    return script.window(found);
}

std::size_t windowCount(const KWinScript &script)
{
    std::size_t count = 0;
    script.forEach([&](const inkvane::wayland::Toplevel &) { ++count; });
    return count;
}

WindowId activeId(const KWinScript &script)
{
    return script.activated() ? script.activated()->id : 0;
}

} // namespace

class TestKWinScript : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void reportsWindows();
    void activates();
    void docksAndFollows();
    void closedWindowsAndIds();
    void ignoresCallsFromOthers();
    void replacesScriptLeftByCrash();

private:
    // Waits until the script reports the window with the caption, at most 10 s;
    // its id, or 0. (What the script reports is replaced at each report.)
    WindowId waitFor(KWinScript &script, const QString &caption);
    std::unique_ptr<KWinScript> m_script;
};

void TestKWinScript::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        QSKIP("needs Qt's wayland platform under the KWin session of tests/harness/kwinsession.sh");
    QVERIFY2(!scriptPath().isEmpty(), "the script lies beside the test program");
    m_script = KWinScript::open(scriptPath(), 10000);
    QVERIFY2(m_script, "the script was loaded and reported");
    QVERIFY(scriptLoaded(QStringLiteral("inkvane")));
}

WindowId TestKWinScript::waitFor(KWinScript &script, const QString &caption)
{
    QDeadlineTimer deadline(10000);
    while (!byCaption(script, caption) && !deadline.hasExpired())
        script.waitForReport(int(std::max<qint64>(1, deadline.remainingTime())));
    const KWinWindow *window = byCaption(script, caption);
    return window ? window->toplevel.id : 0;
}

void TestKWinScript::reportsWindows()
{
    const auto chat = showWindow(QStringLiteral("与 好友 聊天中"), QSize(420, 300));
    const WindowId id = waitFor(*m_script, chat->windowTitle());
    QVERIFY(id);
    const KWinWindow *window = m_script->window(id);
    QCOMPARE(window->pid, getpid());
    QVERIFY(!window->x11);
    QCOMPARE(window->xwindow, 0u);
    QCOMPARE(window->toplevel.parent, WindowId(0));
    // Qt gives a Wayland window the program's name as its app id.
    QCOMPARE(window->toplevel.appId, QStringLiteral("tst_kwin_script"));
    // The outer frame holds the window and KWin's title bar above it.
    QTRY_VERIFY_WITH_TIMEOUT(byCaption(*m_script, chat->windowTitle())->frame.width() >= 420, 10000);
    window = byCaption(*m_script, chat->windowTitle());
    QVERIFY(window->frame.height() > 300);
    QVERIFY(!window->toplevel.minimized);
    QVERIFY(m_script->window(id) == window);
    QVERIFY(m_script->find(id) == &window->toplevel);

    // The one virtual monitor of the session, without panels.
    QCOMPARE(m_script->monitors().size(), std::size_t(1));
    QCOMPARE(m_script->monitors().front().monitor, QRectF(0, 0, 1600, 1000));
    QCOMPARE(m_script->monitors().front().workArea, QRectF(0, 0, 1600, 1000));
}

void TestKWinScript::activates()
{
    const auto first = showWindow(QStringLiteral("first"), QSize(300, 200));
    const auto second = showWindow(QStringLiteral("second"), QSize(300, 200));
    const WindowId firstId = waitFor(*m_script, first->windowTitle());
    const WindowId secondId = waitFor(*m_script, second->windowTitle());
    QVERIFY(firstId && secondId);
    for (int round = 0; round < 2; ++round) {
        for (const auto &[id, widget] : {std::pair{firstId, first.get()}, std::pair{secondId, second.get()}}) {
            QVERIFY(m_script->activate(id));
            QTRY_COMPARE_WITH_TIMEOUT(activeId(*m_script), id, 10000);
            QVERIFY(m_script->find(id)->activated);
            // The window itself learns it from the compositor, not from the script.
            QTRY_VERIFY_WITH_TIMEOUT(widget->isActiveWindow(), 10000);
        }
    }
    QVERIFY(!m_script->activate(0));
}

void TestKWinScript::docksAndFollows()
{
    const auto target = showWindow(QStringLiteral("target"), QSize(400, 250));
    const auto pad = showWindow(QStringLiteral("pad"), QSize(300, 200));
    const WindowId targetId = waitFor(*m_script, target->windowTitle());
    const WindowId padId = waitFor(*m_script, pad->windowTitle());
    QVERIFY(targetId && padId);
    const auto frameOf = [&](WindowId id) { return m_script->window(id) ? m_script->window(id)->frame : QRectF(); };

    // Both drawn at their own size first (the first report may come before).
    QTRY_VERIFY_WITH_TIMEOUT(frameOf(targetId).width() >= 400 && frameOf(targetId).height() > 250, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(frameOf(padId).width() >= 300 && frameOf(padId).height() > 200, 10000);

    // Docked beneath the target's outer frame.
    const QRectF targetFrame = frameOf(targetId);
    const QPointF beneath(targetFrame.left(), targetFrame.bottom());
    const QSizeF padSize = frameOf(padId).size();
    QVERIFY(m_script->dock(padId, targetId, beneath));
    QTRY_COMPARE_WITH_TIMEOUT(frameOf(padId).topLeft(), beneath, 10000);
    QCOMPARE(frameOf(padId).size(), padSize);

    // The target moved by someone else: the pad follows at once, keeping its place.
    QVERIFY(moveByScript(QStringLiteral("target"), QPoint(37, 61)));
    QTRY_COMPARE_WITH_TIMEOUT(frameOf(targetId).topLeft(), QPointF(37, 61), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(frameOf(padId).topLeft(), QPointF(37, 61 + targetFrame.height()), 10000);

    // Placed with no anchor: the pad stays put when the target moves again.
    QVERIFY(m_script->dock(padId, 0, QPointF(500, 400)));
    QTRY_COMPARE_WITH_TIMEOUT(frameOf(padId).topLeft(), QPointF(500, 400), 10000);
    QVERIFY(moveByScript(QStringLiteral("target"), QPoint(90, 80)));
    QTRY_COMPARE_WITH_TIMEOUT(frameOf(targetId).topLeft(), QPointF(90, 80), 10000);
    m_script->waitForReport(500);
    QCOMPARE(frameOf(padId).topLeft(), QPointF(500, 400));

    QVERIFY(!m_script->dock(0, targetId, beneath));
}

void TestKWinScript::closedWindowsAndIds()
{
    QSignalSpy appeared(m_script.get(), &KWinScript::appeared);
    QSignalSpy closed(m_script.get(), &KWinScript::closed);
    auto first = showWindow(QStringLiteral("closes"), QSize(200, 150));
    const WindowId gone = waitFor(*m_script, first->windowTitle());
    QVERIFY(gone);
    QVERIFY(appeared.contains(QVariantList{QVariant::fromValue(gone)}));
    // A dialog of the window names it as its parent.
    auto dialog = inkvane::test::makeSettled<QDialog>(first.get());
    dialog->setWindowTitle(QStringLiteral("a dialog of it"));
    dialog->show();
    const WindowId dialogId = waitFor(*m_script, dialog->windowTitle());
    QVERIFY(dialogId);
    QCOMPARE(m_script->find(dialogId)->parent, gone);
    dialog.reset();
    first.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!m_script->find(gone), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(closed.contains(QVariantList{QVariant::fromValue(gone)}), 10000);
    QVERIFY(!m_script->activate(gone));
    QVERIFY(!m_script->dock(gone, 0, QPointF(0, 0)));
    // A new window with the same title is another window with another id.
    const auto again = showWindow(QStringLiteral("closes"), QSize(200, 150));
    const WindowId next = waitFor(*m_script, again->windowTitle());
    QVERIFY(next > gone);
}

void TestKWinScript::ignoresCallsFromOthers()
{
    const auto chat = showWindow(QStringLiteral("genuine"), QSize(200, 150));
    QVERIFY(waitFor(*m_script, chat->windowTitle()));
    const std::size_t count = windowCount(*m_script);
    // Another program on the bus tells a lie about the windows.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
    QVERIFY(other.isConnected());
    QDBusMessage lie = QDBusMessage::createMethodCall(QStringLiteral("org.example.inkvane"),
                                                      QStringLiteral("/org/example/inkvane/KWin"),
                                                      QStringLiteral("org.example.inkvane.KWin"), QStringLiteral("Windows"));
    lie << QStringLiteral(R"([{"id":"{x}","caption":"fake","pid":1,"x":0,"y":0,"width":9,"height":9}])") << QStringLiteral("{x}") << QStringLiteral("[]");
    QDBusMessage next = QDBusMessage::createMethodCall(lie.service(), lie.path(), lie.interface(), QStringLiteral("Next"));
    QDBusPendingCall lied = other.asyncCall(lie);
    QDBusPendingCall asked = other.asyncCall(next);
    QTRY_VERIFY_WITH_TIMEOUT(lied.isFinished() && asked.isFinished(), 10000);
    QVERIFY(asked.isError());
    QVERIFY(!byCaption(*m_script, QStringLiteral("fake")));
    QCOMPARE(windowCount(*m_script), count);
    QVERIFY(!m_script->activated() || m_script->activated()->title != QStringLiteral("fake"));
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

void TestKWinScript::replacesScriptLeftByCrash()
{
    m_script.reset();
    QVERIFY(!scriptLoaded(QStringLiteral("inkvane")));

    // A run that crashed left its script loaded under the same plugin name; ours
    // cannot be loaded under it until that one is gone.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString leftover = dir.filePath(QStringLiteral("leftover.js"));
    QFile file(leftover);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("// what an earlier run left behind\n");
    file.close();
    QVERIFY(runScript(leftover, QStringLiteral("inkvane")));
    QVERIFY(scriptLoaded(QStringLiteral("inkvane")));

    m_script = KWinScript::open(scriptPath(), 10000);
    QVERIFY(m_script);
    const auto window = showWindow(QStringLiteral("after the crash"), QSize(200, 150));
    const WindowId seen = waitFor(*m_script, window->windowTitle());
    QVERIFY(seen);
    QVERIFY(m_script->dock(seen, 0, QPointF(123, 45)));
    QTRY_COMPARE_WITH_TIMEOUT(byCaption(*m_script, window->windowTitle())->frame.topLeft(), QPointF(123, 45), 10000);
}

QTEST_MAIN(TestKWinScript)
#include "tst_kwin_script.moc"
