#include "GnomeTestKit.h"

#include "WaylandTestKit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcessEnvironment>
#include <QTest>

namespace inkvane::test {

namespace {

QString quoted(const QString &text)
{
    // A JSON string is a JavaScript string literal.
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

QString windowExpression(quint64 window)
{
    return QStringLiteral("global.get_window_actors().map(a => a.get_meta_window()).find(w => String(w.get_id()) === '%1')")
        .arg(window);
}

// Runs the statements with w the window; true when the window was there.
bool withWindow(quint64 window, const QString &statements)
{
    return Shell::eval(QStringLiteral("(() => { const w = %1; if (!w) return false; %2; return true; })()")
                           .arg(windowExpression(window), statements))
        == QStringLiteral("true");
}

QString pointerEvents(const QString &events)
{
    // One virtual pointer for the Shell's life: a device that comes and goes disturbs the seat.
    return QStringLiteral("(() => { const Clutter = imports.gi.Clutter; const GLib = imports.gi.GLib;"
                          " const backend = global.stage?.context?.get_backend?.() ?? Clutter.get_default_backend();"
                          " const seat = backend.get_default_seat();"
                          " globalThis.inkvaneTestPointer = globalThis.inkvaneTestPointer ?? seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);"
                          " const p = globalThis.inkvaneTestPointer; let t = GLib.get_monotonic_time();"
                          " const move = (x, y) => p.notify_absolute_motion(t++, x, y);"
                          " const button = down => p.notify_button(t++, Clutter.BUTTON_PRIMARY,"
                          "   down ? Clutter.ButtonState.PRESSED : Clutter.ButtonState.RELEASED);"
                          " %1; return true; })()")
        .arg(events);
}

} // namespace

std::optional<QString> Shell::eval(const QString &javaScript)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"), QStringLiteral("org.gnome.Shell"),
        QStringLiteral("Eval"));
    message.setArguments({javaScript});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2 || !reply.arguments()[0].toBool())
        return std::nullopt;
    return reply.arguments()[1].toString();
}

quint64 Shell::windowOf(qint64 pid, const QString &title)
{
    // Once it is on the screen: the Shell places a window when it first shows it.
    const auto found = eval(QStringLiteral("(() => { const a = global.get_window_actors().find(a => a.mapped &&"
                                           " a.get_meta_window().get_pid() === %1 && a.get_meta_window().get_title() === %2);"
                                           " return a ? String(a.get_meta_window().get_id()) : '0'; })()")
                                .arg(pid)
                                .arg(quoted(title)));
    return found ? QJsonDocument::fromJson("[" + found->toUtf8() + "]").array().at(0).toString().toULongLong() : 0;
}

quint64 Shell::focusedWindow()
{
    const auto found = eval(QStringLiteral("String(global.display.focus_window?.get_id() ?? 0)"));
    return found ? QJsonDocument::fromJson("[" + found->toUtf8() + "]").array().at(0).toString().toULongLong() : 0;
}

std::optional<QRect> Shell::frame(quint64 window)
{
    const auto found = eval(QStringLiteral("(() => { const w = %1; if (!w) return null; const r = w.get_frame_rect();"
                                           " return [r.x, r.y, r.width, r.height]; })()")
                                .arg(windowExpression(window)));
    if (!found)
        return std::nullopt;
    const QJsonArray values = QJsonDocument::fromJson(found->toUtf8()).array();
    if (values.size() != 4)
        return std::nullopt;
    return QRect(values[0].toInt(), values[1].toInt(), values[2].toInt(), values[3].toInt());
}

bool Shell::activate(quint64 window)
{
    return withWindow(window, QStringLiteral("Main.activateWindow(w)"));
}

bool Shell::moveFrame(quint64 window, QPoint topLeft)
{
    return withWindow(window, QStringLiteral("w.move_frame(true, %1, %2)").arg(topLeft.x()).arg(topLeft.y()));
}

bool Shell::stackedAbove(quint64 upper, quint64 lower)
{
    // Bottom first.
    const auto order = eval(QStringLiteral("(() => { const u = %1, l = %2; if (!u || !l) return false;"
                                           " return global.display.sort_windows_by_stacking([u, l])[1] === u; })()")
                                .arg(windowExpression(upper), windowExpression(lower)));
    return order == QStringLiteral("true");
}

bool Shell::resize(quint64 window, QSize size)
{
    return withWindow(window, QStringLiteral("const r = w.get_frame_rect(); w.move_resize_frame(true, r.x, r.y, %1, %2)")
                                  .arg(size.width())
                                  .arg(size.height()));
}

bool Shell::showOverview()
{
    return eval(QStringLiteral("Main.overview.show(); true")) == QStringLiteral("true");
}

bool Shell::overviewVisible()
{
    return eval(QStringLiteral("Main.overview.visible")) == QStringLiteral("true");
}

