// The keyboard as the server maps it now: keycodes to type and modifiers held.
#pragma once

#include "Connection.h"
#include "Keys.h"

#include <xcb/xcb_keysyms.h>

#include <optional>
#include <vector>

struct xcb_xkb_get_names_reply_t;

namespace inkvane::x11 {

// Follows the mapping through XKB where the server has it: a new keyboard, a
// changed map or layout, and the group in use are heard as events, so the keys
// of a send are those of the keyboard as it is at that moment. Without XKB the
// core MappingNotify does the same for the mapping.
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
    // Asks for XKB's events and reads the group, on first use.
    void setUp();
    void dropMapping();
    std::optional<xcb_keycode_t> physicalKey(const char name[4]);

    Connection &m_x;
    xcb_key_symbols_t *m_symbols = nullptr;
    XReply<xcb_get_modifier_mapping_reply_t> m_modifierMap;
    std::optional<unsigned int> m_xkbRequest; // the sequence of XKB's UseExtension
    bool m_setUp = false;
    bool m_xkb = false;
    std::uint8_t m_xkbEvent = 0;
    int m_group = 0;
    XReply<xcb_xkb_get_names_reply_t> m_names; // the keys' names, read when needed
};

} // namespace inkvane::x11
