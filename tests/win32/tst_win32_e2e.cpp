// The whole road of a drawing on Windows: the real inkvane.exe under Wine,
// driven only through the system (SendInput clicks and strokes), with the tests'
// own conversation window logging its keys and saving what it pastes.
#include "Win32TestKit.h"

#include <QImage>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace inkvane;
using namespace inkvane::test;

namespace {

// Where things lie inside Inkvane's client area, in pixels at scale 1.
constexpr QRect btnSend(400, 3, 57, 20);
constexpr QRect cmdResetWnd(336, 3, 65, 20);
// The pad's drawing area: below the 27-pixel strip, inside the pad's 1-pixel border.
constexpr QRect padInside(1, 28, 473, 101);
constexpr int sendWaitMs = 3000; // comfortably longer than Inkvane's wait for activation
// A whole send: the activation, the paste, the conversation window's read (Inkvane
// waits up to three seconds for it) and the send key, on a busy machine.
constexpr int wholeSendMs = 15000;

const QString conversationTitle = QStringLiteral("与 好友 聊天中");

struct FindMain {
    DWORD process = 0;
    HWND found = nullptr;
};

BOOL CALLBACK findMain(HWND window, LPARAM data)
{
    auto *find = reinterpret_cast<FindMain *>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    if (process == find->process && IsWindowVisible(window) && QString::fromWCharArray(title) == QLatin1String("Inkvane v1.1")) {
        find->found = window;
        return FALSE;
    }
    return TRUE;
}

// The bottom-left corner outside the window's rectangle: where a window docked beneath it starts.
QPoint beneath(HWND window)
{
    const QRect frame = frameOf(window);
    return QPoint(frame.left(), frame.top() + frame.height());
}

// What the screen shows in the rectangle.
QImage grabScreen(QRect r)
{
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = r.width();
    info.bmiHeader.biHeight = -r.height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    QImage image;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, r.width(), r.height(), screen, r.x(), r.y(), SRCCOPY)) {
            GdiFlush();
            image = QImage(static_cast<const uchar *>(bits), r.width(), r.height(), QImage::Format_RGB32).copy();
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return image;
}

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            differ += (a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff);
    }
    return differ;
}

} // namespace

class TestWin32EndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void locksDocksFollowsAndSends();
    void closedTargetGetsNoKeys();
    void cleanupTestCase();

private:
    QPoint inMain(QPoint client) const { return clientOrigin(m_main) + client; }
    QProcess m_inkvane;
    HWND m_main = nullptr;
    std::unique_ptr<TestWindow> m_conversation;
};

void TestWin32EndToEnd::initTestCase()
{
    const QString program = qEnvironmentVariable("INKVANE_BIN");
    if (program.isEmpty() || qEnvironmentVariableIsEmpty("INKVANE_TESTWIN"))
        QSKIP("INKVANE_BIN or INKVANE_TESTWIN does not name the program");
    m_conversation = std::make_unique<TestWindow>(conversationTitle, QRect(180, 100, 520, 300));
    QVERIFY(m_conversation->handle());
    m_inkvane.start(program, {});
    QVERIFY(m_inkvane.waitForStarted(10000));
    FindMain find{static_cast<DWORD>(m_inkvane.processId()), nullptr};
    QTRY_VERIFY_WITH_TIMEOUT((EnumWindows(findMain, reinterpret_cast<LPARAM>(&find)), find.found != nullptr), 15000);
    m_main = find.found;
}

