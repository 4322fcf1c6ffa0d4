#include "WindowTypesFile.h"

#include "target/OpenedFile.h"
#include "target/TitleRules.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace inkvane {

namespace {

// A file of window types is a few lines; anything this large is not one.
constexpr qint64 MaxFileBytes = 1 << 20;

// The file is read as the UTF-8 bytes it holds: its parts are views of them, and
// only the texts that go into a message or a window type become strings.
using Bytes = QByteArrayView;

struct Section {
    Bytes name;
    Bytes windowClass; // empty: none
    std::optional<KeyString> sendKey;
    bool pasteOnly = false;
    bool hasSend = false;
    qsizetype titleParts = 0;
    int line = 0;
};

QString textOf(Bytes bytes)
{
    return QString::fromUtf8(bytes);
}

bool isAscii(Bytes text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x80; });
}

char foldedAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The character that begins at i in valid UTF-8 text, and its length in bytes.
char32_t codePointAt(Bytes text, qsizetype i, qsizetype &length)
{
    const uchar lead = uchar(text[i]);
    length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = lead & (0x7F >> length);
    for (qsizetype k = 1; k < length; ++k)
        c = (c << 6) | (uchar(text[i + k]) & 0x3F);
    return c;
}

// How many bytes of white space the text begins (or ends) with: one character of
// it, of any kind Unicode knows (an ideographic space as much as a tab), 0 for none.
qsizetype spaceAtFront(Bytes text)
{
    const uchar c = uchar(text.front());
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0;
    qsizetype length = 0;
    return QChar::isSpace(codePointAt(text, 0, length)) ? length : 0;
}

qsizetype spaceAtBack(Bytes text)
{
    const uchar c = uchar(text.back());
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0;
    qsizetype begin = text.size() - 1;
    while (begin > 0 && (uchar(text[begin]) & 0xC0) == 0x80)
        --begin;
    qsizetype length = 0;
    return QChar::isSpace(codePointAt(text, begin, length)) ? length : 0;
}

// Without its white space at either end.
Bytes trim(Bytes text)
{
    while (!text.isEmpty()) {
        const qsizetype space = spaceAtFront(text);
        if (space == 0)
            break;
        text = text.sliced(space);
    }
    while (!text.isEmpty()) {
        const qsizetype space = spaceAtBack(text);
        if (space == 0)
            break;
        text.chop(space);
    }
    return text;
}

// Where the byte first stands in the text, -1 for nowhere.
qsizetype indexIn(Bytes text, char c)
{
    const void *at = text.isEmpty() ? nullptr : std::memchr(text.data(), c, size_t(text.size()));
    return at ? static_cast<const char *>(at) - text.data() : -1;
}

// A value as written, or the text between double quotes kept exactly as it stands.
Bytes valueOf(Bytes raw)
{
    if (raw.size() >= 2 && raw.startsWith('"') && raw.endsWith('"'))
        return raw.sliced(1, raw.size() - 2);
    return raw;
}

// The key in lower case; a key of plain ASCII letters is compared without making a copy.
bool keyIs(Bytes key, QLatin1StringView word)
{
    if (!isAscii(key))
        return textOf(key).toLower() == word;
    if (key.size() != word.size())
        return false;
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (foldedAscii(key[i]) != word[i].toLatin1())
            return false;
    }
    return true;
}

bool sameAside(Bytes value, QLatin1StringView word)
{
    return QAnyStringView::compare(QUtf8StringView(value), word, Qt::CaseInsensitive) == 0;
}

std::optional<KeyString> sendKeyNamed(Bytes value)
{
    if (sameAside(value, QLatin1StringView("Enter")))
        return KeyString::Enter;
    if (sameAside(value, QLatin1StringView("Ctrl+Enter")))
        return KeyString::CtrlEnter;
    return std::nullopt;
}

QString problemAt(const QString &path, int line, const QString &what)
{
    return QStringLiteral("inkvane: %1:%2: %3").arg(QDir::toNativeSeparators(path)).arg(line).arg(what);
}

