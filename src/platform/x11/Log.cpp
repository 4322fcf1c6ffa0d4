#include "Log.h"

namespace inkvane::x11 {

// Only critical messages are on by default, and the backend writes none.
Q_LOGGING_CATEGORY(lcX11, "inkvane.x11", QtCriticalMsg)

} // namespace inkvane::x11
