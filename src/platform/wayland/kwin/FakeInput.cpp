/*
 * Types the paste and send keys by queueing raw key presses and releases on KWin's fake-input
 * protocol. open() authenticates, takes the seat's keyboard and waits for a round trip, so that
 * the keymap handler can fill in the keycodes before type() first uses them. The handler runs
 * again for each later keymap event and replaces the codes as a set. The Connection is held by
 * reference and must outlive the object.
 */
#include "FakeInput.h"

#include "platform/wayland/Connection.h"
#include "platform/wayland/Log.h"

#include "fake-input-client-protocol.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace inkvane::wayland::kwin {

namespace {

// The evdev code of the first key whose first level gives the keysym, in the
// first layout that has one; 0 when none does.
uint32_t evdevCodeOf(xkb_keymap *keymap, xkb_keysym_t wanted)
{
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
    // Layouts are the outer loop, so an earlier layout wins: with Russian before US, v is found
    // only in the second one.
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
            const xkb_keysym_t *syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, code, layout, 0, &syms);
            for (int i = 0; i < count; ++i) {
                // XKB keycodes are evdev's plus 8: on a Dvorak layout v has keycode 60, which
                // gives 52. The check keeps the unsigned subtraction from wrapping.
                if (syms[i] == wanted && code >= 8)
                    return code - 8;
            }
        }
    }
    return 0;
}

// libwayland aborts on an event whose listener entry is null, so the events of no interest get
// empty handlers.
void noEnter(void *, wl_keyboard *, uint32_t, wl_surface *, wl_array *) {}
void noLeave(void *, wl_keyboard *, uint32_t, wl_surface *) {}
void noKey(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t) {}
void noModifiers(void *, wl_keyboard *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void noRepeat(void *, wl_keyboard *, int32_t, int32_t) {}

} // namespace

std::unique_ptr<FakeInput> FakeInput::open(Connection &connection)
{
    if (!connection.fakeInput()) {
        qCDebug(lcWayland) << "KWin offers no fake input: is the desktop entry with X-KDE-Wayland-Interfaces installed?";
        return nullptr;
    }
    // KWin takes keys only from a client that said who it is.
    org_kde_kwin_fake_input_authenticate(connection.fakeInput(), "Inkvane",
                                         "types the paste and send keys into the conversation window");
    std::unique_ptr<FakeInput> fake(new FakeInput(connection));
    // The keymap comes with the seat's keyboard.
    if (!connection.roundTrip(3000))
        return nullptr;
    return fake;
}

FakeInput::FakeInput(Connection &connection)
    : m_connection(connection)
{
    if (connection.seat()) {
        // Static because libwayland keeps the pointer and does not copy the table; the entries
        // must follow the order of the protocol's events.
        static const wl_keyboard_listener keyboardListener = {&FakeInput::keymap, &noEnter, &noLeave,
                                                              &noKey,             &noModifiers, &noRepeat};
        m_keyboard = wl_seat_get_keyboard(connection.seat());
        wl_keyboard_add_listener(m_keyboard, &keyboardListener, this);
    }
}

FakeInput::~FakeInput()
{
    // Destroyed first, as its listener holds a bare pointer to this object.
    if (m_keyboard)
        wl_keyboard_destroy(m_keyboard);
    m_connection.flush();
}

void FakeInput::keymap(void *data, wl_keyboard *, uint32_t format, int32_t fd, uint32_t size)
{
    auto *self = static_cast<FakeInput *>(data);
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
        // The descriptor belongs to the receiver, so every path closes it; a mapping stays valid
        // after that.
        close(fd);
        return;
    }
    void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return;
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    // The size may count a terminating null byte; strnlen leaves it out and never reads past the
    // mapping.
    xkb_keymap *keymap = context ? xkb_keymap_new_from_buffer(context, static_cast<const char *>(map),
                                                              strnlen(static_cast<const char *>(map), size),
                                                              XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                                 : nullptr;
    munmap(map, size);
    if (keymap) {
        // A layout without Latin letters keeps the V key of a PC keyboard: clients
        // take Ctrl with that key as the paste.
        Codes codes;
        // A lookup that gives 0 keeps the default. Starting from fresh Codes means that a key
        // absent from the new keymap falls back to the PC keycode, not to the previous keymap's.
        if (const uint32_t control = evdevCodeOf(keymap, XKB_KEY_Control_L))
            codes.control = control;
        if (const uint32_t v = evdevCodeOf(keymap, XKB_KEY_v))
            codes.v = v;
        if (const uint32_t enter = evdevCodeOf(keymap, XKB_KEY_Return))
            codes.enter = enter;
        self->m_codes = codes;
        xkb_keymap_unref(keymap);
    } else {
        qCDebug(lcWayland) << "KWin's keymap did not compile; typing with a PC keyboard's keycodes";
    }
    xkb_context_unref(context);
}

void FakeInput::key(std::uint32_t code, bool down)
{
    org_kde_kwin_fake_input_keyboard_key(m_connection.fakeInput(), code, down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                             : WL_KEYBOARD_KEY_STATE_RELEASED);
}

bool FakeInput::type(KeyString keys)
{
    if (m_connection.broken())
        return false;
    // Control is held around the key and released last: CtrlV with the default codes sends 29
    // down, 47 down, 47 up, 29 up.
    const bool control = keys != KeyString::Enter;
    const std::uint32_t code = keys == KeyString::CtrlV ? m_codes.v : m_codes.enter;
    if (control)
        key(m_codes.control, true);
    key(code, true);
    key(code, false);
    if (control)
        key(m_codes.control, false);
    // The events only sit in the client's buffer until this flush. True then means that the
    // connection held, not that a window took the keys.
    m_connection.flush();
    return !m_connection.broken();
}

} // namespace inkvane::wayland::kwin
