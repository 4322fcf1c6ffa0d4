/*
 * Turns key strings into key events and tells whether modifiers are held, from cached copies of
 * the server's keyboard state. Both public queries run setUp() first, which subscribes to XKB's
 * events and reads the current group once. After that handle() must be given the connection's
 * events, because it throws away the cached symbols, modifier map and key names when the mapping
 * changes. What was dropped is fetched again by the next query that needs it.
 */
#include "Keyboard.h"

#include <X11/keysym.h>

// xkb.h names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstring>

namespace inkvane::x11 {

namespace {

// The key that gives V on the standard layout, by its XKB name.
constexpr char VKeyName[4] = {'A', 'B', '0', '4'};

} // namespace

Keyboard::Keyboard(Connection &x) : m_x(x), m_symbols(xcb_key_symbols_alloc(x.xcb()))
{
    // Answered on first use; the request costs no wait now.
    const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(x.xcb(), &xcb_xkb_id);
    if (xkb && xkb->present) {
        m_xkbEvent = xkb->first_event;
        // Only the sequence number is kept; setUp() rebuilds the cookie from it to collect the
        // reply.
        m_xkbRequest = xcb_xkb_use_extension(x.xcb(), XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION).sequence;
    }
}

Keyboard::~Keyboard()
{
    // If setUp() never ran, the reply is still owed, and xcb would keep it queued unless told to
    // discard it.
    if (m_xkbRequest)
        xcb_discard_reply(m_x.xcb(), *m_xkbRequest);
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
}

// Starts over with a new symbol table, since refreshing the old one takes a core MappingNotify,
// which XKB's events are not. The modifier map and names are left empty as the sign to read them
// again.
void Keyboard::dropMapping()
{
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    m_symbols = xcb_key_symbols_alloc(m_x.xcb());
    m_modifierMap.reset();
    m_names.reset();
}

void Keyboard::handle(const xcb_generic_event_t &event)
{
    const std::uint8_t type = event.response_type & 0x7F;
    if (type == XCB_MAPPING_NOTIFY) {
        auto *mapping = const_cast<xcb_mapping_notify_event_t *>(reinterpret_cast<const xcb_mapping_notify_event_t *>(&event));
        xcb_refresh_keyboard_mapping(m_symbols, mapping);
        // The refresh above reloads keysyms only, so a changed modifier map has to be dropped
        // here.
        if (mapping->request == XCB_MAPPING_MODIFIER)
            m_modifierMap.reset();
        return;
    }
    // Until setUp() has found XKB usable, m_xkbEvent may be 0 or belong to an extension that was
    // not agreed on, so nothing is matched against it.
    if (!m_xkb || type != m_xkbEvent)
        return;
    // XKB's events share one code; the kind is in the second byte.
    switch (event.pad0) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY:
        dropMapping();
        break;
    case XCB_XKB_STATE_NOTIFY:
        m_group = reinterpret_cast<const xcb_xkb_state_notify_event_t &>(event).group;
        break;
    default:
        break;
    }
}

void Keyboard::setUp()
{
    if (m_setUp)
        return;
    // Set before any request, so a server without usable XKB is asked once and the core mapping
    // serves from then on.
    m_setUp = true;
    if (!m_xkbRequest)
        return;
    xcb_connection_t *c = m_x.xcb();
    // The events first, so no change between them and the reads below is missed.
    constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY
        | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr std::uint16_t allMap = 0xFF;
    xcb_xkb_select_events_details_t details;
    std::memset(&details, 0, sizeof details);
    details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
    details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
    xcb_xkb_select_events_aux(c, XCB_XKB_ID_USE_CORE_KBD, events, 0,
                              XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY, allMap, allMap,
                              &details);
    const auto stateCookie = xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD);
    Connection::Batch batch(m_x);
    auto used = batch.get("XkbUseExtension", xcb_xkb_use_extension_reply, xcb_xkb_use_extension_cookie_t{*m_xkbRequest});
    // The reply has been consumed, so the destructor must not discard this sequence any more.
    m_xkbRequest.reset();
    // Collected even when XKB turns out unsupported, because the request is already sent and its
    // reply would otherwise stay with xcb.
    auto state = batch.get("XkbGetState", xcb_xkb_get_state_reply, stateCookie);
    if (!used || !used->supported)
        return;
    m_xkb = true;
    m_group = state ? state->group : 0;
    // What was read before the events were asked for may be stale already.
    dropMapping();
}

