// The compositor's list of windows (foreign-toplevel): titles, app ids, which is active, with ids of our own.
#pragma once

#include "platform/WindowId.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

struct wl_seat;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace inkvane::wayland {

struct ToplevelEvents;

// One window as the compositor describes it, after its last "done".
struct Toplevel {
    WindowId id = 0;
    QString title;
    QString appId;
    bool activated = false;
    bool minimized = false;
    // The window this one is a dialog of (foreign-toplevel's parent); 0 when none.
    WindowId parent = 0;
};

// Every window gets an id when it appears, counted up in its high 32 bits and
// never given again, so an id names one window for its whole life and none
// after it. The low 32 bits are 0x80000000: never the number Qt gives one of
// this program's windows (its winId(), counted from 1), which names that window.
class Toplevels final : public QObject {
    Q_OBJECT
public:
    // A handle and its description; known only to the protocol's handlers.
    struct Entry;

    explicit Toplevels(zwlr_foreign_toplevel_manager_v1 *manager);
    ~Toplevels() override;

    Toplevels(const Toplevels &) = delete;
    Toplevels &operator=(const Toplevels &) = delete;

    // The window, while it exists; null after it closed.
    const Toplevel *find(WindowId id) const;
    // The active window; null when none is.
    const Toplevel *activated() const;
    // Every window there is, in the order they appeared.
    void forEach(const std::function<void(const Toplevel &)> &visit) const;
    // Asks the compositor to activate the window for the seat; false when it is gone.
    bool activate(WindowId id, wl_seat *seat);

Q_SIGNALS:
    // A window's description was complete for the first time.
    void appeared(WindowId id);
    void closed(WindowId id);

private:
    friend struct ToplevelEvents;
    static void onToplevel(void *data, zwlr_foreign_toplevel_manager_v1 *, zwlr_foreign_toplevel_handle_v1 *handle);
    static void onFinished(void *data, zwlr_foreign_toplevel_manager_v1 *);
    void closeEntry(Entry *entry);

    zwlr_foreign_toplevel_manager_v1 *m_manager;
    std::map<WindowId, std::unique_ptr<Entry>> m_entries;
    WindowId m_nextNumber = 1;
};

} // namespace inkvane::wayland
