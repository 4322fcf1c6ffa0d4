// The user's own window types as read from the settings file: parts of the file's text, each type made whole when asked for.
#pragma once

#include "target/UserWindowType.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <iterator>

namespace inkvane {

// A file may hold tens of thousands of types: they keep the file's UTF-8 text once
// and point into it, so that reading them costs no string of their own. Copies
// share their storage.
class UserWindowTypes {
public:
    UserWindowTypes() = default;
    // The UTF-8 text that every part given to addTitlePart and append lies in.
    explicit UserWindowTypes(QByteArray text) : m_text(std::move(text)) {}

    qsizetype size() const { return m_types.size(); }
    bool isEmpty() const { return m_types.isEmpty(); }
    QString name(qsizetype i) const { return QString::fromUtf8(viewOf(m_types[i].name)); }
    UserWindowType at(qsizetype i) const;
    void clear();

    // While reading: the title parts of the type being read, then the type itself.
    void addTitlePart(QByteArrayView part) { m_parts.append(spanOf(part)); }
    // Forgets the title parts given since the last type was appended.
    void dropTitleParts() { m_parts.resize(m_types.isEmpty() ? 0 : m_types.last().partsEnd); }
    // A type with the title parts given since the last one; an empty class for none.
    void append(QByteArrayView name, QByteArrayView windowClass, std::optional<KeyString> sendKey, bool pasteOnly);
    // Room for about this many types.
    void reserve(qsizetype types);

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = UserWindowType;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = UserWindowType;
        const_iterator(const UserWindowTypes *types, qsizetype i) : m_types(types), m_i(i) {}
        UserWindowType operator*() const { return m_types->at(m_i); }
        const_iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_i == other.m_i; }

    private:
        const UserWindowTypes *m_types;
        qsizetype m_i;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    struct Span {
        qint32 start = 0;
        qint32 length = 0;
    };
    struct Entry {
        Span name;
        Span windowClass;
        qint32 partsEnd = 0; // its title parts end here in m_parts, the previous type's end where they begin
        qint8 sendKey = -1;  // a KeyString, -1 for none
        bool pasteOnly = false;
    };
    Span spanOf(QByteArrayView part) const;
    QByteArrayView viewOf(Span span) const { return QByteArrayView(m_text).sliced(span.start, span.length); }

    QByteArray m_text;
    QList<Entry> m_types;
    QList<Span> m_parts;
};

} // namespace inkvane
