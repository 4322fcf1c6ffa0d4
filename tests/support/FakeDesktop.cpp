#include "FakeDesktop.h"

#include <QDateTime>
#include <QUrl>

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
    if (foreground == id)
        foreground = WindowId{0};
}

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

bool FakeDesktop::moveWindowFrame(WindowId window, QPointF topLeft)
{
    calls << QStringLiteral("moveWindowFrame %1 %2,%3").arg(window).arg(topLeft.x()).arg(topLeft.y());
    if (window == 0)
        return false;
    moves << topLeft;
    movedWindows << window;
    return true;
}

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
    if (!isActiveWindow(target))
        return false;
    calls << QStringLiteral("typeKeys %1 %2").arg(target).arg(keyText(keys));
    typed << keyText(keys);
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

} // namespace inkvane::test
