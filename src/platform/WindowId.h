// The identifier of another application's top-level window, as the platform gives it.
#pragma once

#include <cstdint>

namespace inkvane {

// An X11 window id on X11; 0 stands for no window.
using WindowId = std::uint64_t;

} // namespace inkvane
