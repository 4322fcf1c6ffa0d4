#include "Win32TestKit.h"

#include "platform/win32/WindowIdentity.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <string>

namespace inkvane::test {

namespace {

constexpr int handPaceMs = 20;

QString testWindowProgram()
{
    return QString::fromLocal8Bit(qgetenv("INKVANE_TESTWIN"));
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : lines)
        line = line.trimmed();
    return lines;
}

// xdotool, a Linux program: Wine starts such a program as it is, on the session's
// display, but gives no handle to wait on. So a shell runs it and leaves its status
// in a file, written once it has ended, in a folder that both sides see (drive Z:).
// xprop (x11-utils) comes from the same folder.
QString runLinux(const QString &name, const QStringList &args, QString *output = nullptr)
{
    const QString xdotool = qEnvironmentVariable("INKVANE_XDOTOOL");
    if (xdotool.isEmpty())
        return QStringLiteral("INKVANE_XDOTOOL does not name xdotool");
    const QString program = QFileInfo(xdotool).dir().filePath(name);
    const QString base = qEnvironmentVariable("INKVANE_XSESSION", QStringLiteral("/tmp"));
    QTemporaryDir dir(QStringLiteral("Z:%1/%2-XXXXXX").arg(base, name));
    if (!dir.isValid())
        return QStringLiteral("cannot make a folder for %1's output in %2").arg(name, base);
    const QString linuxDir = dir.path().mid(2); // without the drive
    const QString command = QStringLiteral("%1 %2").arg(program.startsWith(QLatin1String("Z:")) ? program.mid(2) : program,
                                                        args.join(QLatin1Char(' ')));
    const QString script = QStringLiteral("%1 >%2/out 2>&1; echo $? >%2/status.part; mv %2/status.part %2/status")
                               .arg(command, linuxDir);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = QStringLiteral("Z:\\bin\\sh -c \"%1\"").arg(script).toStdWString();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return QStringLiteral("%1 did not start (error %2)").arg(command).arg(GetLastError());
    QFile status(dir.filePath(QStringLiteral("status")));
    if (!QTest::qWaitFor([&] { return status.exists(); }, 10000))
        return QStringLiteral("%1 did not end within 10 s").arg(command);
    QFile out(dir.filePath(QStringLiteral("out")));
    const QString text = out.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(out.readAll()).trimmed() : QString();
    const QString code = status.open(QIODevice::ReadOnly) ? QString::fromLatin1(status.readAll()).trimmed() : QString();
    if (code != QLatin1String("0"))
        return QStringLiteral("%1 failed (status %2): %3").arg(command, code, text);
    if (output)
        *output = text;
    return {};
}

QString runXdotool(const QStringList &args, QString *output = nullptr)
{
    return runLinux(QStringLiteral("xdotool"), args, output);
}

// Whether the window manager has taken the X window up (ICCCM's WM_STATE on it).
bool managed(quint64 x)
{
    QString state;
    return runLinux(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(x), QStringLiteral("WM_STATE")}, &state)
               .isEmpty()
        && state.contains(QLatin1String("Normal"));
}

QString describe(HWND window)
{
    if (!window)
        return QStringLiteral("none");
    wchar_t title[128] = {};
    GetWindowTextW(window, title, 128);
    return QStringLiteral("0x%1 \"%2\"").arg(reinterpret_cast<quintptr>(window), 0, 16).arg(QString::fromWCharArray(title));
}

void sendMouse(DWORD flags, QPoint screen)
{
    // Absolute positions run from 0 to 65535 over the primary screen.
    const int w = GetSystemMetrics(SM_CXSCREEN);
    const int h = GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>((screen.x() * 65536 + w / 2) / w);
    input.mi.dy = static_cast<LONG>((screen.y() * 65536 + h / 2) / h);
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &input, sizeof input);
}

} // namespace

TestWindow::TestWindow(const QString &title, QRect rect)
{
    const QString log = QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("keys.log")));
    const QString paste = QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("paste")));
    m_process.start(testWindowProgram(),
                    {QStringLiteral("--title"), title, QStringLiteral("--rect"),
                     QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()),
                     QStringLiteral("--log"), log, QStringLiteral("--paste"), paste});
    if (!m_process.waitForStarted(10000))
        return;
    (void)QTest::qWaitFor(
        [&] {
            const QStringList lines = readLines(log);
            if (lines.isEmpty() || !lines.first().startsWith(QLatin1String("hwnd 0x")))
                return false;
            bool ok = false;
            const quint64 value = lines.first().mid(7).toULongLong(&ok, 16);
            if (ok)
                m_handle = reinterpret_cast<HWND>(static_cast<quintptr>(value));
            return ok;
        },
        10000);
    // The window manager takes a new window up in its own time and may focus it
    // then, taking Wine's foreground with it. Settled here: the new window is the
    // active one for both before a test goes on.
    if (m_handle) {
        if (const QString failed = activateThroughWindowManager(m_handle); !failed.isEmpty()) {
            qWarning("TestWindow \"%s\": %s", qPrintable(title), qPrintable(failed));
            m_handle = nullptr;
        }
    }
}

