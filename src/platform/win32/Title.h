// Turns a window title read through the wide API into the title the program matches.
#pragma once

#include <QString>

#include <string_view>

namespace inkvane::win32 {

// The longest title kept, in UTF-8 bytes, as on every platform.
inline constexpr qsizetype MaxTitleBytes = 255;

// The UTF-16 title as text of at most MaxTitleBytes bytes of UTF-8, an incomplete
// character at the cut dropped (an unpaired surrogate becomes a replacement character).
QString titleFromUtf16(std::u16string_view utf16);

} // namespace inkvane::win32