bool Shell::screenshot(const QString &path)
{
    const QString shots = qEnvironmentVariable("INKVANE_SHOTS_DIR");
    if (shots.isEmpty())
        return false;
    const QString taken = shots + QStringLiteral("/") + QFileInfo(path).fileName();
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
    message.setArguments({false, false, taken});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 20000);
    if (reply.type() != QDBusMessage::ReplyMessage || !reply.arguments().value(0).toBool())
        return false;
    QFile::remove(path);
    return QFile::copy(taken, path);
}

namespace {

// At a hand's pace: the pointer comes to rest before a press, and a press and its
// release are never one instant. Each step waits until the Shell's seat has it,
// as a hand would feel it, so no step overtakes another on a busy machine.
constexpr int handPaceMs = 30;

bool pointerAt(QPoint p, std::optional<bool> pressed)
{
    // global.get_pointer(): x, y and the modifier mask, in which BUTTON1_MASK is 1 << 8.
    const QString expected = QStringLiteral("(() => { const [x, y, mods] = global.get_pointer();"
                                            " return x === %1 && y === %2 %3; })()")
                                 .arg(p.x())
                                 .arg(p.y())
                                 .arg(!pressed ? QString() : *pressed ? QStringLiteral("&& (mods & 256) !== 0")
                                                                      : QStringLiteral("&& (mods & 256) === 0"));
    return waitUntil([&] { return Shell::eval(expected) == QStringLiteral("true"); }, 10000);
}

// The Shell takes a moved window's new frame at once, but shows it there (and
// places the pointer's events in it from there) only from a later frame on; a
// user clicks what is shown.
bool shownUnder(QPoint p, quint64 window)
{
    return waitUntil([&] { return Shell::showsUnder(p, window); }, 10000);
}

// The events, then a wait until the pointer is there. Given a window, the pointer
// goes there only once the window is shown under the point: the Shell tells a
// window where the pointer is in it when the pointer moves, from where it shows
// the window then.
bool pointer(const QString &events, QPoint p, std::optional<bool> pressed, quint64 window = 0)
{
    if ((window && !shownUnder(p, window)) || Shell::eval(pointerEvents(events)) != QStringLiteral("true")
        || !pointerAt(p, pressed))
        return false;
    QTest::qWait(handPaceMs);
    return true;
}

QString motion(QPoint p)
{
    return QStringLiteral("move(%1, %2)").arg(p.x()).arg(p.y());
}

} // namespace

bool Shell::showsUnder(QPoint p, quint64 window)
{
    const QString shown = QStringLiteral("(() => { const Clutter = imports.gi.Clutter; const x = %1, y = %2;"
                                         " let a = global.stage.get_actor_at_pos(Clutter.PickMode.REACTIVE, x, y);"
                                         " while (a && !a.get_meta_window) a = a.get_parent();"
                                         " const w = a?.get_meta_window();"
                                         " if (!w || String(w.get_id()) !== '%3') return false;"
                                         " const b = w.get_buffer_rect(); const [ok, lx, ly] = a.transform_stage_point(x, y);"
                                         " return ok && Math.round(lx) === x - b.x && Math.round(ly) === y - b.y; })()")
                              .arg(p.x())
                              .arg(p.y())
                              .arg(window);
    return eval(shown) == QStringLiteral("true");
}

bool Shell::clickHere(QPoint p)
{
    return pointer(QStringLiteral("button(true)"), p, true) && pointer(QStringLiteral("button(false)"), p, false);
}

bool Shell::click(QPoint p, quint64 window)
{
    return pointer(motion(p), p, false, window) && pointer(QStringLiteral("button(true)"), p, true)
        && pointer(QStringLiteral("button(false)"), p, false);
}

bool Shell::moveTo(QPoint p)
{
    return pointer(motion(p), p, false);
}

bool Shell::stroke(const QList<QPoint> &points, quint64 window)
{
    if (points.isEmpty() || !pointer(motion(points.first()), points.first(), false, window)
        || !pointer(QStringLiteral("button(true)"), points.first(), true))
        return false;
    for (const QPoint &p : points.mid(1)) {
        if (!pointer(motion(p), p, true, window))
            return false;
    }
    return pointer(QStringLiteral("button(false)"), points.last(), false);
}

GnomeChat::GnomeChat(Client client, const QString &title, const QString &keyLog, const QString &pasteTo,
                     const QStringList &more)
{
    if (!startClient(m_process, client, title, keyLog, pasteTo, more))
        return;
    const qint64 pid = m_process.processId();
    waitUntil([&] {
        m_id = Shell::windowOf(pid, title);
        return m_id != 0 || m_process.state() != QProcess::Running;
    }, 20000);
}

GnomeChat::~GnomeChat()
{
    close();
}

void GnomeChat::close()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    const quint64 id = m_id;
    endClient(m_process);
    waitUntil([&] { return !Shell::frame(id); }, 10000);
    m_id = 0;
}

} // namespace inkvane::test
