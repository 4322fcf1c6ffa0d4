// Tells, before Qt starts, whether the X display can be reached.
#pragma once

#include <string>

namespace inkvane {

// True when DISPLAY names an X server that accepts a connection; otherwise
// false with a one-line reason.
bool canReachXDisplay(std::string &reason);

} // namespace inkvane
