/*
 * Works out which keycodes to press, from replies and lookup functions handed in by the caller.
 * keyEventsFor() puts the events in order and gets its keycodes through the lookup, behind which
 * keycodeOf() and shortcutKeycode() can stand. The modifier helpers work as a pair:
 * modifierKeycodes() lists the keys of chosen rows and anyKeyDown() tests them against the keymap.
 */
#include "Keys.h"

#include <X11/keysym.h>

#include <cstdlib>

namespace inkvane::x11 {

std::vector<xcb_keycode_t> modifierKeycodes(const xcb_get_modifier_mapping_reply_t *map, std::initializer_list<int> rows)
{
    std::vector<xcb_keycode_t> keycodes;
    if (!map)
        return keycodes;
    const int perRow = map->keycodes_per_modifier;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map);
    const int available = xcb_get_modifier_mapping_keycodes_length(map);
    for (int row : rows) {
        for (int i = 0; i < perRow; ++i) {
            // The map is one flat array of eight rows. With 4 keycodes per modifier, row 2 covers
            // indexes 8 to 11; unused slots hold 0.
            const int at = row * perRow + i;
            if (at < available && codes[at] != 0)
                keycodes.push_back(codes[at]);
        }
    }
    return keycodes;
}

bool anyKeyDown(const xcb_query_keymap_reply_t *keymap, const std::vector<xcb_keycode_t> &keycodes)
{
    if (!keymap)
        return false;
    for (xcb_keycode_t code : keycodes) {
        // The keymap has one bit per keycode, lowest bit first: keycode 50 is bit 2 of byte 6.
        if (keymap->keys[code / 8] & (1u << (code % 8)))
            return true;
    }
    return false;
}

std::optional<xcb_keycode_t> keycodeOf(xcb_key_symbols_t *symbols, xcb_keysym_t keysym)
{
    if (!symbols)
        return std::nullopt;
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    if (!codes)
        return std::nullopt;
    // The list is allocated for the caller, so the first code is copied out before it is freed.
    const xcb_keycode_t first = codes[0];
    std::free(codes);
    if (first == XCB_NO_SYMBOL)
        return std::nullopt;
    return first;
}

bool isLatinLetter(xcb_keysym_t keysym)
{
    const auto within = [keysym](xcb_keysym_t first, xcb_keysym_t last) { return keysym >= first && keysym <= last; };
    return within(XK_A, XK_Z) || within(XK_a, XK_z)
        || (within(XK_Agrave, XK_ydiaeresis) && keysym != XK_multiply && keysym != XK_division)
        || within(0x1a1, 0x3fe)         // Latin 2, 3 and 4
        || within(0x13bc, 0x13be)       // Latin 9: OE, oe, Ydiaeresis
        || within(0x1000100, 0x100024f) // Unicode: Latin Extended-A and -B
        || within(0x1001e00, 0x1001eff); // Unicode: Latin Extended Additional
}

std::optional<xcb_keycode_t> shortcutKeycode(xcb_keysym_t letter, int group, xcb_keycode_t minKeycode,
                                             xcb_keycode_t maxKeycode, const KeysymAt &keysymAt,
                                             const PhysicalKey &physical)
{
    const auto find = [&](int column) -> std::optional<xcb_keycode_t> {
        // Counted in an int, because an 8-bit keycode would wrap at 255 and never pass a
        // maxKeycode of 255.
        for (int code = minKeycode; code <= maxKeycode; ++code) {
            if (keysymAt(static_cast<xcb_keycode_t>(code), column) == letter)
                return static_cast<xcb_keycode_t>(code);
        }
        return std::nullopt;
    };
    if (group == 0 || group == 1) {
        // Columns come in pairs per group, so group 1 starts at column 2. Only the unshifted
        // column is searched, as the letter must come without Shift.
        if (const auto own = find(2 * group))
            return own;
    }
    // Groups above 1 have no columns of their own here and start with this search, which prefers
    // the first group.
    for (int column : {0, 2}) {
        if (const auto other = find(column))
            return other;
    }
    const std::optional<xcb_keycode_t> key = physical();
    if (!key)
        return std::nullopt;
    // Both levels of both groups are checked, so a key with a Latin letter in either group is
    // refused.
    for (int column = 0; column < 4; ++column) {
        if (isLatinLetter(keysymAt(*key, column)))
            return std::nullopt;
    }
    return key;
}

std::vector<KeyEvent> keyEventsFor(KeyString keys, const KeycodeLookup &keycodeOf,
                                   const std::vector<xcb_keycode_t> &controls)
{
    std::optional<xcb_keycode_t> control;
    if (!controls.empty())
        control = controls.front();
    else
        control = keycodeOf(XK_Control_L);

    const bool withControl = keys != KeyString::Enter;
    const std::optional<xcb_keycode_t> key = keycodeOf(keys == KeyString::CtrlV ? XK_v : XK_Return);
    // Nothing is typed in part: without Control, Ctrl+V would come out as a plain v. A complete
    // Ctrl+V is four events: Control down, V down, V up, Control up.
    if (!key || (withControl && !control))
        return {};

    std::vector<KeyEvent> events;
    if (withControl)
        events.push_back({true, *control});
    events.push_back({true, *key});
    events.push_back({false, *key});
    if (withControl)
        events.push_back({false, *control});
    return events;
}

} // namespace inkvane::x11
