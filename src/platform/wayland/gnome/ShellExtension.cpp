/*
 * Turns questions and commands about windows into blocking D-Bus calls to one object in the Shell,
 * and turns errors or replies of an unexpected shape into empty or false results. To spare calls
 * it keeps the focused window's id, that window's description and the followed window's
 * description. FocusChanged replaces the first and drops the second, WindowChanged drops the
 * third, and a new owner of the Shell's bus name clears them all. The signals arrive through the
 * event loop, so kept answers are as fresh as the last signal delivered. Activating and typing
 * rest on a followed window, which follow() registers with the extension first.
 */
#include "ShellExtension.h"

#include "platform/wayland/Log.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace inkvane::wayland::gnome {

namespace {

const QString Service = QStringLiteral("org.gnome.Shell");
const QString Path = QStringLiteral("/org/example/inkvane/Shell");
const QString Interface = QStringLiteral("org.example.inkvane.Shell");
// The Shell answers at once; a Shell that hangs must not hold the program for long.
constexpr int CallTimeoutMs = 1000;
// At the start, once: a Shell busy for over a second (a loaded machine) is not
// taken for one without the extension.
constexpr int FirstCallTimeoutMs = 5000;
// What the signals keep is asked again after this long all the same.
constexpr qint64 KeptAnswerMs = 10000;

// The extension's folder name for the Shell's version: two forms, one per era of extensions.
const char *uuidFor(int shellMajor)
{
    return shellMajor >= 45 ? "inkvane@example.org" : "inkvane-gnome43@example.org";
}

QDBusMessage callOn(const QDBusConnection &bus, const QString &method, const QVariantList &arguments = {},
                    int timeoutMs = CallTimeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, Interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, timeoutMs);
    // Errors and timeouts are only logged here; the reply goes back as it is, so a caller must
    // check its type before reading the arguments.
    if (reply.type() != QDBusMessage::ReplyMessage)
        qCDebug(lcWayland) << "the Shell's extension refused" << method << reply.errorName() << reply.errorMessage();
    return reply;
}

QDBusMessage call(const QString &method, const QVariantList &arguments = {})
{
    return callOn(QDBusConnection::sessionBus(), method, arguments);
}

// The reply's single boolean; false for an error or another answer.
bool yes(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1
        && reply.arguments().constFirst().toBool();
}

QVariant id(quint64 window)
{
    // QtDBus picks the wire type from the variant's type: qulonglong goes out as an unsigned
    // 64-bit integer, while an int would give the call another signature.
    return QVariant::fromValue(qulonglong(window));
}

QRect rectFrom(const QDBusArgument &argument)
{
    int x = 0, y = 0, width = 0, height = 0;
    // The argument must stay const: the const overloads of beginStructure() and endStructure()
    // read a structure, the non-const ones write one.
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return {x, y, width, height};
}

} // namespace