std::optional<xcb_keycode_t> Keyboard::physicalKey(const char name[4])
{
    if (!m_xkb)
        return std::nullopt;
    // The names are kept until dropMapping(). A failed read leaves m_names empty, so the next call
    // asks again.
    if (!m_names)
        m_names = Connection::Batch(m_x).get(
            "XkbGetNames", xcb_xkb_get_names_reply,
            xcb_xkb_get_names(m_x.xcb(), XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_NAME_DETAIL_KEY_NAMES));
    if (!m_names || !(m_names->which & XCB_XKB_NAME_DETAIL_KEY_NAMES))
        return std::nullopt;
    xcb_xkb_get_names_value_list_t list;
    // Unpacking fills in just the parts named by which, so zeroing first makes a missing key name
    // list show up as null.
    std::memset(&list, 0, sizeof list);
    xcb_xkb_get_names_value_list_unpack(xcb_xkb_get_names_value_list(m_names.get()), m_names->nTypes,
                                        m_names->indicators, m_names->virtualMods, m_names->groupNames,
                                        m_names->nKeys, m_names->nKeyAliases, m_names->nRadioGroups,
                                        m_names->which, &list);
    if (!list.keyNames)
        return std::nullopt;
    for (int i = 0; i < m_names->nKeys; ++i) {
        // XKB key names are four bytes with no terminator, so they are compared as raw memory. The
        // index counts from firstKey: with firstKey 8, a match at 47 is keycode 55.
        if (std::memcmp(list.keyNames[i].name, name, 4) == 0)
            return static_cast<xcb_keycode_t>(m_names->firstKey + i);
    }
    return std::nullopt;
}

bool Keyboard::modifiersHeld()
{
    // Has to come before m_modifierMap is tested, since the first setUp() may drop it. That first
    // call also waits for XKB's replies in a batch of its own.
    setUp();
    xcb_connection_t *c = m_x.xcb();
    const auto keymapCookie = xcb_query_keymap(c);
    std::optional<xcb_get_modifier_mapping_cookie_t> mapCookie;
    if (!m_modifierMap)
        mapCookie = xcb_get_modifier_mapping(c);
    Connection::Batch batch(m_x);
    auto keymap = batch.get("QueryKeymap", xcb_query_keymap_reply, keymapCookie);
    if (mapCookie)
        m_modifierMap = batch.get("GetModifierMapping", xcb_get_modifier_mapping_reply, *mapCookie);
    // Without both replies nothing can be told, and the answer is that no modifier is held.
    if (!keymap || !m_modifierMap)
        return false;
    // Shift, Control, Mod1 (Alt) and Mod4 (Super); the locks do not count.
    return anyKeyDown(keymap.get(), modifierKeycodes(m_modifierMap.get(), {0, 2, 3, 6}));
}

std::vector<KeyEvent> Keyboard::eventsFor(KeyString keys)
{
    setUp();
    if (!m_modifierMap)
        m_modifierMap = Connection::Batch(m_x).get("GetModifierMapping", xcb_get_modifier_mapping_reply,
                                                   xcb_get_modifier_mapping(m_x.xcb()));
    if (!m_modifierMap)
        return {};
    const xcb_setup_t *setup = xcb_get_setup(m_x.xcb());
    const auto keysymAt = [this](xcb_keycode_t code, int column) {
        return xcb_key_symbols_get_keysym(m_symbols, code, column);
    };
    const auto lookup = [&](xcb_keysym_t keysym) -> std::optional<xcb_keycode_t> {
        // Only V goes through the search by group and physical key, as a layout without Latin
        // letters may have no V at all. Return and Control_L are looked up directly.
        if (keysym != XK_v)
            return keycodeOf(m_symbols, keysym);
        return shortcutKeycode(keysym, m_group, setup->min_keycode, setup->max_keycode, keysymAt,
                               [this] { return physicalKey(VKeyName); });
    };
    return keyEventsFor(keys, lookup, modifierKeycodes(m_modifierMap.get(), {2}));
}

} // namespace inkvane::x11
