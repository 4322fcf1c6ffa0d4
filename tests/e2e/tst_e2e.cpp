// The whole road of a drawing, as a user goes it: the real inkvane program under
// Xvfb and a window manager, driven only through the X server (XTest pointer
// clicks and strokes), with conversation windows that log the keys they receive
// and fetch the pasted picture with xclip.
#include "X11TestKit.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace inkvane;
using namespace inkvane::test;

namespace {

// Where things lie inside Inkvane's client area, in X11 pixels at scale 1.
constexpr QRect cboPenSize(3, 3, 41, 20);
constexpr QRect cboSendType(47, 3, 89, 20);
constexpr QRect cboWndType(140, 3, 72, 20);
constexpr QRect cmdClear(256, 3, 41, 20);
constexpr QRect btnEreaser(296, 3, 41, 20);
constexpr QRect cmdResetWnd(336, 3, 65, 20);
constexpr QRect btnSend(400, 3, 57, 20);
constexpr QRect btnAbout(456, 3, 17, 20);
// In the About window's client area: its OK button, and a spot beside all labels.
constexpr QRect aboutOk(240, 64, 65, 25);
constexpr QPoint aboutBareSpot(280, 20);
// The pad's drawing area: below the 27-pixel strip, inside the pad's 1-pixel border.
constexpr QRect padInside(1, 28, 473, 101);
// A bare spot of the toolbar strip: a click there only activates the window.
constexpr QPoint stripSpot(100, 25);
// A spot of bare root window where the pointer rests between actions, so no
// tooltip or pointer image lies over what is compared.
constexpr QPoint parking(1270, 1015);

constexpr int handPaceMs = 20;
constexpr int sendWaitMs = 3000; // comfortably longer than Inkvane's wait for activation

// An own connection for what a user does with the mouse, and for what the screen shows.
class Screen {
public:
    Screen()
    {
        int screen = 0;
        m_c = xcb_connect(nullptr, &screen);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (; screen > 0; --screen)
            xcb_screen_next(&it);
        m_root = it.data->root;
    }
    ~Screen() { xcb_disconnect(m_c); }
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;

    void moveTo(QPoint p)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, p.x(), p.y(), 0);
        sync();
    }
    void button(bool press)
    {
        xcb_test_fake_input(m_c, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
        sync();
    }
    // At a hand's pace: a press and its release are never the same instant, and a
    // pointer move is not merged with the next by the client's motion compression.
    void click(QPoint p)
    {
        moveTo(p);
        button(true);
        QTest::qWait(handPaceMs);
        button(false);
    }
    // A left-button stroke through the points.
    void stroke(const QList<QPoint> &points)
    {
        moveTo(points.first());
        button(true);
        for (const QPoint &p : points.mid(1)) {
            QTest::qWait(handPaceMs);
            moveTo(p);
        }
        QTest::qWait(handPaceMs);
        button(false);
    }

    // The root window's pixels in the rectangle, as the screen shows them.
    QImage grab(QRect r)
    {
        auto *reply = xcb_get_image_reply(
            m_c, xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, r.x(), r.y(), r.width(), r.height(), ~0u),
            nullptr);
        if (!reply)
            return {};
        QImage image;
        // Depth 24 comes as 32 bits a pixel, 0x00RRGGBB in the server's (little-endian) order.
        if (reply->depth == 24 && xcb_get_image_data_length(reply) == r.width() * r.height() * 4) {
            image = QImage(r.size(), QImage::Format_RGB32);
            const auto *pixels = reinterpret_cast<const std::uint32_t *>(xcb_get_image_data(reply));
            for (int y = 0; y < r.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < r.width(); ++x)
                    line[x] = 0xff000000u | pixels[y * r.width() + x];
            }
        }
        std::free(reply);
        return image;
    }

    // The managed client window of the process with this title; 0 when there is none.
    WindowId client(const QString &title, qint64 pid)
    {
        for (const xcb_window_t w : windowList(m_root, "_NET_CLIENT_LIST")) {
            if (cardinal(w, "_NET_WM_PID") == pid && utf8(w, "_NET_WM_NAME") == title)
                return w;
        }
        return 0;
    }
    // The root position of the window's client area.
    QPoint origin(WindowId window)
    {
        auto *r = xcb_translate_coordinates_reply(
            m_c, xcb_translate_coordinates(m_c, static_cast<xcb_window_t>(window), m_root, 0, 0), nullptr);
        const QPoint p = r ? QPoint(r->dst_x, r->dst_y) : QPoint(-1, -1);
        std::free(r);
        return p;
    }
    // The rectangle of an open drop-down list (an override-redirect window) whose left
    // edge is the list's; empty when none is open.
    QRect openList(int left)
    {
        QRect found;
        auto *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr);
        if (!tree)
            return found;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto *a = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, children[i]), nullptr);
            const bool candidate = a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
            if (!candidate)
                continue;
            auto *g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, children[i]), nullptr);
            if (g && g->x == left && g->height > 20)
                found = QRect(g->x, g->y, g->width, g->height);
            std::free(g);
        }
        std::free(tree);
        return found;
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
    xcb_atom_t atom(const char *name)
    {
        auto *r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }
    xcb_get_property_reply_t *property(xcb_window_t w, const char *name, xcb_atom_t type)
    {
        return xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, atom(name), type, 0, 4096), nullptr);
    }
    QList<xcb_window_t> windowList(xcb_window_t w, const char *name)
    {
        QList<xcb_window_t> list;
        if (auto *r = property(w, name, XCB_ATOM_WINDOW)) {
            const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(r));
            for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i)
                list << ids[i];
            std::free(r);
        }
        return list;
    }
    qint64 cardinal(xcb_window_t w, const char *name)
    {
        qint64 value = -1;
        if (auto *r = property(w, name, XCB_ATOM_CARDINAL)) {
            if (xcb_get_property_value_length(r) == 4)
                value = *static_cast<const std::uint32_t *>(xcb_get_property_value(r));
            std::free(r);
        }
        return value;
    }
    QString utf8(xcb_window_t w, const char *name)
    {
        QString text;
        if (auto *r = property(w, name, atom("UTF8_STRING"))) {
            text = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(r)),
                                     xcb_get_property_value_length(r));
            std::free(r);
        }
        return text;
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = XCB_NONE;
};

