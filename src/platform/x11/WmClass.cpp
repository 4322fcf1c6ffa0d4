/*
 * Cuts the bytes at zero bytes into at most two names, decodes each on its own and drops the empty
 * ones last.
 */
#include "WmClass.h"

#include <QStringDecoder>

namespace inkvane::x11 {

QStringList decodeWmClass(QByteArrayView raw)
{
    QStringList names;
    qsizetype start = 0;
    while (start < raw.size() && names.size() < 2) {
        qsizetype end = raw.indexOf('\0', start);
        if (end < 0)
            end = raw.size();
        const QByteArrayView bytes = raw.sliced(start, end - start);
        start = end + 1;
        if (bytes.isEmpty()) {
            // An empty name still takes one of the two places, so a third string is not read in
            // its stead.
            names << QString();
            continue;
        }
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString name = utf8.decode(bytes);
        if (utf8.hasError())
            name = QString::fromLatin1(bytes);
        names << name;
    }
    names.removeAll(QString());
    return names;
}

} // namespace inkvane::x11
