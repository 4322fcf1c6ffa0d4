// The Win32 backend against real windows under Wine: the tests' own conversation
// windows in processes of their own, and a Qt window of the test itself.
#include "Win32TestKit.h"

#include "platform/win32/Integrity.h"
#include "platform/win32/Win32Desktop.h"
#include "platform/win32/WindowIdentity.h"
#include "send/PadPng.h"

#include <algorithm>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

using namespace inkvane;
using namespace inkvane::test;

// QTest::addColumn and QFETCH carry a KeyString through Qt's metatype system. The macro
// specialises a Qt template, so it must stand at global scope, outside the anonymous namespace
// below.
Q_DECLARE_METATYPE(inkvane::KeyString)

namespace {

const QString conversationTitle = QStringLiteral("与 好友 聊天中");

// Physical pixels per logical pixel on the primary screen. Tests that convert between the two rely
// on their windows lying on that screen; at 1.5, physical 120 is logical 80.
qreal scale()
{
    return QGuiApplication::primaryScreen()->devicePixelRatio();
}

// Keeps the key lines in their order and drops the rest. After a Ctrl+V the test window logs its
// "pasted ..." line between "down 56" and "up 56", which would break a comparison of keys alone.
QStringList keysOnly(const QStringList &log)
{
    QStringList keys;
    for (const QString &line : log) {
        if (line.startsWith(QLatin1String("down ")) || line.startsWith(QLatin1String("up ")))
            keys << line;
    }
    return keys;
}

// A pad-like picture: white, with strokes in a few colours, one pixel wide and wider.
QImage drawing()
{
    // RGB32 matters to pictureCountsAsReadByThePastingProgram(), which converts the pasted PNG to
    // this format and compares whole images with ==.
    QImage image(97, 61, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(2, 3, 90, 57);
    p.setPen(QPen(QColor(0xd0, 0x20, 0x30), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(10, 50, 80, 8);
    p.setPen(QPen(QColor(0x10, 0x60, 0xf0), 3));
    p.drawPoint(48, 30);
    return image;
}

// Counts the pixels whose colours differ, after bringing both images to RGB32 so that neither
// pixel format nor alpha counts. Images of different size give -1, so a comparison with 0 fails
// for them too.
int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int differ = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col)
            differ += x.pixel(col, row) != y.pixel(col, row);
    }
    return differ;
}

} // namespace

// Each test drives the one shared Win32Desktop and checks the outcome by other means: direct Win32
// calls, Qt's own view of screens and windows, or the log and saved files of a test window in
// another process. What other processes do arrives late, so expected changes are polled with QTRY_
// macros, while things that must not happen get a fixed wait first. Foreground window, key state,
// clipboard and clipboard watcher outlive a single test, so a test that holds a key or sets a
// watcher undoes it at its end.
class TestWin32Desktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void foregroundFollowsActivation();
    void topmostByItsOwnChoiceStaysTopmost();
    void titles_data();
    void titles();
    void classNames();
    void rectangles();
    void ownWindowMovesByItsVisibleFrame_data();
    void ownWindowMovesByItsVisibleFrame();
    void goneWindowFailsCleanly();
    void monitorsAreQtsScreens();
    void stackedAboveWithoutActivation();
    void keysInOrder_data();
    void keysInOrder();
    void noKeysUnlessForeground();
    void heldModifierIsSeen();
    void clipboardFormatsHoldThePicture();
    void pictureCountsAsReadByThePastingProgram();
    void pictureTakenOverByAnotherProgram();

private:
    // QTEST_MAIN creates the application object before the test object, so the backend opens with
    // a running QGuiApplication behind it.
    std::unique_ptr<Win32Desktop> m_desktop = Win32Desktop::open();
};

void TestWin32Desktop::initTestCase()
{
    // A skip in initTestCase() skips every test of the class, not just this function.
    if (qEnvironmentVariableIsEmpty("INKVANE_TESTWIN"))
        QSKIP("INKVANE_TESTWIN does not name the test window program");
    // The tests cast QWidget::winId() to HWND, which holds only under Qt's "windows" platform
    // plugin.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
    // A run at a display scale of its own says which, so that it cannot pass at 100 % unnoticed.
    if (const QString expected = qEnvironmentVariable("INKVANE_EXPECT_SCALE"); !expected.isEmpty())
        QCOMPARE(scale(), expected.toDouble());
}