std::unique_ptr<ShellExtension> ShellExtension::open()
{
    // The constructor subscribes to the signals before the first question is asked, so a focus
    // change during or after the call still arrives later and overwrites the answer stored below.
    // The constructor is private, hence the plain new instead of make_unique.
    std::unique_ptr<ShellExtension> extension(new ShellExtension);
    const QDBusMessage reply = callOn(QDBusConnection::sessionBus(), QStringLiteral("FocusedWindow"), {}, FirstCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return nullptr;
    extension->m_focus = reply.arguments().constFirst().toULongLong();
    return extension;
}

bool ShellExtension::answers(std::string &notice)
{
    // A connection of its own, closed again: Qt's shared one comes with the application.
    const QString name = QStringLiteral("inkvane-probe");
    // The block below ends the life of the local QDBusConnection before disconnectFromBus() is
    // called; the connection is closed only when no such object refers to it any more.
    bool answered = false;
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        answered = bus.isConnected()
            && callOn(bus, QStringLiteral("FocusedWindow"), {}, FirstCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
        if (!answered) {
            // The version is a property of the Shell itself, not of the extension, so this second
            // question tells a Shell that is silent from one that merely lacks the extension.
            QDBusMessage get = QDBusMessage::createMethodCall(Service, QStringLiteral("/org/gnome/Shell"),
                                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                                              QStringLiteral("Get"));
            get.setArguments({Service, QStringLiteral("ShellVersion")});
            const QDBusMessage version = bus.call(get, QDBus::Block, FirstCallTimeoutMs);
            if (version.type() != QDBusMessage::ReplyMessage) {
                notice = "GNOME Shell does not answer on the session bus; running through XWayland, "
                         "where only X11 windows can be seen";
            } else {
                // Properties.Get wraps its value in a D-Bus variant, which is unwrapped here. Of
                // "46.1" the part before the first dot gives 46; a text that is no number gives 0
                // and so the older folder name.
                const QString shown = version.arguments().value(0).value<QDBusVariant>().variant().toString();
                notice = std::string("Inkvane's GNOME Shell extension is off: turn it on with "
                                     "\"gnome-extensions enable ")
                    + uuidFor(shown.section(QLatin1Char('.'), 0, 0).toInt())
                    + "\" (log out and in once after installing Inkvane); running through XWayland "
                      "meanwhile, where only X11 windows can be seen";
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return answered;
}

ShellExtension::ShellExtension()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The slots are found at run time by the text of their signature, so the names and the
    // spelling qulonglong must match the declarations exactly; a mismatch still compiles.
    bus.connect(Service, Path, Interface, QStringLiteral("FocusChanged"), this, SLOT(focusChanged(qulonglong)));
    bus.connect(Service, Path, Interface, QStringLiteral("WindowChanged"), this, SLOT(followedChanged(qulonglong)));
    // An owner change covers the Shell's exit as well as its restart.
    auto *watcher = new QDBusServiceWatcher(Service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &ShellExtension::shellLost);
}

ShellExtension::~ShellExtension() = default;

void ShellExtension::focusChanged(qulonglong id)
{
    qCDebug(lcWayland) << "the focus moved to" << id;
    m_focus = id;
    // Dropped even when the id is the same as before, since the signal also comes when the focused
    // window's title changes.
    m_focusIdentity.reset();
}

void ShellExtension::followedChanged(qulonglong id)
{
    // Cleared before the signal goes out, so that a listener calling followedWindow() from its
    // handler asks the Shell afresh.
    m_followedShown.reset();
    Q_EMIT windowChanged(id);
}

void ShellExtension::shellLost()
{
    // A new Shell knows neither the focus we were told nor what we followed.
    m_focus.reset();
    // With 0 here the next follow() registers the window with the new Shell instead of returning
    // early.
    m_followed = 0;
    m_focusIdentity.reset();
    m_followedShown.reset();
}

std::optional<quint64> ShellExtension::focusedWindow()
{
    // From the first answer on, the signals keep it.
    if (!m_focus)
        m_focus = focusedWindowNow();
    // A failed call leaves this empty and the next caller asks again, while 0 is a real answer, no
    // window focused, and is kept.
    return m_focus;
}

std::optional<quint64> ShellExtension::focusedWindowNow()
{
    // The answer is not stored: m_focus stays what the signals made it.
    const QDBusMessage reply = call(QStringLiteral("FocusedWindow"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    return reply.arguments().constFirst().toULongLong();
}

std::optional<ShellWindow> ShellExtension::window(quint64 window)
{
    if (window == 0)
        return std::nullopt;
    const QDBusMessage reply = call(QStringLiteral("DescribeWindow"), {id(window)});
    const QVariantList values = reply.arguments();
    // A good reply holds six values: whether the window exists, title, classes, process id, frame
    // and whether it shows. A false first value and a failed call both end here, so an empty
    // result alone does not prove that the window is gone.
    if (reply.type() != QDBusMessage::ReplyMessage || values.size() != 6 || !values[0].toBool()) {
        // Gone: what was kept of it goes too, whatever signal is still on its way.
        if (m_focusIdentity && m_focusIdentity->first == window)
            m_focusIdentity.reset();
        return std::nullopt;
    }
    ShellWindow shell;
    shell.title = values[1].toString();
    shell.classes = values[2].toStringList();
    shell.pid = values[3].toUInt();
    // A structure arrives undecoded as a QDBusArgument, unlike the plain values around it.
    shell.frame = rectFrom(values[4].value<QDBusArgument>());
    shell.shown = values[5].toBool();
    return shell;
}

std::optional<ShellWindow> ShellExtension::followedWindow(quint64 id)
{
    if (id == 0 || id != m_followed)
        return window(id);
    // The age limit bounds how long a missed signal can matter: an answer is reused up to 10000 ms
    // after it came and asked again from 10001 ms on. An empty answer is never reused, so a failed
    // call is repeated at the next request.
    if (m_followedShown && !m_followedAsked.hasExpired(KeptAnswerMs))
        return m_followedShown;
    m_followedShown = window(id);
    m_followedAsked.start();
    return m_followedShown;
}

std::optional<ShellWindow> ShellExtension::identity(quint64 id)
{
    // Only the focused window's description is kept, because FocusChanged is what clears it; one
    // kept for another window could go stale unnoticed. There is no age limit here as in
    // followedWindow().
    const bool focused = m_focus && *m_focus == id;
    if (focused && m_focusIdentity && m_focusIdentity->first == id)
        return m_focusIdentity->second;
    auto shown = window(id);
    if (focused && shown)
        m_focusIdentity.emplace(id, *shown);
    return shown;
}

std::vector<std::pair<quint64, QString>> ShellExtension::ownWindows()
{
    std::vector<std::pair<quint64, QString>> own;
    const QDBusMessage reply = call(QStringLiteral("OwnWindows"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return own;
    // Const for the same reason as in rectFrom(). Reading moves a cursor through the reply, so the
    // fields must be taken in the order sent and each begin needs its end.
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        qulonglong window = 0;
        QString title;
        list.beginStructure();
        list >> window >> title;
        list.endStructure();
        own.emplace_back(window, title);
    }
    list.endArray();
    return own;
}

bool ShellExtension::moveOwnWindow(quint64 window, QPoint topLeft)
{
    return yes(call(QStringLiteral("MoveOwnWindow"), {id(window), topLeft.x(), topLeft.y()}));
}

bool ShellExtension::raiseOwnWindow(quint64 window)
{
    return yes(call(QStringLiteral("RaiseOwnWindow"), {id(window)}));
}

std::vector<quint64> ShellExtension::programWindows(quint64 window)
{
    std::vector<quint64> windows;
    const QDBusMessage reply = call(QStringLiteral("ProgramWindows"), {id(window)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return windows;
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        qulonglong one = 0;
        list >> one;
        windows.push_back(one);
    }
    list.endArray();
    return windows;
}

bool ShellExtension::follow(quint64 window)
{
    // Zero never takes this shortcut: follow(0) is sent to the extension, leaves m_followed at 0
    // and returns false whatever the reply.
    if (window != 0 && window == m_followed)
        return true;
    m_followedShown.reset();
    // A refusal also forgets the window followed before, so following that one again makes a new
    // call.
    m_followed = yes(call(QStringLiteral("Follow"), {id(window)})) ? window : 0;
    return m_followed != 0;
}

bool ShellExtension::activate(quint64 window)
{
    // If following fails, Activate is not sent.
    return follow(window) && yes(call(QStringLiteral("Activate"), {id(window)}));
}

bool ShellExtension::typeKeys(quint64 window, ShellKeys keys)
{
    // Indexed by the value of ShellKeys, so the order must match the enum: CtrlEnter is 2 and
    // gives "ctrl+enter".
    const char *names[] = {"ctrl+v", "enter", "ctrl+enter"};
    // A window of the followed one's program is typed into as it is; any other is followed first.
    return (m_followed != 0 || follow(window)) && yes(call(QStringLiteral("TypeKeys"), {id(window), QString::fromLatin1(names[int(keys)])}));
}

bool ShellExtension::modifiersHeld()
{
    // False also stands for a call that failed.
    return yes(call(QStringLiteral("ModifiersHeld")));
}

std::vector<ShellMonitor> ShellExtension::monitors()
{
    std::vector<ShellMonitor> monitors;
    const QDBusMessage reply = call(QStringLiteral("MonitorAreas"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return monitors;
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        // Four numbers for the monitor, then four for its work area, both as x, y, width, height:
        // 0, 0, 1920, 1080, 0, 32, 1920, 1048 is a full HD monitor with a 32 pixel bar at the top.
        int v[8] = {};
        list.beginStructure();
        for (int &value : v)
            list >> value;
        list.endStructure();
        monitors.push_back({QRect(v[0], v[1], v[2], v[3]), QRect(v[4], v[5], v[6], v[7])});
    }
    list.endArray();
    return monitors;
}

} // namespace inkvane::wayland::gnome
