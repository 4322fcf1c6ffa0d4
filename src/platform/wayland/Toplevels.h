// The compositor's list of windows (foreign-toplevel): titles, app ids, which is active, with ids of our own.
#pragma once

#include "WindowList.h"

#include <map>
#include <memory>

struct wl_seat;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace inkvane::wayland {

struct ToplevelEvents;

// Ids are counted up in their high 32 bits; the low 32 bits are 0x80000000.
// A window's description counts once its "done" has come.
class Toplevels final : public WindowList {
    Q_OBJECT
public:
    // A handle and its description; known only to the protocol's handlers.
    struct Entry;

    Toplevels(zwlr_foreign_toplevel_manager_v1 *manager, wl_seat *seat);
    ~Toplevels() override;

    Toplevels(const Toplevels &) = delete;
    Toplevels &operator=(const Toplevels &) = delete;

    const Toplevel *find(WindowId id) const override;
    const Toplevel *activated() const override;
    void forEach(const std::function<void(const Toplevel &)> &visit) const override;
    // For the seat the list was made with.
    bool activate(WindowId id) override;

private:
    friend struct ToplevelEvents;
    static void onToplevel(void *data, zwlr_foreign_toplevel_manager_v1 *, zwlr_foreign_toplevel_handle_v1 *handle);
    static void onFinished(void *data, zwlr_foreign_toplevel_manager_v1 *);
    void closeEntry(Entry *entry);

    zwlr_foreign_toplevel_manager_v1 *m_manager;
    wl_seat *m_seat;
    std::map<WindowId, std::unique_ptr<Entry>> m_entries;
    WindowId m_nextNumber = 1;
};

} // namespace inkvane::wayland