// Activates a, then b, then a again, so the last round takes the foreground back from a window
// that was itself activated by the backend. Each round also checks that the other window no longer
// counts as active.
void TestWin32Desktop::foregroundFollowsActivation()
{
    TestWindow a(conversationTitle, QRect(60, 60, 300, 200));
    TestWindow b(QStringLiteral("旁观者"), QRect(500, 300, 300, 200));
    QVERIFY(a.handle() && b.handle());
    for (const TestWindow *w : {&a, &b, &a}) {
        QVERIFY(m_desktop->requestActivation(w->id()));
        // A busy machine runs Wine's servers and both windows' processes slowly.
        QVERIFY2(QTest::qWaitFor([&] { return m_desktop->isActiveWindow(w->id()); }, 10000),
                 qPrintable(QStringLiteral("not active after 10 s: 0x%1; the foreground window is 0x%2, the window "
                                           "manager's active X window 0x%3 (the window's own 0x%4)")
                                .arg(reinterpret_cast<quintptr>(w->handle()), 0, 16)
                                .arg(reinterpret_cast<quintptr>(GetForegroundWindow()), 0, 16)
                                .arg(xActiveWindow(), 0, 16)
                                .arg(xWindowOf(w->handle()), 0, 16)));
        QCOMPARE(m_desktop->foregroundWindow(), std::optional<WindowId>(w->id()));
        const TestWindow *other = w == &a ? &b : &a;
        QVERIFY(!m_desktop->isActiveWindow(other->id()));
        // Raised through the topmost band, never left in it.
        QTRY_VERIFY(!(GetWindowLongPtrW(w->handle(), GWL_EXSTYLE) & WS_EX_TOPMOST));
    }
}