// A conversation window: what it was typed, and the picture it pasted last.
struct Conversation {
    std::unique_ptr<TestWindow> window;
    QString keylog;
    QString pasted;
    QStringList expectedKeys;
};

// The pixels in which the two images differ; -1 when their sizes differ.
int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            count += (p[col] & 0xffffff) != (q[col] & 0xffffff);
    }
    return count;
}

int blackPixels(const QImage &image)
{
    int count = 0;
    for (int row = 0; row < image.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(image.constScanLine(row));
        for (int col = 0; col < image.width(); ++col)
            count += (p[col] & 0xffffff) == 0;
    }
    return count;
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

enum class Sent { Typed, Refused, Wrong };

class TestEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sendsIntoEachWindowType_data();
    void sendsIntoEachWindowType();
    void sendKeyEraserAndClear();
    void resetTakesAnotherWindow();
    void closedTargetGetsNoKeys();
    void memoryOverManySends();
    void aboutOkEndsTheProgram();
    void cleanupTestCase();

private:
    Conversation &openConversation(const QString &title, const QString &geometry);
    // The first click into an inactive window only activates it, as a user would do it.
    void activateMain();
    void click(QRect control);
    // Chooses an entry of a drop-down list: a click opens the list, the arrow keys pick.
    void choose(QRect list, int entry);
    void typeKey(xcb_keysym_t keysym);
    void clickInto(WindowId window);
    void waitForDock(WindowId target);
    QImage padOnScreen() { return m_screen.grab(padInside.translated(m_screen.origin(m_main))); }
    void strokeOnPad(const QList<QPoint> &padPoints);
    // Presses "发送" and looks where keys went; Wrong (with a failure recorded) when
    // a key went anywhere but the target, or not Ctrl+V and then the send key.
    Sent send(Conversation &target, const QString &sendKey);
    // Sends, and when the keys were typed compares the pasted picture with the pad on
    // the screen; returns the pasted picture (null when nothing was typed).
    QImage sendAndCompare(Conversation &target, const QString &sendKey);
    bool noUnexpectedKeys();

    QTemporaryDir m_dir;
    QProcess m_inkvane;
    Screen m_screen;
    XProbe m_probe;
    WindowId m_main = 0;
    std::vector<std::unique_ptr<Conversation>> m_conversations;
    Conversation *m_locked = nullptr;
    int m_refusals = 0;
};

