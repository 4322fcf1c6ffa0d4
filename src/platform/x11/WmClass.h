// Turns the bytes of a WM_CLASS property into the window's class names.
#pragma once

#include <QByteArrayView>
#include <QStringList>

#include <cstdint>

namespace inkvane::x11 {

// WM_CLASS is fetched in at most this many 32-bit units; longer names are cut.
inline constexpr std::uint32_t WmClassFetchLongs = 64;

// The instance and class names, in that order, from the property's bytes: two
// strings each ended by a zero byte (a missing last zero is tolerated). Empty
// names are left out. The names are read as UTF-8 where they are valid UTF-8,
// else as Latin-1, the property's own encoding.
QStringList decodeWmClass(QByteArrayView raw);

} // namespace inkvane::x11
