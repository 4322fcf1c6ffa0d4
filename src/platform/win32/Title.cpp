#include "Title.h"

namespace inkvane::win32 {

QString titleFromUtf16(std::u16string_view utf16)
{
    const QByteArray utf8 =
        QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size())).toUtf8();
    if (utf8.size() <= MaxTitleBytes)
        return QString::fromUtf8(utf8);
    // Back off over continuation bytes to the start of the character at the cut.
    qsizetype cut = MaxTitleBytes;
    while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(utf8.first(cut));
}

} // namespace inkvane::win32
