/*
 * Stores each type as offsets into one shared text and builds strings only when a type is asked
 * for. Title parts of all types lie in one list, so a type's parts must be added before the type
 * itself is appended.
 */
#include "UserWindowTypes.h"

namespace inkvane {

UserWindowType UserWindowTypes::at(qsizetype i) const
{
    const Entry &entry = m_types[i];
    UserWindowType type;
    type.name = QString::fromUtf8(viewOf(entry.name));
    // If the types before and at i end at 2 and 5, this one owns parts 2, 3 and 4.
    const qint32 partsBegin = i == 0 ? 0 : m_types[i - 1].partsEnd;
    for (qint32 p = partsBegin; p < entry.partsEnd; ++p)
        type.titleParts << QString::fromUtf8(viewOf(m_parts[p]));
    type.windowClass = QString::fromUtf8(viewOf(entry.windowClass));
    if (entry.sendKey >= 0)
        type.sendKey = KeyString(entry.sendKey);
    type.pasteOnly = entry.pasteOnly;
    return type;
}

void UserWindowTypes::clear()
{
    m_types.clear();
    m_parts.clear();
}

void UserWindowTypes::append(QByteArrayView name, QByteArrayView windowClass, std::optional<KeyString> sendKey,
                             bool pasteOnly)
{
    Entry entry;
    entry.name = spanOf(name);
    entry.windowClass = spanOf(windowClass);
    // Closes the range: parts added from here on belong to the next type.
    entry.partsEnd = qint32(m_parts.size());
    entry.sendKey = sendKey ? qint8(*sendKey) : qint8(-1);
    entry.pasteOnly = pasteOnly;
    m_types.append(entry);
}

void UserWindowTypes::reserve(qsizetype types)
{
    m_types.reserve(types);
    m_parts.reserve(types);
}

UserWindowTypes::Span UserWindowTypes::spanOf(QByteArrayView part) const
{
    // An empty view may point outside the text, so no offset is taken from it.
    if (part.isEmpty())
        return {};
    const qsizetype start = part.data() - m_text.constData();
    Q_ASSERT(start >= 0 && start + part.size() <= m_text.size());
    return {qint32(start), qint32(part.size())};
}

} // namespace inkvane
