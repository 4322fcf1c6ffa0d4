/*
 * Answers the platform interface from fields a test sets, and logs calls as text in `calls` so
 * that a test can check what was asked and in what order. Window queries and activation work on
 * the `windows` table, and keys are typed only into a window that is active at that moment. The
 * clipboard part is a small timeline on `m_clock`: an offer, its PNG and the first Ctrl+V leave
 * timestamps, from which the moments of the read and the take-over are worked out on demand. The
 * watcher is then called from the event loop, so a test has to let events run to see those
 * changes.
 */
#include "FakeDesktop.h"

#include <QDateTime>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace inkvane::test {

QString keyText(KeyString keys)
{
    switch (keys) {
    case KeyString::CtrlV:
        return QStringLiteral("^v");
    case KeyString::Enter:
        return QStringLiteral("{enter}");
    case KeyString::CtrlEnter:
        return QStringLiteral("^{enter}");
    }
    return {};
}

// Replaces a window of the same id whole, so class names, activation, program and owner fall back
// to their defaults; set those after this call.
void FakeDesktop::addWindow(WindowId id, const QString &title, QRectF rect)
{
    Window window;
    window.title = title;
    window.rect = rect;
    windows.insert(id, window);
}

void FakeDesktop::removeWindow(WindowId id)
{
    windows.remove(id);
    if (active == id)
        active = 0;
    // The foreground becomes 0, a query that finds no window, and not empty, which would be a
    // query that fails.
    if (foreground == id)
        foreground = WindowId{0};
}

// The match is on text alone: "windowRect 5" also finds the calls for window 50.
QStringList FakeDesktop::callsStartingWith(const QString &prefix) const
{
    QStringList out;
    for (const QString &call : calls) {
        if (call.startsWith(prefix))
            out << call;
    }
    return out;
}

std::optional<WindowId> FakeDesktop::foregroundWindow()
{
    calls << QStringLiteral("foregroundWindow");
    return foreground;
}

// Empty both for an unknown window and for one whose title the test made unreadable; the caller
// can't tell them apart.
std::optional<QString> FakeDesktop::windowTitle(WindowId window)
{
    calls << QStringLiteral("windowTitle %1").arg(window);
    const auto it = windows.constFind(window);
    if (it == windows.constEnd())
        return std::nullopt;
    return it->title;
}

std::optional<QStringList> FakeDesktop::windowClassNames(WindowId window)
{
    calls << QStringLiteral("windowClassNames %1").arg(window);
    const auto it = windows.constFind(window);
    if (it == windows.constEnd())
        return std::nullopt;
    return it->classNames;
}

std::optional<QRectF> FakeDesktop::windowRect(WindowId window)
{
    calls << QStringLiteral("windowRect %1").arg(window);
    const auto it = windows.constFind(window);
    if (it == windows.constEnd())
        return std::nullopt;
    return it->rect;
}

bool FakeDesktop::windowExists(WindowId window)
{
    return windows.contains(window);
}

// Records the move but leaves the window's `rect` as it was, so a later `windowRect` still gives
// the place the test set. Only id 0 is refused; the window need not be in the table.
bool FakeDesktop::moveWindowFrame(WindowId window, QPointF topLeft)
{
    calls << QStringLiteral("moveWindowFrame %1 %2,%3").arg(window).arg(topLeft.x()).arg(topLeft.y());
    if (window == 0)
        return false;
    moves << topLeft;
    movedWindows << window;
    return true;
}

// No stacking order is kept: the result says only that both windows are known, and the logged call
// is the trace to check.
bool FakeDesktop::stackAbove(WindowId window, WindowId sibling)
{
    calls << QStringLiteral("stackAbove %1 %2").arg(window).arg(sibling);
    return windows.contains(window) && windows.contains(sibling);
}

std::vector<MonitorArea> FakeDesktop::monitorAreas()
{
    calls << QStringLiteral("monitorAreas");
    return monitors;
}

