#include "TargetLock.h"

namespace inkvane {

TargetLock::TargetLock(Desktop &desktop)
    : m_desktop(desktop)
{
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
    m_locked = titleMatches(m_type, title);
}

std::optional<QPointF> TargetLock::dockPoint()
{
    if (!m_locked || m_window == 0)
        return std::nullopt;
    // A target that no longer exists has no rectangle: the main window stays
    // where it is, and the lock stays until the reset.
    const auto target = m_desktop.windowRect(m_window);
    if (!target)
        return std::nullopt;
    return QPointF(target->left(), target->top() + target->height());
}

bool TargetLock::dock(WindowId own)
{
    const auto point = dockPoint();
    return point && m_desktop.moveWindowFrame(own, *point);
}

} // namespace inkvane
