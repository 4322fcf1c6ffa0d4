// The windows a compositor lists for the core: titles, app ids, which one is active; and asking to activate one.
#pragma once

#include "platform/WindowId.h"

#include <QObject>
#include <QString>

#include <functional>

namespace inkvane::wayland {

// One window as the compositor describes it.
struct Toplevel {
    WindowId id = 0;
    QString title;
    QString appId;
    bool activated = false;
    bool minimized = false;
    // The window this one is a dialog of; 0 when none.
    WindowId parent = 0;
};

// Where the core learns the windows: foreign-toplevel on wlroots compositors,
// our script inside KWin. Every window gets an id when it appears, never given
// again, so an id names one window for its whole life and none after it. The
// low 32 bits of these ids are never the number Qt gives one of this program's
// windows (its winId(), counted from 1), which names that window.
class WindowList : public QObject {
    Q_OBJECT
public:
    // The window, while it exists; null after it closed.
    virtual const Toplevel *find(WindowId id) const = 0;
    // The active window; null when none is.
    virtual const Toplevel *activated() const = 0;
    // Every window there is, in the order they appeared.
    virtual void forEach(const std::function<void(const Toplevel &)> &visit) const = 0;
    // Asks the compositor to activate the window; false when it is gone.
    virtual bool activate(WindowId id) = 0;

Q_SIGNALS:
    // A window's description was complete for the first time.
    void appeared(WindowId id);
    void closed(WindowId id);
};

} // namespace inkvane::wayland