std::vector<WindowId> FakeDesktop::programWindows(WindowId window)
{
    calls << QStringLiteral("programWindows %1").arg(window);
    const auto it = windows.constFind(window);
    if (it == windows.constEnd())
        return {};
    std::vector<WindowId> found{window};
    for (auto other = windows.constBegin(); other != windows.constEnd(); ++other) {
        // Program 0 means no program, so two such windows are not related. Ownership counts one
        // way and one step: a dialog is found from its owner, but not the owner from the dialog
        // unless they share a program. The order after the first entry is that of the hash and
        // must not be relied on.
        if (other.key() != window
            && ((it->program != 0 && other->program == it->program) || other->transientFor == window))
            found.push_back(other.key());
    }
    return found;
}

// True means that the request was taken, not that the window is active: with `Never` it stays
// inactive. `foreground` is not changed here.
bool FakeDesktop::requestActivation(WindowId window)
{
    calls << QStringLiteral("requestActivation %1").arg(window);
    const auto it = windows.constFind(window);
    if (it == windows.constEnd())
        return false;
    switch (it->activation) {
    case Activation::Immediate:
        active = window;
        break;
    case Activation::Never:
        break;
    case Activation::Late:
        m_lateWindow = window;
        m_lateDeadline = QDateTime::currentMSecsSinceEpoch() + it->lateMs;
        break;
    }
    return true;
}

// A late activation takes effect here, at the first poll past its deadline; until then `active`
// keeps its old value. If the window has been removed meanwhile, the request is dropped. Polls are
// not logged.
bool FakeDesktop::isActiveWindow(WindowId window)
{
    if (m_lateWindow != 0 && QDateTime::currentMSecsSinceEpoch() >= m_lateDeadline) {
        if (windows.contains(m_lateWindow))
            active = m_lateWindow;
        m_lateWindow = 0;
    }
    return window != 0 && active == window && windows.contains(window);
}

bool FakeDesktop::modifiersHeld()
{
    if (modifiersHeldPolls > 0) {
        --modifiersHeldPolls;
        return true;
    }
    return false;
}

bool FakeDesktop::typeKeysInto(WindowId target, KeyString keys)
{
    // This check may itself complete a late activation. Refused keys leave no trace in `calls` or
    // `typed`.
    if (!isActiveWindow(target))
        return false;
    calls << QStringLiteral("typeKeys %1 %2").arg(target).arg(keyText(keys));
    typed << keyText(keys);
    // Only the first Ctrl+V of an offer sets the time and the reader; later ones are typed without
    // moving the read.
    if (keys == KeyString::CtrlV && m_offered && m_pasteAt < 0) {
        m_pasteAt = m_clock.elapsed();
        m_pastedInto = target;
        scheduleWatcher();
    }
    return true;
}

std::optional<QColor> FakeDesktop::chooseColor(QWidget *)
{
    calls << QStringLiteral("chooseColor");
    ++colourDialogs;
    return colourChoice;
}

bool FakeDesktop::openUrl(const QUrl &address)
{
    calls << QStringLiteral("openUrl %1").arg(address.toString());
    // Like every backend: only an http or https address is opened.
    const QString scheme = address.scheme();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    opened << address;
    return true;
}

void FakeDesktop::clearClipboard()
{
    calls << QStringLiteral("clearClipboard");
    clipboardImage = QImage();
    clipboardPng.clear();
    clipboardHoldsImage = false;
}

bool FakeDesktop::putImageOnClipboard(const QImage &image, const QByteArray &png)
{
    calls << QStringLiteral("putImageOnClipboard %1x%2").arg(image.width()).arg(image.height());
    if (!clipboardAccepts)
        return false;
    clipboardImage = image;
    clipboardPng = png;
    clipboardHoldsImage = true;
    return true;
}