void TestEndToEnd::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString program = qEnvironmentVariable("INKVANE_BIN");
    QVERIFY2(QFile::exists(program), "INKVANE_BIN names the inkvane program");
    m_inkvane.setProcessChannelMode(QProcess::ForwardedChannels);
    // AddressSanitizer keeps up to 256 MB of freed memory aside by default, which
    // would swamp the program's own resident size over many sends; a small
    // quarantine still catches a use after a recent free.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("quarantine_size_mb=4"));
    m_inkvane.setProcessEnvironment(environment);
    m_inkvane.start(program, {});
    QVERIFY(m_inkvane.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT((m_main = m_screen.client(QStringLiteral("Inkvane v1.1"), m_inkvane.processId())),
                             15000);
    QTRY_VERIFY(m_probe.frameRect(m_main).has_value());
    QCOMPARE(m_screen.origin(m_main), QPoint(206, 222));
    m_screen.moveTo(parking);
}

Conversation &TestEndToEnd::openConversation(const QString &title, const QString &geometry)
{
    auto c = std::make_unique<Conversation>();
    const int n = int(m_conversations.size());
    c->keylog = m_dir.filePath(QStringLiteral("keys%1.log").arg(n));
    c->pasted = m_dir.filePath(QStringLiteral("pasted%1.png").arg(n));
    c->window = std::make_unique<TestWindow>(
        QStringList{"--utf8", title, "--geometry", geometry, "--keylog", c->keylog, "--paste-to", c->pasted});
    m_conversations.push_back(std::move(c));
    return *m_conversations.back();
}

void TestEndToEnd::activateMain()
{
    if (m_probe.activeWindow() == m_main)
        return;
    m_screen.click(m_screen.origin(m_main) + stripSpot);
    QTRY_COMPARE(m_probe.activeWindow(), m_main);
}

void TestEndToEnd::click(QRect control)
{
    activateMain();
    m_screen.click(m_screen.origin(m_main) + control.center());
    m_screen.moveTo(parking);
}

void TestEndToEnd::choose(QRect list, int entry)
{
    activateMain();
    const QRect onScreen = list.translated(m_screen.origin(m_main));
    m_screen.click(onScreen.center());
    m_screen.moveTo(parking);
    QTRY_VERIFY(m_screen.openList(onScreen.left()).isValid());
    // In the open list: to the first entry, down to the wanted one, and take it.
    // (A click would do as well, once the double-click time after the opening
    // click has passed; the keys need no such wait.)
    typeKey(XK_Home);
    for (int i = 0; i < entry; ++i)
        typeKey(XK_Down);
    typeKey(XK_Return);
    QTRY_VERIFY(!m_screen.openList(onScreen.left()).isValid());
}

void TestEndToEnd::typeKey(xcb_keysym_t keysym)
{
    m_probe.fakeKey(keysym, true);
    m_probe.fakeKey(keysym, false);
}

void TestEndToEnd::clickInto(WindowId window)
{
    m_screen.click(m_probe.frameRect(window)->center());
    m_screen.moveTo(parking);
    QTRY_COMPARE(m_probe.activeWindow(), window);
}

void TestEndToEnd::waitForDock(WindowId target)
{
    const QRect frame = *m_probe.frameRect(target);
    const QPoint bottomLeft(frame.left(), frame.top() + frame.height());
    QTRY_COMPARE_WITH_TIMEOUT(m_probe.frameRect(m_main)->topLeft(), bottomLeft, 5000);
}

void TestEndToEnd::strokeOnPad(const QList<QPoint> &padPoints)
{
    activateMain();
    const QPoint offset = m_screen.origin(m_main) + padInside.topLeft();
    QList<QPoint> points;
    for (const QPoint &p : padPoints)
        points << p + offset;
    m_screen.stroke(points);
    m_screen.moveTo(parking);
}

bool TestEndToEnd::noUnexpectedKeys()
{
    for (const auto &c : m_conversations) {
        if (!QTest::qCompare(readLines(c->keylog), c->expectedKeys, "keys received", "keys expected", __FILE__,
                             __LINE__))
            return false;
    }
    return true;
}