// The counterpart of the check in foregroundFollowsActivation(): a window that was topmost before
// the activation must keep the bit afterwards.
void TestWin32Desktop::topmostByItsOwnChoiceStaysTopmost()
{
    TestWindow w(conversationTitle);
    QVERIFY(w.handle());
    QVERIFY(SetWindowPos(w.handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    QVERIFY(m_desktop->requestActivation(w.id()));
    QTRY_VERIFY(m_desktop->isActiveWindow(w.id()));
    // Without this pause the check below could pass before a late removal of the topmost bit had
    // taken effect.
    QTest::qWait(100);
    QVERIFY(GetWindowLongPtrW(w.handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
}

// Titles are limited to 255 bytes of UTF-8 and cut only between whole characters. The rows sit on
// either side of that limit for characters of one, three and four bytes.
void TestWin32Desktop::titles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    const QString chat = QStringLiteral("聊");
    QTest::newRow("chinese") << conversationTitle << conversationTitle;
    // An empty title is still a title: the backend must return an empty string, not the nullopt
    // that stands for a window that is gone.
    QTest::newRow("empty") << QString() << QString();
    // The character takes 3 bytes in UTF-8, so 85 of them make exactly 255 and nothing is cut.
    QTest::newRow("exactly 255 bytes") << chat.repeated(85) << chat.repeated(85);
    // The leading "a" shifts the characters by one byte: 1 + 84 * 3 = 253 fits, and one more would
    // end at 256, so two bytes of the limit stay unused.
    QTest::newRow("cut inside a character") << QStringLiteral("a") + chat.repeated(100)
                                            << QStringLiteral("a") + chat.repeated(84);
    // Each emoji is 4 bytes in UTF-8 and two UTF-16 units. 63 of them make 252 bytes and a 64th
    // would reach 256; half a pair must not be left at the end.
    QTest::newRow("cut inside a surrogate pair") << QStringLiteral("\U0001F600").repeated(70)
                                                 << QStringLiteral("\U0001F600").repeated(63);
    QTest::newRow("latin, long") << QString(300, QLatin1Char('x')) << QString(255, QLatin1Char('x'));
}

void TestWin32Desktop::titles()
{
    QFETCH(QString, title);
    QFETCH(QString, expected);
    TestWindow w(conversationTitle);
    QVERIFY(w.handle());
    // wchar_t is 16 bits wide on Windows, so QString's UTF-16 data can be passed as it is.
    QVERIFY(SetWindowTextW(w.handle(), reinterpret_cast<const wchar_t *>(title.utf16())));
    QCOMPARE(m_desktop->windowTitle(w.id()), std::optional<QString>(expected));
    QVERIFY(m_desktop->windowTitle(w.id())->toUtf8().size() <= 255);
}

void TestWin32Desktop::classNames()
{
    TestWindow w(conversationTitle);
    QVERIFY(w.handle());
    // The name is the one testwin.c registers for its window class; the two must be changed
    // together.
    QCOMPARE(m_desktop->windowClassNames(w.id()), std::optional<QStringList>(QStringList{QStringLiteral("InkvaneTestConversation")}));
    QVERIFY(w.close());
    QCOMPARE(m_desktop->windowClassNames(w.id()), std::nullopt);
}

// The window is placed in physical pixels and must be reported in logical ones, unrounded. At a
// scale of 1.5 the rectangle 120,140 333x222 becomes 80,93.33 222x148.
void TestWin32Desktop::rectangles()
{
    TestWindow w(conversationTitle);
    QVERIFY(w.handle());
    const QRect physical(120, 140, 333, 222);
    QVERIFY(SetWindowPos(w.handle(), nullptr, physical.x(), physical.y(), physical.width(), physical.height(),
                         SWP_NOZORDER | SWP_NOACTIVATE));
    // Wine has no invisible borders: the visible frame is the window's rectangle.
    QTRY_COMPARE(frameOf(w.handle()), physical);
    const qreal s = scale();
    const QRectF expected(QPointF(physical.topLeft()) / s, QSizeF(physical.size()) / s);
    QCOMPARE(m_desktop->windowRect(w.id()), std::optional<QRectF>(expected));

    // A minimised window has no place to dock to.
    ShowWindow(w.handle(), SW_MINIMIZE);
    QTRY_VERIFY(IsIconic(w.handle()));
    // No rectangle does not mean no window: callers must tell a minimised window from a closed one
    // with windowExists().
    QCOMPARE(m_desktop->windowRect(w.id()), std::nullopt);
    QVERIFY(m_desktop->windowExists(w.id()));
}

// Targets are in logical pixels. The fractional row forces a rounding: at scale 1, 333.5 goes to
// physical 334 and 201.25 to 201.
void TestWin32Desktop::ownWindowMovesByItsVisibleFrame_data()
{
    QTest::addColumn<QPointF>("target");
    QTest::newRow("whole pixels") << QPointF(200, 150);
    QTest::newRow("a fraction") << QPointF(333.5, 201.25);
    QTest::newRow("near the origin") << QPointF(0, 1);
}

void TestWin32Desktop::ownWindowMovesByItsVisibleFrame()
{
    QFETCH(QPointF, target);
    QWidget own;
    own.resize(200, 100);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    // Qt's bare winId() serves as the id here, so the backend has to accept it for a window of its
    // own process as it accepts a TestWindow's id().
    const WindowId id = own.winId();
    QVERIFY(m_desktop->moveWindowFrame(id, target));
    const qreal s = scale();
    const QPoint physical(qRound(target.x() * s), qRound(target.y() * s));
    QTRY_COMPARE(frameOf(reinterpret_cast<HWND>(own.winId())).topLeft(), physical);
    // Where the program sees it, the same within the rounding to a physical pixel.
    const QPointF seen = m_desktop->windowRect(id)->topLeft();
    // Rounding to a physical pixel moves the frame by at most half of one, which is 0.5 / s in
    // logical pixels. At scale 1 the target 333.5 is seen at 334, exactly on that bound, so the
    // small addition keeps floating-point error from failing it.
    const qreal halfPixel = 0.5 / s + 1e-9;
    QVERIFY2(qAbs(seen.x() - target.x()) <= halfPixel && qAbs(seen.y() - target.y()) <= halfPixel,
             qPrintable(QStringLiteral("seen at %1,%2").arg(seen.x()).arg(seen.y())));
    // Asked again for the same place, nothing moves.
    QVERIFY(m_desktop->moveWindowFrame(id, target));
    QCOMPARE(frameOf(reinterpret_cast<HWND>(own.winId())).topLeft(), physical);
}

// Every call on the id of a closed window must report failure through its return value, false or
// nullopt. The id and the handle are kept outside the inner scope so that they outlive the
// TestWindow.
void TestWin32Desktop::goneWindowFailsCleanly()
{
    WindowId id = 0;
    HWND handle = nullptr;
    {
        TestWindow w(conversationTitle);
        QVERIFY(w.handle());
        id = w.id();
        handle = w.handle();
        QVERIFY(m_desktop->windowExists(id));
        // The same handle under another thread's name is another window.
        QVERIFY(!m_desktop->windowExists(id ^ (WindowId{1} << 40)));
        QVERIFY(!m_desktop->windowTitle(id ^ (WindowId{1} << 40)));
        QVERIFY(w.close());
    }
    // Confirms through Windows itself that the handle is dead, so the failures expected below are
    // due to the missing window.
    QVERIFY(!IsWindow(handle));
    QVERIFY(!m_desktop->windowExists(id));
    QCOMPARE(m_desktop->windowTitle(id), std::nullopt);
    QCOMPARE(m_desktop->windowRect(id), std::nullopt);
    QVERIFY(!m_desktop->requestActivation(id));
    QVERIFY(!m_desktop->isActiveWindow(id));
    QVERIFY(!m_desktop->typeKeysInto(id, KeyString::CtrlV));
    QVERIFY(!m_desktop->moveWindowFrame(id, QPointF(10, 10)));
}

// The monitors in Qt's logical pixels, as Qt's screens have them, at every display scale.
void TestWin32Desktop::monitorsAreQtsScreens()
{
    const std::vector<MonitorArea> monitors = m_desktop->monitorAreas();
    const auto screens = QGuiApplication::screens();
    // Equal counts, together with a match for each screen below, leave no room for an extra
    // monitor, while the order of the two lists stays free.
    QCOMPARE(monitors.size(), std::size_t(screens.size()));
    for (const QScreen *screen : screens) {
        const auto it = std::find_if(monitors.begin(), monitors.end(),
                                     [&](const MonitorArea &m) { return m.monitor == QRectF(screen->geometry()); });
        QVERIFY2(it != monitors.end(), qPrintable(screen->name()));
        QVERIFY(!it->workArea.isEmpty());
        QVERIFY(it->monitor.contains(it->workArea));
        QCOMPARE(it->workArea, QRectF(screen->availableGeometry()));
    }
}

// Puts a window of this process above the conversation window while the latter keeps the
// foreground.
void TestWin32Desktop::stackedAboveWithoutActivation()
{
    TestWindow chat(conversationTitle, QRect(60, 60, 300, 200));
    QVERIFY(chat.handle());
    QWidget own;
    own.setGeometry(100, 100, 200, 100);
    own.show();
    QVERIFY(QTest::qWaitForWindowExposed(&own));
    QVERIFY(m_desktop->requestActivation(chat.id()));
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop->isActiveWindow(chat.id()), 3000);
    const auto ownHandle = reinterpret_cast<HWND>(own.winId());
    const auto above = [&] {
        // GW_HWNDPREV steps to the next window higher in the Z order and gives null past the
        // topmost one, so the walk meets ownHandle only if it lies above the conversation window.
        for (HWND w = GetWindow(chat.handle(), GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV)) {
            if (w == ownHandle)
                return true;
        }
        return false;
    };
    // The activation raises the conversation window; the window manager may restack it a moment later.
    QTRY_VERIFY(!above());
    QVERIFY(m_desktop->stackAbove(own.winId(), chat.id()));
    QTRY_VERIFY(above());
    QVERIFY(m_desktop->isActiveWindow(chat.id()));
    // With a reference id whose handle is right but whose thread part is wrong, the call must
    // refuse instead of stacking above whatever has that handle.
    QVERIFY(!m_desktop->stackAbove(own.winId(), chat.id() ^ (WindowId{1} << 40)));
}

// The expected lines are virtual-key codes in hex as testwin.c logs them: 11 is Ctrl, 56 is V, 0D
// is Enter. The modifier goes down first and comes up last, so the key is pressed and released
// while Ctrl is held.
void TestWin32Desktop::keysInOrder_data()
{
    QTest::addColumn<KeyString>("keys");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("^v") << KeyString::CtrlV << QStringList{"down 11", "down 56", "up 56", "up 11"};
    QTest::newRow("{enter}") << KeyString::Enter << QStringList{"down 0D", "up 0D"};
    QTest::newRow("^{enter}") << KeyString::CtrlEnter << QStringList{"down 11", "down 0D", "up 0D", "up 11"};
}

void TestWin32Desktop::keysInOrder()
{
    QFETCH(KeyString, keys);
    QFETCH(QStringList, expected);
    TestWindow w(conversationTitle);
    QVERIFY(w.handle());
    QVERIFY(m_desktop->requestActivation(w.id()));
    QTRY_VERIFY(m_desktop->isActiveWindow(w.id()));
    QVERIFY(win32::keysWouldReach(w.handle()));
    QVERIFY(m_desktop->typeKeysInto(w.id(), keys));
    // Compared through keysOnly() because the Ctrl+V row also makes the test window log a "pasted"
    // line.
    QTRY_COMPARE(keysOnly(w.log()), expected);
}

// Typing into a window that is not in the foreground must fail and send nothing. Injected keys go
// to whichever window has the focus, so the bystander's log is checked as well as the target's.
void TestWin32Desktop::noKeysUnlessForeground()
{
    TestWindow target(conversationTitle, QRect(60, 60, 300, 200));
    TestWindow other(QStringLiteral("旁观者"), QRect(500, 300, 300, 200));
    QVERIFY(target.handle() && other.handle());
    QVERIFY(bringToFront(other.handle()));
    QVERIFY(!m_desktop->typeKeysInto(target.id(), KeyString::CtrlEnter));
    // A stray key would reach a log only after the other process had handled it, so an immediate
    // check would prove nothing.
    QTest::qWait(200);
    QCOMPARE(target.log(), QStringList());
    QCOMPARE(other.log(), QStringList());
}

void TestWin32Desktop::heldModifierIsSeen()
{
    TestWindow w(conversationTitle);
    QVERIFY(w.handle() && bringToFront(w.handle()));
    // Needs a keyboard with no modifier down at the start; a key left held by an earlier test
    // would fail here.
    QVERIFY(!m_desktop->modifiersHeld());
    INPUT shift{};
    shift.type = INPUT_KEYBOARD;
    shift.ki.wVk = VK_SHIFT;
    // SendInput changes the key state of the whole session, not just of this program. The zeroed
    // dwFlags means a press, and the release below is needed so that later tests do not type with
    // Shift held.
    QCOMPARE(SendInput(1, &shift, sizeof shift), 1u);
    QTRY_VERIFY(m_desktop->modifiersHeld());
    shift.ki.dwFlags = KEYEVENTF_KEYUP;
    QCOMPARE(SendInput(1, &shift, sizeof shift), 1u);
    QTRY_VERIFY(!m_desktop->modifiersHeld());
}

// One picture is read back in three ways: through CF_BITMAP, through CF_DIB and as the registered
// "PNG" format. Each file the test window saves must match it pixel for pixel.
void TestWin32Desktop::clipboardFormatsHoldThePicture()
{
    const QImage picture = drawing();
    const QByteArray png = encodePadPng(picture);
    QVERIFY(!png.isEmpty());
    m_desktop->clearClipboard();
    QVERIFY(m_desktop->putImageOnClipboard(picture, png));

    TestWindow w(conversationTitle);
    QVERIFY(w.handle());
    QVERIFY(m_desktop->requestActivation(w.id()));
    QTRY_VERIFY(m_desktop->isActiveWindow(w.id()));
    QVERIFY(m_desktop->typeKeysInto(w.id(), KeyString::CtrlV));
    // The window reads the clipboard while this program's event loop renders it.
    QTRY_VERIFY_WITH_TIMEOUT(w.log().contains(QStringLiteral("pasted bitmap=1 dib=1 png=1")), 5000);

    QFile pngFile(w.pastedFile(QStringLiteral(".png")));
    QVERIFY(pngFile.open(QIODevice::ReadOnly));
    // The PNG must arrive byte for byte as encoded, with no padding at its end; the pixel
    // comparison below would not notice such a change.
    QCOMPARE(pngFile.readAll(), png);
    for (const QString &suffix : {QStringLiteral("-bitmap.bmp"), QStringLiteral("-dib.bmp"), QStringLiteral(".png")}) {
        const QImage pasted(w.pastedFile(suffix));
        QVERIFY2(!pasted.isNull(), qPrintable(suffix));
        QCOMPARE(pasted.size(), picture.size());
        QCOMPARE(differingPixels(pasted, picture), 0);
    }
}

// The state of an offered picture is kept per asking window: after the target pastes, it reads as
// Read for the target and still as Waiting for the bystander.
void TestWin32Desktop::pictureCountsAsReadByThePastingProgram()
{
    TestWindow target(conversationTitle, QRect(60, 60, 300, 200));
    TestWindow other(QStringLiteral("旁观者"), QRect(500, 300, 300, 200));
    QVERIFY(target.handle() && other.handle());
    int told = 0;
    m_desktop->setClipboardWatcher([&] { ++told; });
    const QImage picture = drawing();
    // The picture is offered before its PNG exists, and the encoded bytes follow in a second call.
    // Both come before the paste, so the target finds all three formats.
    QVERIFY(m_desktop->offerPicture(picture));
    m_desktop->providePicturePng(encodePadPng(picture));
    QCOMPARE(m_desktop->clipboardPicture(target.id()), ClipboardPicture::Waiting);

    QVERIFY(m_desktop->requestActivation(target.id()));
    QTRY_VERIFY(m_desktop->isActiveWindow(target.id()));
    QVERIFY(m_desktop->typeKeysInto(target.id(), KeyString::CtrlV));
    QTRY_COMPARE(m_desktop->clipboardPicture(target.id()), ClipboardPicture::Read);
    QTRY_VERIFY(told > 0);
    // The one that pasted has read it; another program has not.
    QCOMPARE(m_desktop->clipboardPicture(other.id()), ClipboardPicture::Waiting);
    QVERIFY(target.log().contains(QStringLiteral("pasted bitmap=1 dib=1 png=1")));
    QCOMPARE(QImage(target.pastedFile(QStringLiteral(".png"))).convertToFormat(QImage::Format_RGB32), picture);
    // The watcher holds a reference to the local counter, so it must be removed before this
    // function returns.
    m_desktop->setClipboardWatcher({});
}

void TestWin32Desktop::pictureTakenOverByAnotherProgram()
{
    TestWindow target(conversationTitle);
    QVERIFY(target.handle());
    int told = 0;
    m_desktop->setClipboardWatcher([&] { ++told; });
    const QImage picture = drawing();
    QVERIFY(m_desktop->offerPicture(picture));
    m_desktop->providePicturePng(encodePadPng(picture));
    QCOMPARE(m_desktop->clipboardPicture(target.id()), ClipboardPicture::Waiting);

    // Another owner puts text on the clipboard, as a program copying would.
    QVERIFY(OpenClipboard(target.handle()));
    QVERIFY(EmptyClipboard());
    // Clipboard memory must be movable. Four units hold "abc" and its terminating zero.
    HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, 4 * sizeof(wchar_t));
    QVERIFY(text);
    wcscpy(static_cast<wchar_t *>(GlobalLock(text)), L"abc");
    GlobalUnlock(text);
    // Once this succeeds the system owns the memory, so it is not freed here.
    QVERIFY(SetClipboardData(CF_UNICODETEXT, text));
    QVERIFY(CloseClipboard());
    QTRY_COMPARE(m_desktop->clipboardPicture(target.id()), ClipboardPicture::TakenOver);
    QTRY_VERIFY(told > 0);
    m_desktop->setClipboardWatcher({});
}

QTEST_MAIN(TestWin32Desktop)
#include "tst_win32_desktop.moc"