TestWindow::~TestWindow()
{
    close();
}

WindowId TestWindow::id() const
{
    return win32::windowIdOf(m_handle);
}

QStringList TestWindow::log() const
{
    QStringList lines = readLines(m_dir.filePath(QStringLiteral("keys.log")));
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

QString TestWindow::pastedFile(const QString &suffix) const
{
    return m_dir.filePath(QStringLiteral("paste") + suffix);
}

bool TestWindow::close()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    if (m_handle)
        PostMessageW(m_handle, WM_CLOSE, 0, 0);
    if (m_process.waitForFinished(5000))
        return true;
    m_process.kill();
    m_process.waitForFinished(5000);
    return false;
}

QRect frameOf(HWND window)
{
    RECT r{};
    if (!GetWindowRect(window, &r))
        return {};
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

QPoint clientOrigin(HWND window)
{
    POINT p{0, 0};
    ClientToScreen(window, &p);
    return QPoint(p.x, p.y);
}

bool bringToFront(HWND window)
{
    SetForegroundWindow(window);
    return QTest::qWaitFor([&] { return GetForegroundWindow() == window; }, 5000);
}

quint64 xWindowOf(HWND window)
{
    return reinterpret_cast<quintptr>(GetPropW(window, L"__wine_x11_whole_window"));
}

quint64 xActiveWindow()
{
    QString output;
    if (!runXdotool({QStringLiteral("getactivewindow")}, &output).isEmpty())
        return 0;
    return output.toULongLong();
}

QString xClickAt(QPoint screen)
{
    // No --sync: xdotool then waits for a move away from where the pointer already is.
    // The X server takes the move and the click in the order they are sent.
    return runXdotool({QStringLiteral("mousemove"), QString::number(screen.x()),
                       QString::number(screen.y()), QStringLiteral("click"), QStringLiteral("1")});
}

QString activateThroughWindowManager(HWND window, int timeoutMs)
{
    if (qEnvironmentVariableIsEmpty("INKVANE_WM_PID"))
        return {}; // no window manager: Wine's foreground is the only one
    const quint64 x = xWindowOf(window);
    if (!x)
        return QStringLiteral("Wine names no X window for %1").arg(describe(window));
    // Asked as a taskbar asks (_NET_ACTIVE_WINDOW from a pager), the window manager
    // focuses the window and tells Wine (WM_TAKE_FOCUS), which then makes it the
    // foreground. It acts only on a window it has taken up, so that comes first; the
    // request goes once: one still on its way after we return would raise and
    // focus the window again later. Both must agree twice in a row.
    QElapsedTimer clock;
    clock.start();
    if (!QTest::qWaitFor([&] { return managed(x); }, timeoutMs))
        return QStringLiteral("waited %1 ms for the window manager to take up %2 (X window 0x%3, no WM_STATE)")
            .arg(timeoutMs)
            .arg(describe(window))
            .arg(x, 0, 16);
    if (const QString failed = runXdotool({QStringLiteral("windowactivate"), QString::number(x)}); !failed.isEmpty())
        return failed;
    int agreed = 0;
    quint64 active = 0;
    while (clock.elapsed() < timeoutMs) {
        active = xActiveWindow();
        agreed = active == x && GetForegroundWindow() == window ? agreed + 1 : 0;
        if (agreed >= 2)
            return {};
        QTest::qWait(20);
    }
    return QStringLiteral("waited %1 ms for %2 (X window 0x%3) to be the window manager's active window and "
                          "the foreground window; the active X window is 0x%4, the foreground window %5")
        .arg(timeoutMs)
        .arg(describe(window))
        .arg(x, 0, 16)
        .arg(active, 0, 16)
        .arg(describe(GetForegroundWindow()));
}

QString clickToActivate(HWND window, QPoint screen, int timeoutMs)
{
    if (const QString failed = xClickAt(screen); !failed.isEmpty())
        return failed;
    // A window that already has the X focus (the window manager gave it at its map,
    // while Wine made a later window its own foreground) gains nothing in the window
    // manager by the click, and Wine does not follow it then: the window manager's
    // own activation settles it.
    if (const QString failed = activateThroughWindowManager(window, timeoutMs); !failed.isEmpty())
        return QStringLiteral("after a click at (%1,%2): %3").arg(screen.x()).arg(screen.y()).arg(failed);
    return {};
}

void pointerTo(QPoint screen)
{
    sendMouse(MOUSEEVENTF_MOVE, screen);
    QTest::qWait(handPaceMs);
}

void pointerButton(bool press)
{
    POINT p{};
    GetCursorPos(&p);
    sendMouse(press ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP, QPoint(p.x, p.y));
    QTest::qWait(handPaceMs);
}

void clickAt(QPoint screen)
{
    pointerTo(screen);
    pointerButton(true);
    pointerButton(false);
}

void strokeThrough(const QList<QPoint> &screenPoints)
{
    if (screenPoints.isEmpty())
        return;
    pointerTo(screenPoints.first());
    pointerButton(true);
    for (const QPoint &p : screenPoints.mid(1))
        pointerTo(p);
    pointerButton(false);
}

} // namespace inkvane::test