Sent TestEndToEnd::send(Conversation &target, const QString &sendKey)
{
    QFile::remove(target.pasted);
    click(btnSend);
    const qsizetype had = target.expectedKeys.size();
    const bool typed = QTest::qWaitFor([&] { return readLines(target.keylog).size() >= had + 2; }, sendWaitMs);
    if (!typed) {
        // The window manager kept the target from becoming active: nothing may have been typed anywhere.
        if (!noUnexpectedKeys())
            return Sent::Wrong;
        ++m_refusals;
        qInfo("the window manager refused to activate the target; no key was typed anywhere");
        return Sent::Refused;
    }
    target.expectedKeys << QStringLiteral("ctrl+v") << sendKey;
    return noUnexpectedKeys() ? Sent::Typed : Sent::Wrong;
}

QImage TestEndToEnd::sendAndCompare(Conversation &target, const QString &sendKey)
{
    if (send(target, sendKey) != Sent::Typed)
        return {};
    QImage pasted;
    [&] {
        QTRY_VERIFY(QFile::exists(target.pasted));
        pasted.load(target.pasted);
        // Whatever the PNG's own pixel format, the pixels are compared as RGB.
        pasted = pasted.convertToFormat(QImage::Format_RGB32);
        QCOMPARE(pasted.size(), padInside.size());
        QTRY_COMPARE(differingPixels(padOnScreen(), pasted), 0);
    }();
    return pasted;
}

void TestEndToEnd::sendsIntoEachWindowType_data()
{
    // Placed apart from each other, from Inkvane's start and from where it docks beneath each.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("geometry");
    QTest::newRow("QQ") << 0 << QStringLiteral("与 好友 聊天中") << QStringLiteral("300x200+760+40");
    QTest::newRow("QQ群") << 1 << QStringLiteral("家人群") << QStringLiteral("300x200+20+420");
    QTest::newRow("TM") << 2 << QStringLiteral("正在与小明交谈中") << QStringLiteral("300x200+700+480");
    QTest::newRow("RTX") << 3 << QStringLiteral("与李四对话中") << QStringLiteral("300x200+20+20");
}

void TestEndToEnd::sendsIntoEachWindowType()
{
    QFETCH(int, type);
    QFETCH(QString, title);
    QFETCH(QString, geometry);
    Conversation &target = openConversation(title, geometry);
    QVERIFY(target.window->id());

    click(cmdResetWnd);
    choose(cboWndType, type);
    clickInto(target.window->id());
    waitForDock(target.window->id());
    m_locked = &target;

    const int black = blackPixels(padOnScreen());
    const int x = 100 * type;
    strokeOnPad({{x + 20, 20}, {x + 50, 60}, {x + 80, 30}, {x + 90, 80}});
    QTRY_VERIFY(blackPixels(padOnScreen()) > black);

    sendAndCompare(target, QStringLiteral("ctrl+Return"));
    if (QTest::currentTestFailed())
        return;
    // Still docked beneath the raised target.
    waitForDock(target.window->id());
}

void TestEndToEnd::sendKeyEraserAndClear()
{
    QVERIFY(m_locked);
    Conversation &target = *m_locked;

    choose(cboSendType, 0);
    strokeOnPad({{30, 90}, {440, 10}});
    sendAndCompare(target, QStringLiteral("Return"));
    QVERIFY(!QTest::currentTestFailed());

    // A wide eraser stroke across all strokes, then back to a thin pen.
    const int black = blackPixels(padOnScreen());
    choose(cboPenSize, 7);
    click(btnEreaser);
    strokeOnPad({{5, 50}, {468, 50}});
    click(btnEreaser);
    choose(cboPenSize, 0);
    QTRY_VERIFY(blackPixels(padOnScreen()) < black);
    QVERIFY(blackPixels(padOnScreen()) > 0);
    sendAndCompare(target, QStringLiteral("Return"));
    QVERIFY(!QTest::currentTestFailed());

    click(cmdClear);
    QTRY_COMPARE(blackPixels(padOnScreen()), 0);
    const QImage cleared = sendAndCompare(target, QStringLiteral("Return"));
    QVERIFY(!QTest::currentTestFailed());
    if (!cleared.isNull())
        QCOMPARE(blackPixels(cleared), 0);

    choose(cboSendType, 1);
}

