/*
 * Drives KWin through a script loaded into it over D-Bus, with calls in both directions. The
 * script reports the full list of windows and monitors, which replaces the stored state and is
 * then announced by signals. Requests travel the other way as answers: the script's "Next" call is
 * held open until a command is queued or the idle timer runs out, and commands that find no call
 * waiting are kept for the next one. Reports and calls arrive through the Qt event loop, so
 * nothing here changes while the caller does not run it.
 */
#include "KWinScript.h"

#include "platform/wayland/Log.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>

namespace inkvane::wayland::kwin {

namespace {

const QString serviceName = QStringLiteral("org.example.inkvane");
const QString objectPath = QStringLiteral("/org/example/inkvane/KWin");
const QString kwinService = QStringLiteral("org.kde.KWin");
// One plugin name for every run, so that the next start finds what a crash left loaded.
const QString pluginName = QStringLiteral("inkvane");
// Qt numbers its own Wayland windows from 1 (their winId()): the low 32 bits
// of a KWin window's id are never one of those numbers.
constexpr WindowId OwnNumbersNever = 0x80000000u;
// The script's call waits at most this long for our answer: well inside D-Bus's
// 25 seconds, after which the call would fail and the script fall quiet.
constexpr int idleAnswerMs = 10000;

QDBusMessage scripting(const QString &method)
{
    return QDBusMessage::createMethodCall(kwinService, QStringLiteral("/Scripting"),
                                          QStringLiteral("org.kde.kwin.Scripting"), method);
}

bool unloadScript(QDBusConnection &bus)
{
    QDBusMessage call = scripting(QStringLiteral("unloadScript"));
    call << pluginName;
    // A failed or timed-out call counts as false, the same as KWin having no script of that name.
    const QDBusReply<bool> reply = bus.call(call, QDBus::Block, 2000);
    return reply.isValid() && reply.value();
}

} // namespace

QString KWinScript::installedScript()
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {dir + QStringLiteral("/" INKVANE_DATA_FROM_BIN "/inkvane-kwin.js"),
                                     dir + QStringLiteral("/inkvane-kwin.js")}) {
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
    return {};
}

// The steps depend on their order: own the bus name, export the object, clear an old script, load,
// start, wait. From the object's creation on, an early return runs the destructor, which undoes
// what was done so far.
std::unique_ptr<KWinScript> KWinScript::open(const QString &scriptPath, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || scriptPath.isEmpty())
        return nullptr;
    QDBusConnectionInterface *names = bus.interface();
    // This yields the owner's unique bus name, which is what incoming messages carry as their
    // sender. fromKWin() compares against it, so the well-known name would not do.
    const QDBusReply<QString> kwin = names->serviceOwner(kwinService);
    if (!kwin.isValid()) {
        qCDebug(lcWayland) << "KWin is not on the session bus";
        return nullptr;
    }
    // The name also serves as a lock between running instances. Without queueing, a taken name is
    // reported at once instead of being handed over later.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> named =
        names->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                               QDBusConnectionInterface::DontAllowReplacement);
    if (!named.isValid() || named.value() != QDBusConnectionInterface::ServiceRegistered) {
        qCDebug(lcWayland) << "the bus name" << serviceName << "is taken: another Inkvane drives KWin";
        return nullptr;
    }
    std::unique_ptr<KWinScript> script(new KWinScript(bus));
    script->m_kwin = kwin.value();
    // The object must be there before the script starts, as the script calls it right away.
    if (!bus.registerObject(objectPath, script.get(), QDBusConnection::ExportScriptableSlots)) {
        names->unregisterService(serviceName);
        return nullptr;
    }
    // This is only right once the bus name is ours: every instance uses the same plugin name, so
    // doing it earlier would unload the script of one still running. The result does not matter,
    // since usually nothing is left over.
    unloadScript(bus);
    QDBusMessage load = scripting(QStringLiteral("loadScript"));
    load << QFileInfo(scriptPath).absoluteFilePath() << pluginName;
    const QDBusReply<int> loaded = bus.call(load, QDBus::Block, 2000);
    if (!loaded.isValid() || loaded.value() < 0) {
        qCDebug(lcWayland) << "KWin did not load" << scriptPath << loaded.error().message();
        return nullptr;
    }
    // Set before the start, so that the destructor unloads the script even if it never reports.
    script->m_loaded = true;
    // The reply is not looked at: the first report is the proof that the script runs.
    bus.call(scripting(QStringLiteral("start")), QDBus::Block, 2000);
    if (!script->waitForReport(timeoutMs)) {
        qCDebug(lcWayland) << "the KWin script did not report within" << timeoutMs << "ms";
        return nullptr;
    }
    return script;
}