// The names of the kept types, each found again in one step: an open-addressing
// table of their numbers, the names compared case-folded. A name of plain ASCII is
// the part of the file's text that it is, folded on the way; any other is kept as
// its case-folded UTF-8 copy.
class NameTable {
public:
    NameTable(Bytes text, qsizetype expected) : m_text(text) { grow(expected); }

    // The number of the name given earlier that equals this one, or -1 after keeping
    // it. A name of plain ASCII lies in the text; any other is given case-folded.
    qsizetype findOrAdd(Bytes name)
    {
        if (qsizetype(m_names.size()) + 1 > m_slots.size() * 2 / 3)
            grow(qsizetype(m_names.size()) * 2);
        const quint32 hash = hashOf(name);
        for (qsizetype at = slotOf(hash);; at = at + 1 == m_slots.size() ? 0 : at + 1) {
            Slot &slot = m_slots[at];
            if (slot.name < 0) {
                slot = {hash, qint32(m_names.size())};
                m_names.push_back(keep(name));
                return -1;
            }
            if (slot.hash == hash && equal(nameAt(slot.name), name))
                return slot.name;
        }
    }

private:
    // Qt's own seeded hash, so that no file can be written to make the look-ups slow.
    // The name is hashed in pieces, each piece's hash the seed of the next, so that
    // one with capitals is folded a piece at a time into a small buffer.
    quint32 hashOf(Bytes name) const
    {
        constexpr qsizetype Piece = 64;
        const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
        const bool folds = std::any_of(name.begin(), name.end(), upper);
        size_t hash = m_seed;
        for (qsizetype at = 0; at < name.size(); at += Piece) {
            const Bytes piece = name.sliced(at, std::min(Piece, name.size() - at));
            if (!folds) {
                hash = qHashBits(piece.data(), size_t(piece.size()), hash);
                continue;
            }
            std::array<char, Piece> folded{};
            std::transform(piece.begin(), piece.end(), folded.begin(), foldedAscii);
            hash = qHashBits(folded.data(), size_t(piece.size()), hash);
        }
        return quint32(hash);
    }

    struct Slot {
        quint32 hash = 0;
        qint32 name = -1; // -1: empty
    };
    // Where a name lies: in the text, or with the high bit of start set, among the copies.
    struct Name {
        quint32 start = 0;
        quint32 size = 0;
    };
    static constexpr quint32 CopyBit = 0x80000000u;

    Name keep(Bytes name)
    {
        const qsizetype inText = name.data() - m_text.data();
        if (inText >= 0 && inText + name.size() <= m_text.size())
            return {quint32(inText), quint32(name.size())};
        const qsizetype start = m_copies.size();
        m_copies += name;
        return {quint32(start) | CopyBit, quint32(name.size())};
    }

    Bytes nameAt(qint32 i) const
    {
        const Name name = m_names[size_t(i)];
        if (name.start & CopyBit)
            return Bytes(m_copies).sliced(name.start & ~CopyBit, name.size);
        return m_text.sliced(name.start, name.size);
    }

    static bool equal(Bytes a, Bytes b)
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (foldedAscii(a[i]) != foldedAscii(b[i]))
                return false;
        }
        return true;
    }

    // The hash scaled onto the table, which need not be a power of two.
    qsizetype slotOf(quint32 hash) const { return qsizetype((quint64(hash) * quint64(m_slots.size())) >> 32); }

    void grow(qsizetype names)
    {
        const QList<Slot> old = std::exchange(m_slots, QList<Slot>(std::max<qsizetype>(8, names * 3 / 2 + 1)));
        for (const Slot &slot : old) {
            if (slot.name < 0)
                continue;
            qsizetype at = slotOf(slot.hash);
            while (m_slots[at].name >= 0)
                at = at + 1 == m_slots.size() ? 0 : at + 1;
            m_slots[at] = slot;
        }
        m_names.reserve(size_t(names));
    }

    Bytes m_text;
    size_t m_seed = QHashSeed::globalSeed();
    QList<Slot> m_slots;
    std::vector<Name> m_names;
    QByteArray m_copies; // the case-folded names that are not plain ASCII, one after another
};

