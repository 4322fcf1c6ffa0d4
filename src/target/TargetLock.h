// The lock on a conversation window: detection by the chosen type's title rule, reset and docking beneath it.
#pragma once

#include "platform/Desktop.h"
#include "target/TitleRules.h"

#include <optional>

namespace inkvane {

// While unlocked, the window follows the foreground window at each detection;
// once its title satisfies the chosen type's rule the lock holds it until reset.
class TargetLock final {
public:
    explicit TargetLock(Desktop &desktop);

    void setWindowType(WindowType type) { m_type = type; }
    WindowType windowType() const { return m_type; }

    // The detection tick: while unlocked, samples the foreground window and
    // locks when its title satisfies the rule; while locked, makes no call.
    void detect();
    // Releases the lock; the window stays until the next detection samples afresh.
    void reset() { m_locked = false; }
    bool isLocked() const { return m_locked; }
    // The window sampled last, or the locked target; 0 for none.
    WindowId window() const { return m_window; }

    // Where our outer top-left belongs: the target's outer bottom-left; empty
    // while unlocked or when the target is gone, minimised or unmapped.
    std::optional<QPointF> dockPoint();
    // Moves the own window onto the dock point; false when there is none or the move failed.
    bool dock(WindowId own);

private:
    Desktop &m_desktop;
    WindowType m_type = WindowType::QQ;
    WindowId m_window = 0;
    bool m_locked = false;
};

} // namespace inkvane