KWinScript::KWinScript(QDBusConnection bus)
    : m_bus(std::move(bus))
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleAnswerMs);
    connect(&m_idle, &QTimer::timeout, this, &KWinScript::answer);
}

KWinScript::~KWinScript()
{
    m_idle.stop();
    if (m_loaded)
        unloadScript(m_bus);
    // The held call was marked as answered later, so KWin would wait for its time limit if we left
    // without a reply.
    if (m_waiting)
        m_bus.send(m_waiting->createReply(QStringLiteral("[]")));
    m_bus.unregisterObject(objectPath);
    m_bus.interface()->unregisterService(serviceName);
}

// The pointer lasts until the next report, which replaces the whole map. Do not keep it across a
// run of the event loop.
const KWinWindow *KWinScript::window(WindowId id) const
{
    const auto it = m_windows.find(id);
    return it == m_windows.end() ? nullptr : &it->second;
}

const Toplevel *KWinScript::find(WindowId id) const
{
    const KWinWindow *known = window(id);
    return known ? &known->toplevel : nullptr;
}

// With no active window m_active is 0, an id no window has, so this gives null.
const Toplevel *KWinScript::activated() const
{
    return find(m_active);
}

// The visitor must not run the event loop: a report handled there would replace the map being
// walked.
void KWinScript::forEach(const std::function<void(const Toplevel &)> &visit) const
{
    // Ids only grow: in the order the windows appeared.
    for (const auto &[id, known] : m_windows)
        visit(known.toplevel);
}

bool KWinScript::fromKWin()
{
    if (!calledFromDBus() || message().service() != m_kwin) {
        qCDebug(lcWayland) << "ignored a call from" << message().service() << "that is not KWin";
        return false;
    }
    return true;
}

namespace {

// Reads the four numbers straight from the object given; one that is missing counts as 0.
QRectF rectOf(const QJsonValue &value)
{
    const QJsonObject rect = value.toObject();
    return QRectF(rect.value(QLatin1String("x")).toDouble(), rect.value(QLatin1String("y")).toDouble(),
                  rect.value(QLatin1String("width")).toDouble(), rect.value(QLatin1String("height")).toDouble());
}

} // namespace

// Builds the new state beside the old one, compares the two, swaps, and only then emits, so that
// slots see the complete new report.
void KWinScript::Windows(const QString &json, const QString &active, const QString &monitors)
{
    if (!fromKWin())
        return;
    const QJsonArray list = QJsonDocument::fromJson(json.toUtf8()).array();
    std::map<WindowId, KWinWindow> windows;
    std::map<QString, WindowId> ids;
    std::map<WindowId, QString> parents;
    for (const QJsonValue &value : list) {
        const QJsonObject entry = value.toObject();
        KWinWindow window;
        window.uuid = entry.value(QLatin1String("id")).toString();
        if (window.uuid.isEmpty())
            continue;
        const auto known = m_ids.find(window.uuid);
        // A window known from the last report keeps its id, a new one takes the next serial:
        // serial 1 gives 0x180000000, serial 2 gives 0x280000000.
        const WindowId id = known != m_ids.end() ? known->second : (WindowId(m_nextSerial++) << 32) | OwnNumbersNever;
        window.toplevel.id = id;
        window.toplevel.title = entry.value(QLatin1String("caption")).toString();
        // A Wayland window's app id; an X11 window's WM_CLASS class name, as XWayland's windows have on sway.
        window.toplevel.appId = entry.value(QLatin1String("resourceClass")).toString();
        window.toplevel.minimized = entry.value(QLatin1String("minimized")).toBool();
        window.toplevel.activated = window.uuid == active;
        window.x11 = entry.value(QLatin1String("x11")).toBool();
        window.xwindow = std::uint32_t(entry.value(QLatin1String("windowId")).toInteger());
        window.pid = pid_t(entry.value(QLatin1String("pid")).toInteger());
        window.frame = rectOf(entry);
        parents.emplace(id, entry.value(QLatin1String("parent")).toString());
        ids.emplace(window.uuid, id);
        windows.emplace(id, std::move(window));
    }
    // Parents need a second pass, since a child may be listed before its parent. A parent that is
    // not in the report becomes 0.
    for (auto &[id, window] : windows) {
        const auto parent = ids.find(parents[id]);
        window.toplevel.parent = parent != ids.end() ? parent->second : 0;
    }
    // Both comparisons need the old map, so they come before it is replaced.
    std::vector<WindowId> came;
    std::vector<WindowId> went;
    for (const auto &[id, window] : windows) {
        if (!m_windows.count(id))
            came.push_back(id);
    }
    for (const auto &[id, window] : m_windows) {
        if (!windows.count(id))
            went.push_back(id);
    }
    m_windows = std::move(windows);
    m_ids = std::move(ids);
    m_monitors.clear();
    for (const QJsonValue &value : QJsonDocument::fromJson(monitors.toUtf8()).array()) {
        const QJsonObject entry = value.toObject();
        m_monitors.push_back({rectOf(entry.value(QLatin1String("monitor"))), rectOf(entry.value(QLatin1String("workArea")))});
    }
    const auto activeId = m_ids.find(active);
    const WindowId nowActive = activeId == m_ids.end() ? 0 : activeId->second;
    // Changes to and from no window count too: from A to none and back to A, seen in three
    // reports, adds two. Switches between two reports go unseen.
    if (nowActive != m_active)
        ++m_activations;
    m_active = nowActive;
    // By now a closed window is out of the map, so find() gives null for it; slots have only the
    // id to go by.
    for (const WindowId id : went)
        Q_EMIT closed(id);
    for (const WindowId id : came)
        Q_EMIT appeared(id);
    Q_EMIT reported();
}

