#include "GnomeDesktop.h"

#include "PictureOffer.h"
#include "ShellExtension.h"
#include "platform/wayland/Log.h"
#include "platform/x11/Title.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

namespace inkvane::wayland::gnome {

std::unique_ptr<GnomeDesktop> GnomeDesktop::open()
{
    auto extension = ShellExtension::open();
    if (!extension)
        return nullptr;
    return std::unique_ptr<GnomeDesktop>(new GnomeDesktop(std::move(extension)));
}

namespace {

// How long an activation waits for the Shell to take our selection.
constexpr int OfferWaitMs = 250;
// What no signal tells is asked again after this long: our own window's frame
// (a window the user dragged away comes back beneath the target by then), and
// the monitors' work areas (a screen that comes or goes is seen at once).
constexpr qint64 KeptOwnFrameMs = 5000;
constexpr qint64 KeptMonitorsMs = 10000;

} // namespace

GnomeDesktop::GnomeDesktop(std::unique_ptr<ShellExtension> extension)
    : m_extension(std::move(extension))
    , m_offerWait(new QTimer(m_extension.get()))
{
    m_offerWait->setSingleShot(true);
    m_offerWait->setInterval(OfferWaitMs);
    QObject::connect(m_offerWait, &QTimer::timeout, m_extension.get(), [this] { activateNow(); });
    qCDebug(lcWayland) << "GNOME Shell's extension answers";
    const auto screensChanged = [this] { m_monitors.reset(); };
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, m_extension.get(), screensChanged);
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, m_extension.get(), screensChanged);
    // Another program took the clipboard before the paste read the picture.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, m_extension.get(), [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard || !m_offer || QGuiApplication::clipboard()->ownsClipboard())
            return;
        m_offerTakenOver = true;
        if (m_clipboardWatcher)
            m_clipboardWatcher();
    });
}

GnomeDesktop::~GnomeDesktop() = default;

QWindow *GnomeDesktop::ownWindow(WindowId window) const
{
    for (QWindow *own : QGuiApplication::topLevelWindows()) {
        if (own->handle() && WindowId(own->winId()) == window)
            return own;
    }
    return nullptr;
}

quint64 GnomeDesktop::shellIdOf(const QWindow &own)
{
    if (m_ownShellId && m_ownWindow == WindowId(own.winId()) && m_ownTitle == own.title())
        return m_ownShellId;
    forgetOwn();
    for (const auto &[id, title] : m_extension->ownWindows()) {
        if (title == own.title()) {
            m_ownWindow = WindowId(own.winId());
            m_ownTitle = title;
            m_ownShellId = id;
            return id;
        }
    }
    return 0;
}

void GnomeDesktop::forgetOwn()
{
    m_ownShellId = 0;
    m_ownFrame.reset();
}

WindowId GnomeDesktop::idFor(quint64 shellId)
{
    const auto shown = m_extension->identity(shellId);
    if (shown && shown->pid == quint32(getpid())) {
        for (QWindow *own : QGuiApplication::topLevelWindows()) {
            if (own->handle() && own->isVisible() && own->title() == shown->title)
                return WindowId(own->winId());
        }
    }
    return shellId;
}

std::optional<WindowId> GnomeDesktop::foregroundWindow()
{
    const auto focused = m_extension->focusedWindow();
    if (!focused)
        return std::nullopt;
    return *focused ? idFor(*focused) : WindowId{0};
}

std::optional<QString> GnomeDesktop::windowTitle(WindowId window)
{
    if (const QWindow *own = ownWindow(window))
        return own->title();
    const auto shown = m_extension->identity(window);
    if (!shown)
        return std::nullopt;
    return QString::fromUtf8(x11::clipUtf8(shown->title.toUtf8(), x11::MaxTitleBytes));
}

std::optional<QStringList> GnomeDesktop::windowClassNames(WindowId window)
{
    if (ownWindow(window))
        return QStringList{QGuiApplication::desktopFileName()};
    const auto shown = m_extension->identity(window);
    if (!shown)
        return std::nullopt;
    return shown->classes;
}

std::optional<QRectF> GnomeDesktop::windowRect(WindowId window)
{
    if (const QWindow *own = ownWindow(window)) {
        const quint64 shellId = shellIdOf(*own);
        if (m_ownFrame && !m_ownAsked.hasExpired(KeptOwnFrameMs))
            return QRectF(*m_ownFrame);
        auto shown = m_extension->window(shellId);
        if (!shown && shellId) {
            // The id kept may be of a window the Shell has let go since.
            forgetOwn();
            const quint64 again = shellIdOf(*own);
            if (again && again != shellId)
                shown = m_extension->window(again);
        }
        if (!shown || !shown->shown)
            return std::nullopt;
        m_ownFrame = shown->frame;
        m_ownAsked.start();
        return QRectF(shown->frame);
    }
    // The window docked beneath is followed: its moves come as signals.
    m_extension->follow(window);
    const auto shown = m_extension->followedWindow(window);
    if (!shown || !shown->shown)
        return std::nullopt;
    return QRectF(shown->frame);
}

bool GnomeDesktop::windowExists(WindowId window)
{
    if (ownWindow(window))
        return true;
    return m_extension->window(window).has_value();
}

