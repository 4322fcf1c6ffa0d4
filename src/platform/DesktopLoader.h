// Picks the desktop backend at run time; INKVANE_DESKTOP=x11, win32 or null forces one.
#pragma once

#include "Desktop.h"

#include <memory>

namespace inkvane {

// Call after the QGuiApplication exists. Falls back to the null backend when
// the platform's backend cannot reach its window system.
std::unique_ptr<Desktop> loadDesktop();

} // namespace inkvane
