// Picks the desktop backend at run time; INKVANE_DESKTOP=x11, wayland, win32 or null forces one.
#pragma once

#include "Desktop.h"

#include <memory>

namespace inkvane {

// Call after the QGuiApplication exists. Follows Qt's platform (xcb: X11,
// wayland: the native Wayland backend). Falls back to the null backend when
// the platform's backend cannot reach its window system. The X11 backend opens
// on the first call made to the desktop, and falls back then; the Wayland one at once.
std::unique_ptr<Desktop> loadDesktop();

} // namespace inkvane
