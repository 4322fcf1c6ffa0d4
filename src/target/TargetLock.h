// The lock on a conversation window: detection by the chosen type's title rule, reset and docking beneath it.
#pragma once

#include "platform/Desktop.h"
#include "target/TitleRules.h"
#include "target/UserWindowType.h"

#include <functional>
#include <optional>

namespace inkvane {

// While unlocked, the window follows the foreground window at each detection;
// once its title satisfies the chosen type's rule the lock holds it until reset.
// The chosen type is a built-in one or one of the user's own.
class TargetLock final {
public:
    explicit TargetLock(Desktop &desktop);

    void setWindowType(WindowType type)
    {
        m_type = type;
        m_userType.reset();
    }
    WindowType windowType() const { return m_type; }
    // A type of the user's own, chosen instead of the built-in one.
    void setUserWindowType(const UserWindowType &type) { m_userType = type; }
    const std::optional<UserWindowType> &userWindowType() const { return m_userType; }
    // Tells the program's own windows by id and title; they are never locked onto,
    // whatever a type of the user's own matches: docked beneath itself, the main
    // window would walk down the screen.
    void setOwnWindows(std::function<bool(WindowId, const QString &)> isOwn) { m_isOwn = std::move(isOwn); }

    // The detection tick: while unlocked, samples the foreground window and
    // locks when its title (and, for a type that names one, its class)
    // satisfies the rule; while locked, makes no call. The class is read once
    // while one window stays in front under one title (see classNamesOf).
    void detect();
    // Releases the lock; the window stays until the next detection samples afresh.
    void reset();
    bool isLocked() const { return m_locked; }
    // The window sampled last, or the locked target; 0 for none.
    WindowId window() const { return m_window; }

    // Where the outer top-left of the own window belongs (see dockPosition): the
    // target's outer bottom-left where it fits, else above the target or inside the
    // work area of the target's monitor; exactly beneath when the own window's size
    // or the monitors are not known (own 0: not asked). Empty while unlocked or when
    // the target is gone, minimised or unmapped.
    std::optional<QPointF> dockPoint(WindowId own = 0);
    // Moves the own window onto its dock point; false when there is none or the
    // move failed. Where it covers part of the target, it is put above the target
    // while the target is the active window: behind it, "发送" would be hidden.
    bool dock(WindowId own);

private:
    struct Dock {
        QPointF point;
        bool coversTarget = false;
    };
    std::optional<Dock> place(WindowId own);
    QStringList classNamesOf(WindowId window, const QString &title);
    void forgetClass();

    Desktop &m_desktop;
    WindowType m_type = WindowType::QQ;
    std::optional<UserWindowType> m_userType;
    std::function<bool(WindowId, const QString &)> m_isOwn;
    WindowId m_classWindow = 0; // the window whose class names are kept
    QString m_classTitle;       // its title when they were read
    QStringList m_classNames;
    WindowId m_window = 0;
    bool m_locked = false;
};

} // namespace inkvane
