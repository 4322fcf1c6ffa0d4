// The identifier of another application's top-level window, as the platform gives it.
#pragma once

#include <cstdint>

namespace inkvane {

// On X11 the low 32 bits are the server's window number and the high bits tell
// which window that had the number is meant; a bare number names the window that
// has it now. On Windows the low 32 bits are the window handle and the high bits
// the thread that made the window (win32/WindowIdentity.h). On Wayland the high
// bits count the windows as they appear and the low 32 bits are 0x80000000, so
// that they never equal the number Qt gives one of this program's own windows
// (wayland/Toplevels.h). 0 stands for no window.
using WindowId = std::uint64_t;

} // namespace inkvane
