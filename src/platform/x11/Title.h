// Turns the bytes of a window title property into the title the program matches.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace inkvane::x11 {

// How the bytes of a title property are encoded.
enum class TitleEncoding { Utf8, Latin1, CompoundText };

// The longest title kept, in UTF-8 bytes.
inline constexpr qsizetype MaxTitleBytes = 255;

// Converts COMPOUND_TEXT bytes to UTF-8; empty when it cannot be converted.
using CompoundTextDecoder = std::function<std::optional<QByteArray>(QByteArrayView)>;

// The title from the raw property bytes: decoded (invalid UTF-8 replaced), stopped at
// the first zero byte, then cut to the first MaxTitleBytes bytes of UTF-8 with an
// incomplete character at the cut dropped. An undecodable COMPOUND_TEXT gives "".
QString decodeTitle(TitleEncoding encoding, QByteArrayView raw, const CompoundTextDecoder &compoundText);

// The longest prefix of valid UTF-8 text of at most maxBytes bytes that ends on a
// character boundary.
QByteArray clipUtf8(const QByteArray &utf8, qsizetype maxBytes);

} // namespace inkvane::x11