bool GnomeDesktop::moveWindowFrame(WindowId window, QPointF topLeft)
{
    // The Shell moves no window of another program for us.
    const QWindow *own = ownWindow(window);
    const quint64 shellId = own ? shellIdOf(*own) : 0;
    if (!shellId)
        return false;
    const QPoint point = topLeft.toPoint();
    // Where it already is, as the Shell said last: an idle tick asks nothing.
    if (m_ownFrame && m_ownFrame->topLeft() == point && !m_ownAsked.hasExpired(KeptOwnFrameMs))
        return true;
    // Asked again after the move: the Shell may have placed it elsewhere.
    m_ownFrame.reset();
    if (m_extension->moveOwnWindow(shellId, point))
        return true;
    // The id kept may be of a window the Shell has let go since (ours hidden and shown again).
    forgetOwn();
    const quint64 again = shellIdOf(*own);
    return again && again != shellId && m_extension->moveOwnWindow(again, point);
}

bool GnomeDesktop::stackAbove(WindowId window, WindowId sibling)
{
    const QWindow *own = ownWindow(window);
    const quint64 shellId = own ? shellIdOf(*own) : 0;
    return shellId && windowExists(sibling) && m_extension->raiseOwnWindow(shellId);
}

std::vector<WindowId> GnomeDesktop::programWindows(WindowId window)
{
    if (ownWindow(window))
        return {};
    std::vector<WindowId> windows;
    for (const quint64 shellId : m_extension->programWindows(window))
        windows.push_back(idFor(shellId));
    return windows;
}

std::vector<MonitorArea> GnomeDesktop::monitorAreas()
{
    if (m_monitors && !m_monitorsAsked.hasExpired(KeptMonitorsMs))
        return *m_monitors;
    std::vector<MonitorArea> areas;
    for (const ShellMonitor &shown : m_extension->monitors())
        areas.push_back({QRectF(shown.monitor), QRectF(shown.workArea)});
    // An empty answer (a Shell that did not answer) is asked again at the next tick.
    if (!areas.empty()) {
        m_monitors = areas;
        m_monitorsAsked.start();
    }
    return areas;
}

bool GnomeDesktop::requestActivation(WindowId window)
{
    if (ownWindow(window) || !m_extension->follow(window))
        return false;
    // The picture goes on the clipboard first, while this program still has the
    // keyboard focus: the Shell takes a selection only from the focused program.
    m_activation = window;
    QTimer::singleShot(0, m_extension.get(), [this] { activateWhenOffered(); });
    return true;
}

void GnomeDesktop::activateWhenOffered()
{
    // The Shell reads each selection it takes at once; until then the focus stays here.
    if (m_offer && !m_offer->taken())
        m_offerWait->start();
    else
        activateNow();
}

void GnomeDesktop::activateNow()
{
    qCDebug(lcWayland) << "activating" << m_activation << (m_offer && m_offer->taken() ? "after the Shell took the picture" : "");
    m_offerWait->stop();
    const WindowId window = m_activation;
    m_activation = 0;
    if (window)
        m_extension->activate(window);
}

bool GnomeDesktop::isActiveWindow(WindowId window)
{
    if (ownWindow(window))
        return false;
    // Asked afresh: the signal of a focus change may still be on its way.
    const auto focused = m_extension->focusedWindowNow();
    return focused && *focused == window;
}

bool GnomeDesktop::modifiersHeld()
{
    return m_extension->modifiersHeld();
}

bool GnomeDesktop::typeKeysInto(WindowId target, KeyString keys)
{
    if (ownWindow(target))
        return false;
    const ShellKeys shellKeys = keys == KeyString::CtrlV ? ShellKeys::CtrlV
        : keys == KeyString::Enter                       ? ShellKeys::Enter
                                                         : ShellKeys::CtrlEnter;
    if (!m_extension->typeKeys(target, shellKeys)) {
        qCDebug(lcWayland) << "the Shell typed no keys into" << target;
        return false;
    }
    if (keys == KeyString::CtrlV && m_offer)
        m_offer->pasteTyped();
    return true;
}

bool GnomeDesktop::offerPicture(const QImage &picture)
{
    if (picture.isNull())
        return false;
    auto *offer = new PictureOffer(picture, [this] {
        if (m_clipboardWatcher)
            m_clipboardWatcher();
    });
    // The clipboard owns the offer from now on, and deletes it when replaced.
    m_offerTakenOver = false;
    m_offer = offer;
    QObject::connect(offer, &PictureOffer::readBegun, m_extension.get(), [this] {
        if (m_offerWait->isActive())
            activateNow();
    });
    QGuiApplication::clipboard()->setMimeData(offer, QClipboard::Clipboard);
    return true;
}

void GnomeDesktop::providePicturePng(const QByteArray &png)
{
    if (m_offer)
        m_offer->providePng(png);
}

ClipboardPicture GnomeDesktop::clipboardPicture(WindowId)
{
    // No read names its reader: the one that follows the paste keys is the target's.
    if (!m_offer)
        return ClipboardPicture::Refused;
    if (m_offer->read())
        return ClipboardPicture::Read;
    return m_offerTakenOver ? ClipboardPicture::TakenOver : ClipboardPicture::Waiting;
}

void GnomeDesktop::setClipboardWatcher(std::function<void()> changed)
{
    m_clipboardWatcher = std::move(changed);
}

} // namespace inkvane::wayland::gnome
