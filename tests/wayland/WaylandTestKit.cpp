/*
 * Runs real client programs under sway and checks what reaches them against what the desktop
 * backend reports. A client starts as a child process and is found in sway's tree by its pid;
 * after that its key log and pasted file show what it received. Clients, compositor and backend
 * answer in their own time, so the checks poll with waitUntil, which keeps the event loop running
 * and lets clipboard data be served meanwhile. Clicks come from a virtual pointer with its own
 * Wayland connection.
 */
#include "WaylandTestKit.h"

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <wayland-client.h>

#include <linux/input-event-codes.h>
#include <time.h>

namespace inkvane::test {

// The condition is tested before the clock, so one that already holds returns at once. The
// deadline is not looked at while the condition runs, so a slow one can overrun it.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.hasExpired(timeoutMs))
            return false;
        QTest::qWait(10);
    }
    return true;
}

Sway::Sway()
    : m_ipc(qgetenv("SWAYSOCK"))
{
}

std::vector<wayland::sway::SwayView> Sway::views()
{
    const auto tree = m_ipc.request(wayland::sway::SwayIpc::Message::GetTree, {}, 5000);
    return tree ? wayland::sway::viewsOf(*tree) : std::vector<wayland::sway::SwayView>();
}

std::optional<wayland::sway::SwayView> Sway::view(qint64 pid, const QString &title)
{
    for (const auto &view : views()) {
        // An empty title matches any window of the process, which close() relies on; of several
        // matches the first in the list wins.
        if (view.pid == pid && (title.isEmpty() || view.title == title))
            return view;
    }
    return std::nullopt;
}

bool Sway::command(const QByteArray &text)
{
    return m_ipc.command(text);
}

QString ChatWindow::name(Client client)
{
    switch (client) {
    case Client::Qt:
        return QStringLiteral("Qt 6");
    case Client::Gtk4:
        return QStringLiteral("GTK 4");
    case Client::Gtk3OnXWayland:
        return QStringLiteral("GTK 3 on XWayland");
    }
    return {};
}

bool startClient(QProcess &process, ChatWindow::Client client, const QString &title, const QString &keyLog,
                 const QString &pasteTo, const QStringList &more)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The Qt client shares the sanitized build; what Qt's Wayland plugin leaves at exit is not ours.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    QString program;
    QStringList arguments = QStringList{"--utf8", title, "--keylog", keyLog, "--paste-to", pasteTo} + more;
    switch (client) {
    case ChatWindow::Client::Qt:
        program = qEnvironmentVariable("INKVANE_QTCLIENT");
        environment.insert("QT_QPA_PLATFORM", "wayland");
        break;
    case ChatWindow::Client::Gtk4:
        program = qEnvironmentVariable("INKVANE_GTK4CLIENT");
        environment.insert("GDK_BACKEND", "wayland");
        // No GPU here: GTK draws with cairo into shared memory.
        environment.insert("GSK_RENDERER", "cairo");
        break;
    case ChatWindow::Client::Gtk3OnXWayland:
        program = qEnvironmentVariable("INKVANE_GTK3CLIENT");
        environment.insert("GDK_BACKEND", "x11");
        arguments << "--geometry" << "420x260+300+80";
        break;
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForStarted(10000);
}

void endClient(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // Sends SIGTERM, which the Qt client turns into a normal end of its event loop.
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Blocks for up to about 20 s. A client that did not start, or died before its window came, leaves
// m_conId at 0, so a test has to ask shown().
ChatWindow::ChatWindow(Client client, const QString &title, const QString &keyLog, const QString &pasteTo,
                       const QStringList &more)
{
    if (!startClient(m_process, client, title, keyLog, pasteTo, more))
        return;
    Sway sway;
    const qint64 pid = m_process.processId();
    waitUntil([&] {
        if (const auto view = sway.view(pid, title))
            m_conId = view->conId;
        return m_conId != 0 || m_process.state() != QProcess::Running;
    }, 20000);
}

ChatWindow::~ChatWindow()
{
    close();
}

void ChatWindow::close()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Read before the process ends, because QProcess reports pid 0 afterwards.
    const qint64 pid = m_process.processId();
    endClient(m_process);
    Sway sway;
    waitUntil([&] { return !sway.view(pid); }, 10000);
    m_conId = 0;
}

// Reads the whole log anew on each call, so it can be polled. A line "ctrl+v", tab, "12345.678"
// gives "ctrl+v"; a log that cannot be opened counts as no events.
QStringList keyEvents(const QString &keyLog)
{
    QFile file(keyLog);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList events;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            events << QString::fromUtf8(line.split('\t').first());
    }
    return events;
}

void addClientRows(bool withXWayland)
{
    QTest::addColumn<ChatWindow::Client>("client");
    for (ChatWindow::Client client : {ChatWindow::Client::Qt, ChatWindow::Client::Gtk4, ChatWindow::Client::Gtk3OnXWayland}) {
        if (withXWayland || client != ChatWindow::Client::Gtk3OnXWayland)
            QTest::newRow(qPrintable(ChatWindow::name(client))) << client;
    }
}

