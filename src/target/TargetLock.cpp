#include "TargetLock.h"

#include "DockPlacement.h"

namespace inkvane {

TargetLock::TargetLock(Desktop &desktop)
    : m_desktop(desktop)
{
}

void TargetLock::reset()
{
    m_locked = false;
    // The target may have closed while locked and its id gone to a new window.
    forgetClass();
}

void TargetLock::detect()
{
    if (m_locked)
        return;
    // A failed query keeps the window sampled before.
    if (const auto foreground = m_desktop.foregroundWindow())
        m_window = *foreground;
    // A title that cannot be read matches no rule.
    QString title;
    if (m_window != 0) {
        if (const auto read = m_desktop.windowTitle(m_window))
            title = *read;
    }
    if (m_isOwn && m_window != 0 && m_isOwn(m_window, title))
        return;
    // The class is kept only while one window stays in front under one title, whatever
    // type is chosen: a window that left the front, or whose title changed, may have
    // closed, and a desktop may give its number to the next new window.
    if (m_window != m_classWindow || title != m_classTitle)
        forgetClass();
    if (!m_userType) {
        m_locked = titleMatches(m_type, title);
        return;
    }
    const QStringList classNames = m_userType->needsClass() ? classNamesOf(m_window, title) : QStringList();
    m_locked = userTypeMatches(*m_userType, title, classNames);
}

QStringList TargetLock::classNamesOf(WindowId window, const QString &title)
{
    if (window == 0)
        return {};
    // A class that cannot be read matches no class rule, until the window in front changes.
    if (window != m_classWindow) {
        m_classWindow = window;
        m_classTitle = title;
        m_classNames = m_desktop.windowClassNames(window).value_or(QStringList());
    }
    return m_classNames;
}

void TargetLock::forgetClass()
{
    m_classWindow = 0;
    m_classTitle.clear();
    m_classNames.clear();
}

std::optional<TargetLock::Dock> TargetLock::place(WindowId own)
{
    if (!m_locked || m_window == 0)
        return std::nullopt;
    // A target that no longer exists has no rectangle: the main window stays
    // where it is, and the lock stays until the reset.
    const auto target = m_desktop.windowRect(m_window);
    if (!target)
        return std::nullopt;
    const auto ownRect = own != 0 ? m_desktop.windowRect(own) : std::nullopt;
    if (!ownRect)
        return Dock{QPointF(target->left(), target->top() + target->height())};
    const QPointF point = dockPosition(*target, ownRect->size(), m_desktop.monitorAreas());
    return Dock{point, QRectF(point, ownRect->size()).intersects(*target)};
}

std::optional<QPointF> TargetLock::dockPoint(WindowId own)
{
    const auto dock = place(own);
    return dock ? std::optional<QPointF>(dock->point) : std::nullopt;
}

bool TargetLock::dock(WindowId own)
{
    const auto placed = place(own);
    if (!placed || !m_desktop.moveWindowFrame(own, placed->point))
        return false;
    if (placed->coversTarget && m_desktop.foregroundWindow() == m_window)
        m_desktop.stackAbove(own, m_window);
    return true;
}

} // namespace inkvane
