// The logging category of the X11 backend: silent unless QT_LOGGING_RULES turns it on.
#pragma once

#include <QLoggingCategory>

namespace inkvane::x11 {

// Turned on with QT_LOGGING_RULES="inkvane.x11=true"; off otherwise, as the
// program reports nothing in normal use.
Q_DECLARE_LOGGING_CATEGORY(lcX11)

} // namespace inkvane::x11
