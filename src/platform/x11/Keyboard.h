// The keyboard as the server maps it now: keycodes to type and modifiers held.
#pragma once

#include "Connection.h"
#include "Keys.h"

#include <xcb/xcb_keysyms.h>

#include <vector>

namespace inkvane::x11 {

class Keyboard {
public:
    explicit Keyboard(Connection &x);
    ~Keyboard();
    Keyboard(const Keyboard &) = delete;
    Keyboard &operator=(const Keyboard &) = delete;

    // Drops what a mapping change makes stale.
    void handle(const xcb_generic_event_t &event);

    // True while Shift, Control, Alt or Super is down; one round trip.
    bool modifiersHeld();
    // The key events that type the key string; empty when the mapping lacks a key.
    std::vector<KeyEvent> eventsFor(KeyString keys);

private:
    Connection &m_x;
    xcb_key_symbols_t *m_symbols = nullptr;
    XReply<xcb_get_modifier_mapping_reply_t> m_modifierMap;
};

} // namespace inkvane::x11
