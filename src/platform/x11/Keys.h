// Keycodes for the typed key strings, taken from the server's current mapping.
#pragma once

#include "platform/Desktop.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <functional>
#include <optional>
#include <vector>

namespace inkvane::x11 {

// One fake key event: a press or a release of a keycode.
struct KeyEvent {
    bool press;
    xcb_keycode_t keycode;
};

// The keycodes in the given rows of the modifier map (0 Shift, 1 Lock, 2 Control,
// 3 Mod1 ... 7 Mod5), without the empty slots.
std::vector<xcb_keycode_t> modifierKeycodes(const xcb_get_modifier_mapping_reply_t *map, std::initializer_list<int> rows);

// True when any of the keycodes is down in the keymap.
bool anyKeyDown(const xcb_query_keymap_reply_t *keymap, const std::vector<xcb_keycode_t> &keycodes);

// The first keycode that produces the keysym; empty when none does.
std::optional<xcb_keycode_t> keycodeOf(xcb_key_symbols_t *symbols, xcb_keysym_t keysym);

// The keysym at a column of a keycode's row in the core mapping, where under XKB
// columns 0 and 1 are the first group's two levels and 2 and 3 the second's.
using KeysymAt = std::function<xcb_keysym_t(xcb_keycode_t keycode, int column)>;

// True for a letter of the Latin script (a to z, and the accented ones of the
// Latin keysym sets and of Unicode's Latin blocks), either case.
bool isLatinLetter(xcb_keysym_t keysym);

// The physical key of a letter (the key that gives it on the standard layout); empty when unknown.
using PhysicalKey = std::function<std::optional<xcb_keycode_t>()>;

// The key to press with Control for a shortcut on a letter: the key that gives
// the letter in the current group (0 or 1 in the core mapping); else the key that
// gives it in another group, which clients take for the shortcut under a layout
// without Latin letters; else the physical key of the letter, asked for only
// then, as long as no Latin letter is on it: clients read Control with another
// letter as that letter's shortcut (Ctrl+X for Ctrl+V), so then there is none.
std::optional<xcb_keycode_t> shortcutKeycode(xcb_keysym_t letter, int group, xcb_keycode_t minKeycode,
                                             xcb_keycode_t maxKeycode, const KeysymAt &keysymAt,
                                             const PhysicalKey &physical);

// The keycode that produces a keysym in the current mapping; empty when none does.
using KeycodeLookup = std::function<std::optional<xcb_keycode_t>(xcb_keysym_t)>;

// The presses and releases that type the key string: modifiers down first and up
// last, every key released. Control is the first of the controls (the keycodes of
// the Control row of the modifier map), else the key of Control_L. Empty when a
// keycode is missing from the mapping.
std::vector<KeyEvent> keyEventsFor(KeyString keys, const KeycodeLookup &keycodeOf,
                                   const std::vector<xcb_keycode_t> &controls);

} // namespace inkvane::x11
