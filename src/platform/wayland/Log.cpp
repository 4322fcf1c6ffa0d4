#include "Log.h"

namespace inkvane::wayland {

// Only critical messages are on by default, and the backend writes none.
Q_LOGGING_CATEGORY(lcWayland, "inkvane.wayland", QtCriticalMsg)

} // namespace inkvane::wayland
