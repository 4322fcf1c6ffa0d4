// Keys through KWin's fake input, with the keycodes of the keymap KWin itself uses.
#pragma once

#include "platform/wayland/Keys.h"

#include <cstdint>
#include <memory>

struct wl_keyboard;

namespace inkvane::wayland {
class Connection;
}

namespace inkvane::wayland::kwin {

// KWin offers fake input only to a program whose desktop entry asks for it. Its
// keys go through KWin's own keyboard state and keymap (the user's layout), so
// the keycodes are looked up in the keymap KWin sends to our seat's keyboard,
// again whenever the layout changes.
class FakeInput final : public Keys {
public:
    // Empty when KWin does not offer fake input to this program.
    static std::unique_ptr<FakeInput> open(Connection &connection);
    ~FakeInput() override;

    FakeInput(const FakeInput &) = delete;
    FakeInput &operator=(const FakeInput &) = delete;

    bool type(KeyString keys) override;

    // The keycodes (evdev's) of the keys the program types; known only here and to the keymap's handler.
    struct Codes {
        std::uint32_t control = 29; // KEY_LEFTCTRL
        std::uint32_t v = 47;       // KEY_V
        std::uint32_t enter = 28;   // KEY_ENTER
    };

private:
    explicit FakeInput(Connection &connection);
    static void keymap(void *data, wl_keyboard *, uint32_t format, int32_t fd, uint32_t size);
    void key(std::uint32_t code, bool down);

    Connection &m_connection;
    wl_keyboard *m_keyboard = nullptr;
    Codes m_codes;
};

} // namespace inkvane::wayland::kwin