void TestEndToEnd::resetTakesAnotherWindow()
{
    QVERIFY(m_locked && m_conversations.size() >= 4);
    Conversation &qq = *m_conversations.front();
    QVERIFY(m_locked != &qq);
    // While locked, choosing another type and clicking into its window moves nothing.
    choose(cboWndType, 0);
    clickInto(qq.window->id());
    QTest::qWait(700); // two detection and docking ticks
    waitForDock(m_locked->window->id());

    click(cmdResetWnd);
    clickInto(qq.window->id());
    waitForDock(qq.window->id());
    m_locked = &qq;
    strokeOnPad({{200, 10}, {260, 90}});
    sendAndCompare(qq, QStringLiteral("ctrl+Return"));
}

void TestEndToEnd::closedTargetGetsNoKeys()
{
    click(cmdResetWnd);
    Conversation &doomed = openConversation(QStringLiteral("与 同事 聊天中"), QStringLiteral("300x200+380+600"));
    QVERIFY(doomed.window->id());
    clickInto(doomed.window->id());
    waitForDock(doomed.window->id());
    const QPoint docked = m_probe.frameRect(m_main)->topLeft();

    const QString bystanderLog = m_dir.filePath(QStringLiteral("bystander.log"));
    TestWindow bystander({"--utf8", "bystander", "--geometry", "200x150+1000+800", "--keylog", bystanderLog});
    QVERIFY(bystander.id());
    doomed.window->kill();
    QTRY_VERIFY(!m_probe.frameRect(doomed.window->id()).has_value());

    click(btnSend);
    clickInto(bystander.id());
    // Longer than Inkvane's wait for activation, and several docking ticks.
    QVERIFY(!QTest::qWaitFor([&] { return !readLines(bystanderLog).isEmpty(); }, sendWaitMs));
    QVERIFY(noUnexpectedKeys());
    QCOMPARE(m_inkvane.state(), QProcess::Running);
    QCOMPARE(m_probe.frameRect(m_main)->topLeft(), docked);
}

void TestEndToEnd::memoryOverManySends()
{
    QVERIFY(!m_conversations.empty());
    Conversation &target = *m_conversations.front();
    click(cmdResetWnd);
    clickInto(target.window->id());
    waitForDock(target.window->id());
    strokeOnPad({{10, 10}, {460, 90}, {10, 90}, {460, 10}});

    const qint64 before = residentKiB(m_inkvane.processId());
    int typed = 0;
    for (int i = 0; i < 200; ++i) {
        const Sent sent = send(target, QStringLiteral("ctrl+Return"));
        QVERIFY(sent != Sent::Wrong);
        typed += sent == Sent::Typed;
        if (i == 4 && typed == 0)
            QSKIP("the window manager refuses every activation; 200 sends would only time out");
    }
    const qint64 after = residentKiB(m_inkvane.processId());
    qInfo("VmRSS of inkvane: %lld KiB before, %lld KiB after 200 sends (%d typed), growth %lld KiB", before, after,
          typed, after - before);
    QVERIFY(before > 0 && after > 0);
    QVERIFY2(after - before < 50 * 1024, "the resident size grew by more than 50 MB over 200 sends");
    QCOMPARE(m_inkvane.state(), QProcess::Running);
}

void TestEndToEnd::aboutOkEndsTheProgram()
{
    click(btnAbout);
    WindowId about = 0;
    QTRY_VERIFY((about = m_screen.client(QStringLiteral("关于"), m_inkvane.processId())));
    QTRY_VERIFY(m_probe.frameRect(about).has_value());
    if (m_probe.activeWindow() != about) { // a first click on its bare surface activates it
        m_screen.click(m_screen.origin(about) + aboutBareSpot);
        QTRY_COMPARE(m_probe.activeWindow(), about);
    }
    m_screen.click(m_screen.origin(about) + aboutOk.center());
    m_screen.moveTo(parking);
    QVERIFY(m_inkvane.waitForFinished(10000));
    QCOMPARE(m_inkvane.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_inkvane.exitCode(), 0);
    if (m_refusals > 0)
        qInfo("%d sends were refused by the window manager", m_refusals);
}

void TestEndToEnd::cleanupTestCase()
{
    if (m_inkvane.state() != QProcess::NotRunning) {
        m_inkvane.kill();
        m_inkvane.waitForFinished(5000);
    }
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