class Parser {
public:
    // The parts of the types lie in text, which they keep; about so many types are expected.
    Parser(const QString &path, const QStringList &reserved, const QByteArray &text, qsizetype types)
        : m_path(path), m_names(text, types + reserved.size())
    {
        // The built-in names come first in the table: a type that takes one finds it there.
        for (const QString &name : reserved)
            m_names.findOrAdd(name.toCaseFolded().toUtf8());
        m_reserved = reserved.size();
        m_result.types = UserWindowTypes(text);
        m_result.types.reserve(types);
        m_lines.reserve(types);
    }

    // False, with the one problem that makes the file unused, when the line cannot be understood.
    bool takeLine(Bytes text, int line)
    {
        const Bytes trimmed = trim(text);
        if (trimmed.isEmpty() || trimmed.startsWith('#') || trimmed.startsWith(';'))
            return true;
        if (trimmed.startsWith('[')) {
            if (!trimmed.endsWith(']'))
                return fail(line, QStringLiteral("a window type's name must end with \"]\""));
            const Bytes name = trim(trimmed.sliced(1, trimmed.size() - 2));
            if (name.isEmpty())
                return fail(line, QStringLiteral("a window type needs a name between \"[\" and \"]\""));
            close();
            m_open = Section{name, {}, std::nullopt, false, false, 0, line};
            m_inSection = true;
            return true;
        }
        const qsizetype equals = indexIn(trimmed, '=');
        if (equals < 0)
            return fail(line, QStringLiteral("expected \"[name]\", \"key = value\" or a \"#\" comment"));
        const Bytes key = trim(trimmed.first(equals));
        const Bytes value = valueOf(trim(trimmed.sliced(equals + 1)));
        const auto keyText = [key] { return textOf(key).toLower(); };
        if (!m_inSection)
            return fail(line, QStringLiteral("\"%1\" stands before the first \"[name]\"").arg(keyText()));
        if (value.isEmpty())
            return fail(line, QStringLiteral("\"%1\" has no value").arg(keyText()));
        Section &section = m_open;
        if (keyIs(key, QLatin1StringView("title"))) {
            m_result.types.addTitlePart(value);
            ++section.titleParts;
        } else if (keyIs(key, QLatin1StringView("class"))) {
            if (!section.windowClass.isEmpty())
                return fail(line, QStringLiteral("a window type has one class; \"%1\" names a second")
                                      .arg(textOf(value)));
            section.windowClass = value;
        } else if (keyIs(key, QLatin1StringView("send"))) {
            const bool none = sameAside(value, QLatin1StringView("none"));
            const auto send = sendKeyNamed(value);
            if (!send && !none)
                return fail(line, QStringLiteral("send must be \"Enter\", \"Ctrl+Enter\" or \"none\", not \"%1\"")
                                      .arg(textOf(value)));
            if (section.hasSend)
                return fail(line, QStringLiteral("a window type has one send key; this is a second"));
            section.sendKey = send;
            section.pasteOnly = none;
            section.hasSend = true;
        } else {
            return fail(line, QStringLiteral("unknown key \"%1\" (known: title, class, send)").arg(keyText()));
        }
        return true;
    }

    WindowTypesFile finish()
    {
        if (!m_failed)
            close();
        // Without a type, the file's text is not kept.
        if (m_result.types.isEmpty())
            m_result.types = UserWindowTypes();
        return std::move(m_result);
    }

    bool fail(int line, const QString &what)
    {
        m_failed = true;
        m_inSection = false;
        m_result.types = UserWindowTypes();
        m_result.problems = QStringList{
            problemAt(m_path, line, what + QStringLiteral("; no window type of this file is used"))};
        return false;
    }

private:
    // The type of the section that ends: kept, or left out with its reason.
    void close()
    {
        if (!m_inSection)
            return;
        m_inSection = false;
        const Section &section = m_open;
        const auto refuse = [&](const QString &why) {
            m_result.types.dropTitleParts();
            m_result.problems << problemAt(
                m_path, section.line,
                QStringLiteral("window type \"%1\" is not used: %2").arg(textOf(section.name), why));
        };
        if (section.titleParts == 0 && section.windowClass.isEmpty())
            return refuse(QStringLiteral("it has neither a title nor a class, so it would match every window"));
        // Upper and lower case alike: names are compared case-folded, each looked up once.
        const qsizetype earlier = isAscii(section.name)
                                      ? m_names.findOrAdd(section.name)
                                      : m_names.findOrAdd(textOf(section.name).toCaseFolded().toUtf8());
        if (earlier >= 0 && earlier < m_reserved)
            return refuse(QStringLiteral("that is the name of a built-in window type"));
        if (earlier >= 0)
            return refuse(QStringLiteral("a window type of that name comes earlier, at line %1")
                              .arg(m_lines[earlier - m_reserved]));
        m_lines.append(section.line);
        m_result.types.append(section.name, section.windowClass, section.sendKey, section.pasteOnly);
    }