void TestWin32EndToEnd::locksDocksFollowsAndSends()
{
    const HWND target = m_conversation->handle();
    // A click into the conversation window, beside where Inkvane starts, through the X
    // server as a user's hand makes it: the window manager activates the window, and
    // the next detection tick locks onto it by its title.
    const QString activated = clickToActivate(target, frameOf(target).topLeft() + QPoint(12, 40));
    QVERIFY2(activated.isEmpty(), qPrintable(activated));
    QTRY_COMPARE_WITH_TIMEOUT(frameOf(m_main).topLeft(), beneath(target), 5000);

    // Where there is no room beneath, at the bottom of the work area, it docks
    // above; partly off the right edge, it ends at the work area's right edge.
    RECT work{};
    QVERIFY(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const QSize mainSize = frameOf(m_main).size();
    const QSize targetSize = frameOf(target).size();
    QVERIFY(SetWindowPos(target, nullptr, 260, work.bottom - targetSize.height(), 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    QTRY_COMPARE_WITH_TIMEOUT(frameOf(m_main).topLeft(), frameOf(target).topLeft() - QPoint(0, mainSize.height()), 5000);
    QVERIFY(SetWindowPos(target, nullptr, work.right - targetSize.width() / 2, 60, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    QTRY_COMPARE_WITH_TIMEOUT(frameOf(m_main).topLeft(), QPoint(work.right - mainSize.width(), beneath(target).y()), 5000);
    QCOMPARE(frameOf(m_main).size(), mainSize);

    // It follows the window when the user moves it, beneath it again where there is room.
    QVERIFY(SetWindowPos(target, nullptr, 260, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    QTRY_COMPARE_WITH_TIMEOUT(frameOf(m_main).topLeft(), beneath(target), 5000);

    // A doodle on the pad, then the send button.
    const QPoint pad0 = padInside.topLeft();
    strokeThrough({inMain(pad0 + QPoint(20, 20)), inMain(pad0 + QPoint(140, 70)), inMain(pad0 + QPoint(300, 30))});
    strokeThrough({inMain(pad0 + QPoint(330, 80)), inMain(pad0 + QPoint(360, 20)), inMain(pad0 + QPoint(400, 80)),
                   inMain(pad0 + QPoint(440, 25))});
    const QImage pad = grabScreen(QRect(inMain(padInside.topLeft()), padInside.size()));
    QVERIFY(!pad.isNull());
    // The send button, clicked through Windows' own input (SendInput): a click
    // through the X server would have the window manager focus Inkvane at the
    // same time as Inkvane activates the conversation window, and Wine follows
    // whichever comes last.
    clickAt(inMain(btnSend.center()));

    // The picture is pasted first, then the send key (Ctrl+Enter, the default) goes out.
    const QStringList expected = {"down 11", "down 56", "pasted bitmap=1 dib=1 png=1", "up 56", "up 11",
                                  "down 11", "down 0D", "up 0D", "up 11"};
    QTRY_COMPARE_WITH_TIMEOUT(m_conversation->log(), expected, wholeSendMs);
    QCOMPARE(GetForegroundWindow(), target);

    const QImage pasted = QImage(m_conversation->pastedFile(QStringLiteral(".png"))).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(pasted.size(), padInside.size());
    QCOMPARE(differingPixels(pasted, pad), 0);
    int inked = 0;
    for (int y = 0; y < pasted.height(); ++y) {
        for (int x = 0; x < pasted.width(); ++x)
            inked += (pasted.pixel(x, y) & 0xffffff) != 0xffffff;
    }
    QVERIFY2(inked > 100, "the stroke is not in the picture");
    for (const QString &suffix : {QStringLiteral("-bitmap.bmp"), QStringLiteral("-dib.bmp")})
        QCOMPARE(differingPixels(QImage(m_conversation->pastedFile(suffix)).convertToFormat(QImage::Format_RGB32), pasted), 0);

    // For the README (scripts/screenshot-windows.sh): both windows as the screen shows them.
    if (const QString shot = qEnvironmentVariable("INKVANE_SCREENSHOT"); !shot.isEmpty()) {
        const QRect both = frameOf(target).united(frameOf(m_main)).adjusted(-12, -12, 12, 12);
        QVERIFY(grabScreen(both).save(shot, "PNG"));
    }
}

void TestWin32EndToEnd::closedTargetGetsNoKeys()
{
    if (!m_main)
        QSKIP("Inkvane did not start");
    QTRY_COMPARE_WITH_TIMEOUT(frameOf(m_main).topLeft(), beneath(m_conversation->handle()), 5000);
    const QPoint docked = frameOf(m_main).topLeft();
    QVERIFY(m_conversation->close());

    TestWindow bystander(QStringLiteral("旁观者"), QRect(800, 500, 300, 200));
    QVERIFY(bystander.handle());
    clickAt(inMain(btnSend.center()));
    const QString activated = clickToActivate(bystander.handle(), frameOf(bystander.handle()).center());
    QVERIFY2(activated.isEmpty(), qPrintable(activated));
    // Longer than Inkvane's wait for activation, and several docking ticks.
    QVERIFY(!QTest::qWaitFor([&] { return !bystander.log().isEmpty(); }, sendWaitMs));
    QCOMPARE(m_inkvane.state(), QProcess::Running);
    QVERIFY(IsWindow(m_main));
    QCOMPARE(frameOf(m_main).topLeft(), docked);
}

void TestWin32EndToEnd::cleanupTestCase()
{
    if (m_main && IsWindow(m_main))
        PostMessageW(m_main, WM_CLOSE, 0, 0);
    if (m_inkvane.state() != QProcess::NotRunning && !m_inkvane.waitForFinished(5000))
        m_inkvane.kill();
    m_inkvane.waitForFinished(5000);
}

QTEST_MAIN(TestWin32EndToEnd)
#include "tst_win32_e2e.moc"
