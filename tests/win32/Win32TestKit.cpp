#include "Win32TestKit.h"

#include "platform/win32/WindowIdentity.h"

#include <QDir>
#include <QFile>
#include <QTest>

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