QImage testPicture()
{
    QImage image(120, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The stroke drops one row every four columns: x = 10 gives y = 22 and x = 109 gives y = 47,
    // inside the 60 rows.
    for (int x = 10; x < 110; ++x)
        image.setPixel(x, 20 + x / 4, qRgb(200, 0, 30));
    return image;
}

QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        // The mask drops the alpha byte, so 0xffc8001e and 0x00c8001e count as the same colour.
        for (int x = 0; x < a.width(); ++x)
            n += (a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff);
    }
    return n;
}

void checkKeysOnlyIntoTheActiveTarget(Desktop &desktop, WindowId target, WindowId other,
                                      const std::function<void()> &closeOther, const QString &targetLog,
                                      const QString &otherLog, const std::function<bool()> &activeAsTheCompositorSays)
{
    // The target must start inactive, or its activation below would prove nothing about the
    // request.
    QVERIFY(!desktop.isActiveWindow(target));
    // Each program's windows are its own: another program's window is not among them.
    QCOMPARE(desktop.programWindows(target), std::vector<WindowId>{target});
    QCOMPARE(desktop.programWindows(other), std::vector<WindowId>{other});

    QVERIFY(desktop.requestActivation(target));
    QVERIFY(waitUntil([&] { return desktop.isActiveWindow(target); }, 5000));
    if (activeAsTheCompositorSays)
        QVERIFY(activeAsTheCompositorSays());
    QVERIFY(desktop.typeKeysInto(target, KeyString::Enter));
    QVERIFY(desktop.typeKeysInto(target, KeyString::CtrlEnter));
    // The client writes its log in another process, so the keys show up some time after
    // typeKeysInto returns.
    QVERIFY(waitUntil([&] { return keyEvents(targetLog).size() >= 2; }));
    QCOMPARE(keyEvents(targetLog), QStringList({"Return", "ctrl+Return"}));

    // Not in front: nothing typed anywhere.
    QVERIFY(!desktop.typeKeysInto(other, KeyString::Enter));
    closeOther();
    QVERIFY(waitUntil([&] { return !desktop.windowExists(other); }));
    QVERIFY(!desktop.typeKeysInto(other, KeyString::Enter));
    QVERIFY(!desktop.requestActivation(other));
    // The target must still take keys after the refusals. Exactly three entries then show that no
    // refused call typed into it instead.
    QVERIFY(desktop.typeKeysInto(target, KeyString::Enter));
    QVERIFY(waitUntil([&] { return keyEvents(targetLog).size() >= 3; }));
    QCOMPARE(keyEvents(targetLog), QStringList({"Return", "ctrl+Return", "Return"}));
    QCOMPARE(keyEvents(otherLog), QStringList());
}

void checkPictureReadByTheTarget(Desktop &desktop, WindowId target, const QString &keyLog, const QString &pasted)
{
    const QImage image = testPicture();
    QVERIFY(desktop.offerPicture(image));
    QCOMPARE(desktop.clipboardPicture(target), ClipboardPicture::Waiting);
    desktop.providePicturePng(pngOf(image));

    // Another program reads first.
    QProcess reader;
    // QProcess::waitForFinished() would block the loop that wl-paste needs for its data, so the
    // process state is polled instead.
    reader.start(QStringLiteral("wl-paste"), {"--no-newline", "--type", "image/png"});
    // Served from the event loop, which runs meanwhile.
    QVERIFY(waitUntil([&] { return reader.state() == QProcess::NotRunning; }));
    QImage readByOther;
    // A wl-paste that is absent or fails also ends as NotRunning; its empty output then fails
    // here.
    QVERIFY(readByOther.loadFromData(reader.readAllStandardOutput(), "PNG"));
    QCOMPARE(readByOther.convertToFormat(QImage::Format_RGB32), image);
    QCOMPARE(desktop.clipboardPicture(target), ClipboardPicture::Waiting);

    bool changed = false;
    desktop.setClipboardWatcher([&] { changed = true; });
    // The watcher goes with this check, also when a check failed.
    struct Unwatch {
        Desktop &desktop;
        // unwatch is declared after changed and so destroyed before it, which keeps the watcher
        // from writing to a variable that is gone.
        ~Unwatch() { desktop.setClipboardWatcher({}); }
    } unwatch{desktop};
    QVERIFY(desktop.typeKeysInto(target, KeyString::CtrlV));
    // The Qt client logs "picture" only after renaming the pasted file into place, so the file can
    // be loaded right after this wait.
    QVERIFY(waitUntil([&] { return keyEvents(keyLog).contains("picture"); }));
    QCOMPARE(loadPng(pasted), image);
    QVERIFY(waitUntil([&] { return desktop.clipboardPicture(target) == ClipboardPicture::Read; }));
    QVERIFY(changed);

    // Another program takes the clipboard.
    changed = false;
    QVERIFY(desktop.offerPicture(image));
    desktop.providePicturePng(pngOf(image));
    QProcess copier;
    copier.start(QStringLiteral("wl-copy"), {QStringLiteral("text of another program")});
    // wl-copy leaves a background process serving the text when it exits, so the takeover outlasts
    // this wait.
    QVERIFY(waitUntil([&] { return copier.state() == QProcess::NotRunning; }));
    QVERIFY(waitUntil([&] { return desktop.clipboardPicture(target) == ClipboardPicture::TakenOver; }));
    QVERIFY(changed);
}

