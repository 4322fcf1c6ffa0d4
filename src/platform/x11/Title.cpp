#include "Title.h"

namespace inkvane::x11 {

namespace {

QByteArrayView upToZero(QByteArrayView bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.first(zero);
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

QByteArray clipUtf8(const QByteArray &utf8, qsizetype maxBytes)
{
    if (utf8.size() <= maxBytes)
        return utf8;
    qsizetype cut = maxBytes;
    while (cut > 0 && isContinuationByte(utf8.at(cut)))
        --cut;
    return utf8.first(cut);
}

QString decodeTitle(TitleEncoding encoding, QByteArrayView raw, const CompoundTextDecoder &compoundText)
{
    QString text;
    switch (encoding) {
    case TitleEncoding::Utf8:
        text = QString::fromUtf8(upToZero(raw));
        break;
    case TitleEncoding::Latin1:
        text = QString::fromLatin1(upToZero(raw));
        break;
    case TitleEncoding::CompoundText: {
        // Zero bytes separate the elements of a text list; the title is the first.
        const std::optional<QByteArray> utf8 = compoundText ? compoundText(raw) : std::nullopt;
        if (!utf8)
            return QString();
        text = QString::fromUtf8(upToZero(*utf8));
        break;
    }
    }
    // Round trip through QString so that every invalid sequence is a replacement
    // character before the cut.
    return QString::fromUtf8(clipUtf8(text.toUtf8(), MaxTitleBytes));
}

} // namespace inkvane::x11