bool FakeDesktop::offerPicture(const QImage &picture)
{
    calls << QStringLiteral("offerPicture %1x%2").arg(picture.width()).arg(picture.height());
    // Started once and never restarted, so the clock stays valid and its times keep rising across
    // offers.
    if (!m_clock.isValid())
        m_clock.start();
    clipboardImage = clipboardAccepts ? picture : QImage();
    clipboardPng.clear();
    clipboardHoldsImage = clipboardAccepts;
    m_offered = clipboardAccepts;
    m_offeredAt = m_clock.elapsed();
    m_pngAt = -1;
    m_pasteAt = -1;
    m_pastedInto = 0;
    m_openingScheduled = false;
    scheduleWatcher();
    return clipboardAccepts;
}

void FakeDesktop::providePicturePng(const QByteArray &png)
{
    calls << QStringLiteral("providePicturePng %1").arg(png.isEmpty() ? "empty" : "bytes");
    // Only the first answer to an offer counts. An empty one ends the offer, so a Ctrl+V typed
    // after it no longer counts as the paste.
    if (!m_offered || m_pngAt >= 0)
        return;
    clipboardPng = png;
    if (png.isEmpty())
        m_offered = false;
    m_pngAt = m_clock.elapsed();
    scheduleWatcher();
}

qint64 FakeDesktop::readAt() const
{
    if (!readAfterMs || m_pngAt < 0 || m_pasteAt < 0)
        return -1;
    // The read waits for the later of the two: with the PNG at 40, the paste at 25 and a delay of
    // 10 it falls at 50.
    return std::max(m_pngAt, m_pasteAt) + *readAfterMs;
}

qint64 FakeDesktop::takenOverAt() const
{
    return takenOverAfterMs && m_offeredAt >= 0 ? m_offeredAt + *takenOverAfterMs : -1;
}

ClipboardPicture FakeDesktop::clipboardPicture(WindowId reader)
{
    if (m_offeredAt < 0)
        return ClipboardPicture::Refused;
    const qint64 now = m_clock.elapsed();
    const qint64 read = readAt();
    const qint64 taken = takenOverAt();
    // A reader that comes after the take-over reads from the new owner.
    if (reader == m_pastedInto && read >= 0 && now >= read && (taken < 0 || read < taken))
        return ClipboardPicture::Read;
    if (taken >= 0 && now >= taken)
        return ClipboardPicture::TakenOver;
    if (!m_offered)
        return ClipboardPicture::Refused;
    return ClipboardPicture::Waiting;
}

void FakeDesktop::setClipboardWatcher(std::function<void()> changed)
{
    m_watcher = std::move(changed);
}

void FakeDesktop::scheduleWatcher()
{
    const qint64 now = m_clock.elapsed();
    // This runs again at each step of an offer; the flag keeps the window from opening twice.
    if (opensAfterRead && !m_openingScheduled && readAt() >= 0) {
        m_openingScheduled = true;
        const Opening opening = *opensAfterRead;
        QTimer::singleShot(int(std::max<qint64>(0, readAt() + opening.afterReadMs - now)), Qt::PreciseTimer,
                           &m_context, [this, opening] {
                               // Must come first, as it replaces the whole entry and would wipe
                               // the two fields set below.
                               addWindow(opening.id, QStringLiteral("发送图片"));
                               windows[opening.id].program = opening.program;
                               windows[opening.id].transientFor = opening.transientFor;
                               if (opening.activates) {
                                   active = opening.id;
                                   foreground = opening.id;
                               }
                           });
    }
    // A moment that is not known is -1 and, like one already past, is skipped. The entry for `now`
    // gives a zero timer, so the watcher runs after the current call has returned. The timers hang
    // on `m_context` and end with the desktop.
    for (qint64 at : {now, readAt(), takenOverAt()}) {
        if (at < now)
            continue;
        QTimer::singleShot(int(at - now), Qt::PreciseTimer, &m_context, [this] {
            if (m_watcher)
                m_watcher();
        });
    }
}

} // namespace inkvane::test