QString KWinScript::Next()
{
    if (!fromKWin()) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("only KWin calls this"));
        return {};
    }
    // An earlier call still waiting (the script never makes two) is answered empty.
    if (m_waiting)
        m_bus.send(m_waiting->createReply(QStringLiteral("[]")));
    // Tells Qt not to send the return value. The stored message is what the real reply is made
    // from later, in answer().
    setDelayedReply(true);
    m_waiting = message();
    // Commands queued while no call was waiting go out at once; otherwise the call is held for up
    // to idleAnswerMs.
    if (m_commands.isEmpty())
        m_idle.start();
    else
        answer();
    return {};
}

// Only the first of several commands in a row can use the waiting call. If dock() and keepAbove()
// follow each other, the dock goes out at once and the other stays in m_commands until the script
// calls "Next" again, together with whatever else has gathered by then.
void KWinScript::queue(const QJsonObject &command)
{
    m_commands.append(command);
    if (m_waiting)
        answer();
}

// Reached from the timer, from queue() and from Next(). On the timer's way the list is empty and
// the script gets "[]", after which it is expected to call again.
void KWinScript::answer()
{
    m_idle.stop();
    if (!m_waiting)
        return;
    const QString commands = QString::fromUtf8(QJsonDocument(m_commands).toJson(QJsonDocument::Compact));
    m_commands = QJsonArray();
    m_bus.send(m_waiting->createReply(commands));
    // A call may be answered only once; this also makes queue() collect again.
    m_waiting.reset();
}

// True means the request was queued, not that the window has moved. The script knows windows by
// KWin's uuid, so our ids are translated here. An anchor that is unknown or 0 is sent as an empty
// string.
bool KWinScript::dock(WindowId id, WindowId anchor, QPointF topLeft)
{
    const KWinWindow *own = window(id);
    if (!own)
        return false;
    const KWinWindow *to = window(anchor);
    queue(QJsonObject{{QStringLiteral("op"), QStringLiteral("dock")},
                      {QStringLiteral("window"), own->uuid},
                      {QStringLiteral("anchor"), to ? to->uuid : QString()},
                      {QStringLiteral("x"), topLeft.x()},
                      {QStringLiteral("y"), topLeft.y()}});
    return true;
}

bool KWinScript::activate(WindowId id)
{
    const KWinWindow *target = window(id);
    if (!target)
        return false;
    queue(QJsonObject{{QStringLiteral("op"), QStringLiteral("activate")}, {QStringLiteral("window"), target->uuid}});
    return true;
}

bool KWinScript::keepAbove(WindowId id, WindowId sibling)
{
    const KWinWindow *own = window(id);
    const KWinWindow *other = window(sibling);
    // Unlike in dock(), the second window is required here.
    if (!own || !other)
        return false;
    queue(QJsonObject{{QStringLiteral("op"), QStringLiteral("above")},
                      {QStringLiteral("window"), own->uuid},
                      {QStringLiteral("anchor"), other->uuid}});
    return true;
}

// Only a report handled during this call counts, not an earlier one. Other events and slots run
// meanwhile, so pointers from window() or find() may be stale afterwards.
bool KWinScript::waitForReport(int timeoutMs)
{
    QEventLoop loop;
    bool reportedNow = false;
    const auto connection = connect(this, &KWinScript::reported, &loop, [&] {
        reportedNow = true;
        loop.quit();
    });
    // With the loop as its context, the timer is dropped if a report ends the wait first.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    disconnect(connection);
    return reportedNow;
}

} // namespace inkvane::wayland::kwin
