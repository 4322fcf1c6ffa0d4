// The one virtual keyboard the program types with, made at start and kept for its life.
#pragma once

#include "Keys.h"

#include <QElapsedTimer>

#include <cstdint>

struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace inkvane::wayland {

class Connection;

// Its keymap holds only the keys the program types (Control, V, Return), so
// the paste is Ctrl+V whatever the user's layout. Keys sent just after a
// keymap is uploaded were lost, and destroying a virtual keyboard made
// clients drop the next keys: so the keymap goes up once, at start, and the
// first keys wait until it has settled.
class VirtualKeyboard final : public Keys {
public:
    // Empty when the compositor offers no virtual keyboards or the keymap cannot be made.
    static std::unique_ptr<VirtualKeyboard> open(Connection &connection);
    ~VirtualKeyboard() override;

    VirtualKeyboard(const VirtualKeyboard &) = delete;
    VirtualKeyboard &operator=(const VirtualKeyboard &) = delete;

    // Sends the keys to the window that has the keyboard focus, at once. False
    // when they could not be sent.
    bool type(KeyString keys) override;
    // True once the keymap has settled and keys go out without being lost.
    bool settled() const;
    // Runs the event loop until the keymap has settled (only ever before the first keys).
    void waitUntilSettled() override;

private:
    struct Codes {
        std::uint32_t control = 0;
        std::uint32_t v = 0;
        std::uint32_t enter = 0;
        std::uint32_t controlMask = 0;
    };
    VirtualKeyboard(Connection &connection, zwp_virtual_keyboard_v1 *keyboard, Codes codes);
    void key(std::uint32_t code, bool down);
    void modifiers(std::uint32_t depressed);

    Connection &m_connection;
    zwp_virtual_keyboard_v1 *m_keyboard;
    Codes m_codes;
    QElapsedTimer m_uploaded;
};

} // namespace inkvane::wayland