// Looks for "ctrl+v" and not "picture", so it also works with a client told never to read. The log
// must hold no earlier "ctrl+v", which would end the first wait at once. With waitMs at 2000, a
// paste that never comes takes about 6 s to give false.
bool sendUntilPasted(const std::function<void()> &clickSend, const QString &keyLog, int waitMs)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        clickSend();
        if (waitUntil([&] { return keyEvents(keyLog).contains("ctrl+v"); }, waitMs))
            return true;
    }
    return false;
}

QImage loadPng(const QString &path)
{
    QImage image;
    image.load(path, "PNG");
    image = image.convertToFormat(QImage::Format_RGB32);
    // GTK 4.18 writes the colour space into its PNGs; only the pixels are compared.
    image.setColorSpace(QColorSpace());
    return image;
}

namespace {

// The time for pointer events: 12 s and 345678901 ns give 12345. The cast keeps the low 32 bits,
// so the value wraps about every 49.7 days.
std::uint32_t nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

struct Globals {
    zwlr_virtual_pointer_manager_v1 *manager = nullptr;
    wl_seat *seat = nullptr;
};

void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *globals = static_cast<Globals *>(data);
    if (QByteArray(interface) == zwlr_virtual_pointer_manager_v1_interface.name)
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (QByteArray(interface) == wl_seat_interface.name && !globals->seat)
        globals->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

// Does nothing, but the listener needs an entry for this event: libwayland aborts on a null one.
void globalRemove(void *, wl_registry *, uint32_t) {}

constexpr int handPaceMs = 20;

} // namespace

Pointer::Pointer()
{
    // Without a connection m_pointer stays null: valid() is false, and moveTo and button do
    // nothing.
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return;
    Globals globals;
    static const wl_registry_listener listener = {&global, &globalRemove};
    wl_registry *registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(registry, &listener, &globals);
    // Globals are announced as events; the roundtrip returns after global() has seen the initial
    // ones.
    wl_display_roundtrip(m_display);
    if (globals.manager && globals.seat)
        m_pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
    if (globals.manager)
        zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    if (globals.seat)
        wl_seat_destroy(globals.seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(m_display);
    // The one output's size in sway's layout.
    m_extent = QSize(1280, 1024);
    const auto outputs = wayland::sway::SwayIpc(qgetenv("SWAYSOCK")).request(wayland::sway::SwayIpc::Message::GetOutputs);
    if (outputs && outputs->isArray() && !outputs->array().isEmpty()) {
        const QJsonObject rect = outputs->array().first().toObject().value("rect").toObject();
        m_extent = QSize(rect.value("width").toInt(1280), rect.value("height").toInt(1024));
    }
}

Pointer::~Pointer()
{
    // The pointer belongs to the connection and goes first; the roundtrip lets the compositor
    // handle its destroy request before the disconnect.
    if (m_pointer)
        zwlr_virtual_pointer_v1_destroy(m_pointer);
    if (m_display) {
        wl_display_roundtrip(m_display);
        wl_display_disconnect(m_display);
    }
}

void Pointer::frame()
{
    zwlr_virtual_pointer_v1_frame(m_pointer);
    wl_display_roundtrip(m_display);
}

void Pointer::moveTo(QPoint p)
{
    if (!m_pointer)
        return;
    // The position counts relative to the extent: (640, 512) in 1280 by 1024 is the middle.
    // Coordinates must not be negative, as the unsigned cast turns -1 into 4294967295.
    zwlr_virtual_pointer_v1_motion_absolute(m_pointer, nowMs(), std::uint32_t(p.x()), std::uint32_t(p.y()),
                                            std::uint32_t(m_extent.width()), std::uint32_t(m_extent.height()));
    frame();
}

void Pointer::button(bool press)
{
    if (!m_pointer)
        return;
    zwlr_virtual_pointer_v1_button(m_pointer, nowMs(), BTN_LEFT,
                                   press ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    frame();
}

void HandPointer::click(QPoint p)
{
    moveTo(p);
    QTest::qWait(handPaceMs);
    button(true);
    QTest::qWait(handPaceMs);
    button(false);
}

// Needs at least one point, as first() must not be called on an empty list; a single point amounts
// to a click. Three points take four pauses, 80 ms, the last of which keeps the final move and the
// release apart.
void HandPointer::stroke(const QList<QPoint> &points)
{
    moveTo(points.first());
    QTest::qWait(handPaceMs);
    button(true);
    for (const QPoint &p : points.mid(1)) {
        QTest::qWait(handPaceMs);
        moveTo(p);
    }
    QTest::qWait(handPaceMs);
    button(false);
}

} // namespace inkvane::test
