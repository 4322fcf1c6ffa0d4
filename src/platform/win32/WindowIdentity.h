// A window id on Windows: the window handle together with the thread that made the window.
#pragma once

#include "platform/WindowId.h"

#include <windows.h>

namespace inkvane::win32 {

// Windows hands out a window handle again once its window is gone. The id the
// program keeps therefore carries, beside the handle (whose significant part is
// 32 bits on every Windows), the id of the thread that created the window: a
// later window under the same handle belongs to another thread and is not the
// same window. An id without a thread (a window of the program itself, as Qt
// names it) is only checked for existence.
WindowId windowIdOf(HWND window);
HWND handleOf(WindowId window);

// The window still stands under the handle, made by the thread the id names; null otherwise.
HWND liveHandle(WindowId window);

} // namespace inkvane::win32
