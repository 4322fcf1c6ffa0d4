// Decodes COMPOUND_TEXT through Xlib's converters in a UTF-8 locale.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

typedef struct _XDisplay Display;

namespace inkvane::x11 {

// The first element of the COMPOUND_TEXT list as UTF-8; empty when Xlib cannot
// convert it. Switches LC_CTYPE to a UTF-8 locale for the call when the current one
// is not, and restores it.
std::optional<QByteArray> compoundTextToUtf8(Display *display, QByteArrayView bytes);

} // namespace inkvane::x11
