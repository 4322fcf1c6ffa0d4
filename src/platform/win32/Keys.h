// The virtual-key events that type each key string of the program.
#pragma once

#include "platform/Desktop.h"

#include <windows.h>

#include <vector>

namespace inkvane::win32 {

// Key presses and releases in order, by virtual key: Ctrl+V pastes on every
// keyboard layout, one without Latin letters too, because 'V' names the key and
// not the letter it prints.
std::vector<INPUT> keyEventsFor(KeyString keys);

// True while the user holds Shift, Control, Alt or a Windows key.
bool modifierKeyHeld();

} // namespace inkvane::win32