    QString m_path;
    Section m_open;
    bool m_inSection = false;
    WindowTypesFile m_result;
    NameTable m_names;                // the built-in names, then each kept type's
    qsizetype m_reserved = 0;         // how many built-in names begin the table
    QList<int> m_lines;               // where each kept type begins
    bool m_failed = false;
};

} // namespace

QString windowTypesPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/inkvane/window-types.conf");
}

WindowTypesFile parseWindowTypes(const QByteArray &bytes, const QString &path, const QStringList &reservedNames)
{
    Bytes rest(bytes);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    // Checked in one go; only a file that is not all UTF-8 text is gone through line by line
    // to find the first line that is not, which is told once the lines before it are read.
    // A NUL character is a NUL byte in UTF-8.
    int badLine = 0;
    if (!rest.isValidUtf8() || rest.contains('\0')) {
        for (Bytes left = rest; !left.isEmpty();) {
            ++badLine;
            const qsizetype end = indexIn(left, '\n');
            const Bytes raw = end < 0 ? left : left.first(end);
            left = end < 0 ? Bytes() : left.sliced(end + 1);
            if (!raw.isValidUtf8() || raw.contains('\0'))
                break;
        }
    }
    // A "[" is never part of another character in UTF-8.
    Parser parser(path, reservedNames, bytes, std::count(rest.begin(), rest.end(), '['));
    int line = 0;
    for (Bytes left = rest; !left.isEmpty();) {
        ++line;
        const qsizetype end = indexIn(left, '\n');
        Bytes raw = end < 0 ? left : left.first(end);
        left = end < 0 ? Bytes() : left.sliced(end + 1);
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (line == badLine) {
            parser.fail(line, QStringLiteral("the line is not UTF-8 text"));
            return parser.finish();
        }
        if (!parser.takeLine(raw, line))
            return parser.finish();
    }
    return parser.finish();
}

WindowTypesFile readWindowTypes(const QString &path, const QStringList &reservedNames)
{
    const auto unusable = [&](const QString &why) {
        return WindowTypesFile{{}, {QStringLiteral("inkvane: %1: %2; only the built-in window types are used")
                                        .arg(QDir::toNativeSeparators(path), why)}};
    };
    const OpenedFile opened = openSettingsFile(path);
    switch (opened.kind) {
    case OpenedFile::Missing:
        return {};
    case OpenedFile::Regular:
        break;
    case OpenedFile::Folder:
        return unusable(QStringLiteral("is not a file but a folder"));
    case OpenedFile::Pipe:
        return unusable(QStringLiteral("is not a file but a named pipe"));
    case OpenedFile::Device:
        return unusable(QStringLiteral("is not a file but a device"));
    case OpenedFile::Other:
        return unusable(QStringLiteral("is not a file"));
    case OpenedFile::LinkLoop:
        return unusable(QStringLiteral("is a loop of symbolic links"));
    case OpenedFile::DanglingLink:
        return unusable(QStringLiteral("is a symbolic link to nothing"));
    case OpenedFile::Unreadable:
        return unusable(QStringLiteral("cannot be read (%1)").arg(opened.error));
    }
    QFile &file = *opened.file;
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return unusable(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    if (bytes.size() > MaxFileBytes)
        return unusable(QStringLiteral("is larger than 1 MiB, too large for a list of window types"));
    return parseWindowTypes(bytes, path, reservedNames);
}

WindowTypesFile readUserWindowTypes(const QString &path)
{
    QStringList builtIn;
    for (WindowType type : allWindowTypes)
        builtIn << windowTypeName(type);
    return readWindowTypes(path, builtIn);
}

} // namespace inkvane
