#include "Keyboard.h"

namespace inkvane::x11 {

Keyboard::Keyboard(Connection &x) : m_x(x), m_symbols(xcb_key_symbols_alloc(x.xcb())) {}

Keyboard::~Keyboard()
{
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
}

void Keyboard::handle(const xcb_generic_event_t &event)
{
    if ((event.response_type & 0x7F) != XCB_MAPPING_NOTIFY)
        return;
    auto *mapping = const_cast<xcb_mapping_notify_event_t *>(reinterpret_cast<const xcb_mapping_notify_event_t *>(&event));
    xcb_refresh_keyboard_mapping(m_symbols, mapping);
    if (mapping->request == XCB_MAPPING_MODIFIER)
        m_modifierMap.reset();
}

bool Keyboard::modifiersHeld()
{
    xcb_connection_t *c = m_x.xcb();
    const auto keymapCookie = xcb_query_keymap(c);
    std::optional<xcb_get_modifier_mapping_cookie_t> mapCookie;
    if (!m_modifierMap)
        mapCookie = xcb_get_modifier_mapping(c);
    Connection::Batch batch(m_x);
    auto keymap = batch.get("QueryKeymap", xcb_query_keymap_reply, keymapCookie);
    if (mapCookie)
        m_modifierMap = batch.get("GetModifierMapping", xcb_get_modifier_mapping_reply, *mapCookie);
    if (!keymap || !m_modifierMap)
        return false;
    // Shift, Control, Mod1 (Alt) and Mod4 (Super); the locks do not count.
    return anyKeyDown(keymap.get(), modifierKeycodes(m_modifierMap.get(), {0, 2, 3, 6}));
}

std::vector<KeyEvent> Keyboard::eventsFor(KeyString keys)
{
    if (!m_modifierMap)
        m_modifierMap = Connection::Batch(m_x).get("GetModifierMapping", xcb_get_modifier_mapping_reply,
                                                   xcb_get_modifier_mapping(m_x.xcb()));
    if (!m_modifierMap)
        return {};
    const auto lookup = [this](xcb_keysym_t keysym) { return keycodeOf(m_symbols, keysym); };
    return keyEventsFor(keys, lookup, modifierKeycodes(m_modifierMap.get(), {2}));
}

} // namespace inkvane::x11
