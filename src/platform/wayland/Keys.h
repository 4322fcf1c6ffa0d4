// What types the program's keys into the focused window: the compositor's virtual keyboard or KWin's fake input.
#pragma once

#include "platform/Desktop.h"

namespace inkvane::wayland {

class Keys {
public:
    virtual ~Keys() = default;
    // Sends the keys to the window that has the keyboard focus, at once. False
    // when they could not be sent.
    virtual bool type(KeyString keys) = 0;
    // Runs the event loop until keys go out without being lost (only ever before the first keys).
    virtual void waitUntilSettled() {}
};

} // namespace inkvane::wayland
