// The logging category of the Wayland backend: silent unless QT_LOGGING_RULES turns it on.
#pragma once

#include <QLoggingCategory>

namespace inkvane::wayland {

// Turned on with QT_LOGGING_RULES="inkvane.wayland=true"; off otherwise, as the
// program reports nothing in normal use.
Q_DECLARE_LOGGING_CATEGORY(lcWayland)

} // namespace inkvane::wayland
