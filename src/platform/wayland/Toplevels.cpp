/*
 * Keeps a map of the compositor's windows under ids of its own, fed by protocol events.
 * onToplevel() makes an Entry for each new handle and passes it as listener data; the handlers
 * write into its pending half, and done() copies that to current, the half that lookups return.
 * The first done() announces the window with appeared(). closeEntry() takes a window out again,
 * whether it closed or the whole list ended.
 */
#include "Toplevels.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

namespace inkvane::wayland {

namespace {

// Qt numbers its own Wayland windows from 1 (their winId()): the low 32 bits
// of a foreign window's id are never one of those numbers.
constexpr WindowId OwnNumbersNever = 0x80000000u;

} // namespace

// A handle and what it said since its last "done": the compositor describes a
// change in several events and ends it with "done".
struct Toplevels::Entry {
    Toplevels *owner = nullptr;
    zwlr_foreign_toplevel_handle_v1 *handle = nullptr;
    Toplevel current;
    // Kept after a "done", not cleared: a change that reports only a new title leaves the app id
    // as it was.
    Toplevel pending;
    bool described = false;
};

namespace {

using Entry = Toplevels::Entry;

void onTitle(void *data, zwlr_foreign_toplevel_handle_v1 *, const char *title)
{
    static_cast<Entry *>(data)->pending.title = QString::fromUtf8(title);
}

void onAppId(void *data, zwlr_foreign_toplevel_handle_v1 *, const char *appId)
{
    static_cast<Entry *>(data)->pending.appId = QString::fromUtf8(appId);
}

// Empty but needed: libwayland aborts on an event whose handler is null.
void onOutputEnter(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}
void onOutputLeave(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}

void onState(void *data, zwlr_foreign_toplevel_handle_v1 *, wl_array *state)
{
    auto *entry = static_cast<Entry *>(data);
    // The array is the whole state, not a change: a flag missing from it is off. Its size is in
    // bytes, so 8 bytes are two values.
    entry->pending.activated = false;
    entry->pending.minimized = false;
    const auto *values = static_cast<const uint32_t *>(state->data);
    for (size_t i = 0; i < state->size / sizeof(uint32_t); ++i) {
        if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
            entry->pending.activated = true;
        else if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED)
            entry->pending.minimized = true;
    }
}

} // namespace

// Friends of the class through its private Entry, so they live here.
struct ToplevelEvents {
    static void done(void *data, zwlr_foreign_toplevel_handle_v1 *)
    {
        auto *entry = static_cast<Entry *>(data);
        // Copied before the signal, so a slot that looks up the id finds the window described.
        entry->current = entry->pending;
        if (!entry->described) {
            entry->described = true;
            Q_EMIT entry->owner->appeared(entry->current.id);
        }
    }
    static void closed(void *data, zwlr_foreign_toplevel_handle_v1 *)
    {
        auto *entry = static_cast<Entry *>(data);
        entry->owner->closeEntry(entry);
    }
    static void parent(void *data, zwlr_foreign_toplevel_handle_v1 *, zwlr_foreign_toplevel_handle_v1 *parent)
    {
        auto *entry = static_cast<Entry *>(data);
        // No parent, or one not in the map, gives 0. The map is keyed by id, so the handle has to
        // be searched for.
        entry->pending.parent = 0;
        for (const auto &[id, other] : entry->owner->m_entries) {
            if (parent && other->handle == parent)
                entry->pending.parent = id;
        }
    }
};

namespace {

const zwlr_foreign_toplevel_handle_v1_listener handleListener = {
    &onTitle, &onAppId, &onOutputEnter, &onOutputLeave, &onState, &ToplevelEvents::done, &ToplevelEvents::closed,
    &ToplevelEvents::parent,
};

} // namespace

Toplevels::Toplevels(zwlr_foreign_toplevel_manager_v1 *manager, wl_seat *seat)
    : m_manager(manager)
    , m_seat(seat)
{
    static const zwlr_foreign_toplevel_manager_v1_listener listener = {&Toplevels::onToplevel, &Toplevels::onFinished};
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &listener, this);
}

Toplevels::~Toplevels()
{
    for (auto &[id, entry] : m_entries)
        zwlr_foreign_toplevel_handle_v1_destroy(entry->handle);
}

void Toplevels::onToplevel(void *data, zwlr_foreign_toplevel_manager_v1 *, zwlr_foreign_toplevel_handle_v1 *handle)
{
    auto *self = static_cast<Toplevels *>(data);
    auto entry = std::make_unique<Entry>();
    entry->owner = self;
    entry->handle = handle;
    // The count in the high bits; the low ones never one of Qt's own window numbers.
    entry->pending.id = (self->m_nextNumber++ << 32) | OwnNumbersNever;
    // The first window gets 0x180000000, the second 0x280000000. current has the id from the
    // start, since closeEntry() reads it even before the first "done".
    entry->current.id = entry->pending.id;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, entry.get());
    self->m_entries.emplace(entry->pending.id, std::move(entry));
}

void Toplevels::onFinished(void *data, zwlr_foreign_toplevel_manager_v1 *)
{
    // The compositor stops describing windows: every window is as good as closed.
    auto *self = static_cast<Toplevels *>(data);
    // closeEntry() erases from the map, so each turn takes the new first entry instead of stepping
    // an iterator.
    while (!self->m_entries.empty())
        self->closeEntry(self->m_entries.begin()->second.get());
}

void Toplevels::closeEntry(Entry *entry)
{
    // Both are copied because erasing frees the entry. closed() comes last, when find() no longer
    // knows the id, and only for a window that appeared() had announced.
    const WindowId id = entry->current.id;
    const bool described = entry->described;
    zwlr_foreign_toplevel_handle_v1_destroy(entry->handle);
    m_entries.erase(id);
    if (described)
        Q_EMIT closed(id);
}

const Toplevel *Toplevels::find(WindowId id) const
{
    const auto it = m_entries.find(id);
    return it != m_entries.end() && it->second->described ? &it->second->current : nullptr;
}

const Toplevel *Toplevels::activated() const
{
    for (const auto &[id, entry] : m_entries) {
        if (entry->described && entry->current.activated)
            return &entry->current;
    }
    return nullptr;
}

void Toplevels::forEach(const std::function<void(const Toplevel &)> &visit) const
{
    // The visitor must not cause an event dispatch: a window closing then would be erased under
    // the loop.
    for (const auto &[id, entry] : m_entries) {
        if (entry->described)
            visit(entry->current);
    }
}

bool Toplevels::activate(WindowId id)
{
    const auto it = m_entries.find(id);
    if (it == m_entries.end() || !m_seat)
        return false;
    // Only queues the request: true does not mean the window is active yet, which a later state
    // event and its "done" tell.
    zwlr_foreign_toplevel_handle_v1_activate(it->second->handle, m_seat);
    return true;
}

} // namespace inkvane::wayland
