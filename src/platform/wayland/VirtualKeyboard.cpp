#include "VirtualKeyboard.h"

#include "Connection.h"
#include "Log.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <QEventLoop>
#include <QTimer>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <memory>

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

namespace inkvane::wayland {

namespace {

// Keys sent sooner than this after the keymap went up were lost.
constexpr int SettleMs = 200;

// The keys the program types, with the keycodes of a PC keyboard.
constexpr char KeymapText[] = R"(xkb_keymap {
    xkb_keycodes "inkvane" {
        minimum = 8;
        maximum = 255;
        <RTRN> = 36;
        <LCTL> = 37;
        <AB04> = 55;
    };
    xkb_types "inkvane" {
        type "ONE_LEVEL" {
            modifiers = none;
            level_name[Level1] = "Any";
        };
    };
    xkb_compat "inkvane" {
        interpret Control_L {
            action = SetMods(modifiers = Control);
        };
    };
    xkb_symbols "inkvane" {
        key <RTRN> { [ Return ] };
        key <LCTL> { [ Control_L ] };
        key <AB04> { [ v ] };
        modifier_map Control { <LCTL> };
    };
};
)";

struct ContextFree {
    void operator()(xkb_context *c) const { xkb_context_unref(c); }
};
struct KeymapFree {
    void operator()(xkb_keymap *k) const { xkb_keymap_unref(k); }
};

// The keycode whose first level gives the keysym; 0 when none does.
std::uint32_t keycodeOf(xkb_keymap *keymap, xkb_keysym_t wanted)
{
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
        const xkb_keysym_t *syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms);
        for (int i = 0; i < count; ++i) {
            if (syms[i] == wanted)
                return code;
        }
    }
    return 0;
}

std::uint32_t nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

} // namespace

std::unique_ptr<VirtualKeyboard> VirtualKeyboard::open(Connection &connection)
{
    if (!connection.virtualKeyboardManager() || !connection.seat())
        return nullptr;
    std::unique_ptr<xkb_context, ContextFree> context(xkb_context_new(
        xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
    if (!context)
        return nullptr;
    std::unique_ptr<xkb_keymap, KeymapFree> keymap(
        xkb_keymap_new_from_string(context.get(), KeymapText, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        qCDebug(lcWayland) << "the keyboard's keymap did not compile";
        return nullptr;
    }
    Codes codes;
    codes.control = keycodeOf(keymap.get(), XKB_KEY_Control_L);
    codes.v = keycodeOf(keymap.get(), XKB_KEY_v);
    codes.enter = keycodeOf(keymap.get(), XKB_KEY_Return);
    const xkb_mod_index_t control = xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_CTRL);
    if (!codes.control || !codes.v || !codes.enter || control == XKB_MOD_INVALID)
        return nullptr;
    codes.controlMask = 1u << control;

    // The keymap as xkbcommon writes it, NUL included, in a file the compositor maps.
    std::unique_ptr<char, decltype(&std::free)> text(xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1),
                                                     &std::free);
    if (!text)
        return nullptr;
    const std::size_t size = std::strlen(text.get()) + 1;
    const int fd = memfd_create("inkvane-keymap", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    bool written = ftruncate(fd, off_t(size)) == 0;
    if (written) {
        void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        written = map != MAP_FAILED;
        if (written) {
            std::memcpy(map, text.get(), size);
            munmap(map, size);
        }
    }
    if (!written) {
        close(fd);
        return nullptr;
    }
    zwp_virtual_keyboard_v1 *keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(connection.virtualKeyboardManager(), connection.seat());
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, std::uint32_t(size));
    close(fd);
    // The compositor hands a keyboard's keymap to the programs when that keyboard is
    // first used: a state without keys does that now, so the keymap is theirs long
    // before the first keys, not together with them.
    zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
    connection.flush();
    return std::unique_ptr<VirtualKeyboard>(new VirtualKeyboard(connection, keyboard, codes));
}

VirtualKeyboard::VirtualKeyboard(Connection &connection, zwp_virtual_keyboard_v1 *keyboard, Codes codes)
    : m_connection(connection)
    , m_keyboard(keyboard)
    , m_codes(codes)
{
    m_uploaded.start();
}

VirtualKeyboard::~VirtualKeyboard()
{
    zwp_virtual_keyboard_v1_destroy(m_keyboard);
}

bool VirtualKeyboard::settled() const
{
    return m_uploaded.hasExpired(SettleMs);
}

void VirtualKeyboard::waitUntilSettled()
{
    if (settled())
        return;
    // Only before the first keys: the event loop goes on meanwhile.
    QEventLoop loop;
    QTimer::singleShot(int(SettleMs - m_uploaded.elapsed()) + 1, &loop, &QEventLoop::quit);
    loop.exec();
}

void VirtualKeyboard::key(std::uint32_t code, bool down)
{
    // The protocol's keys are evdev codes, 8 below XKB's.
    zwp_virtual_keyboard_v1_key(m_keyboard, nowMs(), code - 8,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void VirtualKeyboard::modifiers(std::uint32_t depressed)
{
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, depressed, 0, 0, 0);
}

bool VirtualKeyboard::type(KeyString keys)
{
    if (m_connection.broken())
        return false;
    const bool control = keys != KeyString::Enter;
    const std::uint32_t code = keys == KeyString::CtrlV ? m_codes.v : m_codes.enter;
    // As a keyboard does it: the modifier's key and state, the key, then both let go.
    if (control) {
        key(m_codes.control, true);
        modifiers(m_codes.controlMask);
    }
    key(code, true);
    key(code, false);
    if (control) {
        key(m_codes.control, false);
        modifiers(0);
    }
    m_connection.flush();
    return !m_connection.broken();
}

} // namespace inkvane::wayland
