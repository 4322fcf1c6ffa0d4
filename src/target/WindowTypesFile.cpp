#include "WindowTypesFile.h"

#include "target/OpenedFile.h"
#include "target/TitleRules.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>

namespace inkvane {

namespace {

// A file of window types is a few lines; anything this large is not one.
constexpr qint64 MaxFileBytes = 1 << 20;

struct Section {
    QStringView name;
    QStringView windowClass; // empty: none
    std::optional<KeyString> sendKey;
    bool pasteOnly = false;
    bool hasSend = false;
    qsizetype titleParts = 0;
    int line = 0;
};

// A name as it is compared with the others: case-folded. A name of plain ASCII is
// its own text, folded on the way; any other is its case-folded copy.
struct FoldedName {
    QStringView text;
    bool ascii = false;
};

char16_t foldedAt(const FoldedName &name, qsizetype i)
{
    const char16_t c = name.text[i].unicode();
    return name.ascii && c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

bool operator==(const FoldedName &a, const FoldedName &b)
{
    if (a.text.size() != b.text.size())
        return false;
    for (qsizetype i = 0; i < a.text.size(); ++i) {
        if (foldedAt(a, i) != foldedAt(b, i))
            return false;
    }
    return true;
}

size_t qHash(const FoldedName &name, size_t seed)
{
    const auto upper = [](QChar c) { return c.unicode() >= u'A' && c.unicode() <= u'Z'; };
    if (!name.ascii || std::none_of(name.text.begin(), name.text.end(), upper))
        return qHash(name.text, seed);
    QVarLengthArray<char16_t, 64> folded(name.text.size());
    for (qsizetype i = 0; i < name.text.size(); ++i)
        folded[i] = foldedAt(name, i);
    return qHash(QStringView(folded.constData(), folded.size()), seed);
}

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// A value as written, or the text between double quotes kept exactly as it stands.
QStringView valueOf(QStringView raw)
{
    if (raw.size() >= 2 && raw.startsWith(QLatin1Char('"')) && raw.endsWith(QLatin1Char('"')))
        return raw.sliced(1, raw.size() - 2);
    return raw;
}

// The key in lower case; a key of plain ASCII letters is compared without making a copy.
bool keyIs(QStringView key, QLatin1StringView word)
{
    for (QChar c : key) {
        if (c.unicode() >= 0x80)
            return key.toString().toLower() == word;
    }
    if (key.size() != word.size())
        return false;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key[i].unicode();
        if ((c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c) != char16_t(word[i].unicode()))
            return false;
    }
    return true;
}

// Where the character first stands in the text, -1 for nowhere; for the short
// stretches of a line, quicker than Qt's search, which is made for long ones.
qsizetype indexIn(QStringView text, char16_t c)
{
    const auto at = std::find(text.utf16(), text.utf16() + text.size(), c);
    return at == text.utf16() + text.size() ? -1 : at - text.utf16();
}

// Without its white space at either end; most parts of a file have none to lose.
QStringView trim(QStringView text)
{
    if (!text.isEmpty() && !text.front().isSpace() && !text.back().isSpace())
        return text;
    return text.trimmed();
}

std::optional<KeyString> sendKeyNamed(QStringView value)
{
    if (value.compare(QLatin1String("Enter"), Qt::CaseInsensitive) == 0)
        return KeyString::Enter;
    if (value.compare(QLatin1String("Ctrl+Enter"), Qt::CaseInsensitive) == 0)
        return KeyString::CtrlEnter;
    return std::nullopt;
}

QString problemAt(const QString &path, int line, const QString &what)
{
    return QStringLiteral("inkvane: %1:%2: %3").arg(QDir::toNativeSeparators(path)).arg(line).arg(what);
}

class Parser {
public:
    // The parts of the types lie in text, which they keep.
    Parser(const QString &path, const QStringList &reserved, const QString &text) : m_path(path)
    {
        for (const QString &name : reserved)
            m_reserved << name.toCaseFolded();
        m_result.types = UserWindowTypes(text);
    }

    // False, with the one problem that makes the file unused, when the line cannot be understood.
    bool takeLine(QStringView text, int line)
    {
        const QStringView trimmed = trim(text);
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char(';')))
            return true;
        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']')))
                return fail(line, QStringLiteral("a window type's name must end with \"]\""));
            const QStringView name = trim(trimmed.sliced(1, trimmed.size() - 2));
            if (name.isEmpty())
                return fail(line, QStringLiteral("a window type needs a name between \"[\" and \"]\""));
            close();
            m_open = Section{name, {}, std::nullopt, false, false, 0, line};
            return true;
        }
        const qsizetype equals = indexIn(trimmed, u'=');
        if (equals < 0)
            return fail(line, QStringLiteral("expected \"[name]\", \"key = value\" or a \"#\" comment"));
        const QStringView key = trim(trimmed.first(equals));
        const QStringView value = valueOf(trim(trimmed.sliced(equals + 1)));
        const auto keyText = [key] { return key.toString().toLower(); };
        if (!m_open)
            return fail(line, QStringLiteral("\"%1\" stands before the first \"[name]\"").arg(keyText()));
        if (value.isEmpty())
            return fail(line, QStringLiteral("\"%1\" has no value").arg(keyText()));
        Section &section = *m_open;
        if (keyIs(key, QLatin1StringView("title"))) {
            m_result.types.addTitlePart(value);
            ++section.titleParts;
        } else if (keyIs(key, QLatin1StringView("class"))) {
            if (!section.windowClass.isEmpty())
                return fail(line, QStringLiteral("a window type has one class; \"%1\" names a second").arg(value));
            section.windowClass = value;
        } else if (keyIs(key, QLatin1StringView("send"))) {
            const bool none = value.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0;
            const auto send = sendKeyNamed(value);
            if (!send && !none)
                return fail(line, QStringLiteral("send must be \"Enter\", \"Ctrl+Enter\" or \"none\", not \"%1\"")
                                      .arg(value));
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

    // Room for about this many types, so that a long file is not copied over as it grows.
    void expect(qsizetype types)
    {
        m_result.types.reserve(types);
        m_lines.reserve(types);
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
        m_open.reset();
        m_result.types = UserWindowTypes();
        m_result.problems = QStringList{
            problemAt(m_path, line, what + QStringLiteral("; no window type of this file is used"))};
        return false;
    }

private:
    // The type of the section that ends: kept, or left out with its reason.
    void close()
    {
        if (!m_open)
            return;
        const Section section = *m_open;
        m_open.reset();
        const auto refuse = [&](const QString &why) {
            m_result.types.dropTitleParts();
            m_result.problems << problemAt(
                m_path, section.line,
                QStringLiteral("window type \"%1\" is not used: %2").arg(section.name.toString(), why));
        };
        if (section.titleParts == 0 && section.windowClass.isEmpty())
            return refuse(QStringLiteral("it has neither a title nor a class, so it would match every window"));
        // Upper and lower case alike: names are compared case-folded, each looked up once.
        FoldedName key{section.name, isAscii(section.name)};
        if (!key.ascii) {
            m_folded << section.name.toString().toCaseFolded();
            key.text = m_folded.last();
        }
        for (const QString &reserved : m_reserved) {
            if (key == FoldedName{reserved, false})
                return refuse(QStringLiteral("that is the name of a built-in window type"));
        }
        // One look-up: a name seen for the first time finds 0 there (lines count from 1).
        int &earlier = m_lines[key];
        if (earlier != 0)
            return refuse(QStringLiteral("a window type of that name comes earlier, at line %1").arg(earlier));
        earlier = section.line;
        m_result.types.append(section.name, section.windowClass, section.sendKey, section.pasteOnly);
    }

    QString m_path;
    QStringList m_reserved; // case-folded
    std::optional<Section> m_open;
    WindowTypesFile m_result;
    QHash<FoldedName, int> m_lines; // where each kept type begins, by its case-folded name
    QStringList m_folded;           // the case-folded copies of the names that are not plain ASCII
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
    QByteArrayView rest(bytes);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    // Decoded in one go; only a file that is not all UTF-8 text is gone through line by line
    // to find the first line that is not, which is told once the lines before it are read.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(rest);
    int badLine = 0;
    // A NUL character is a NUL byte in UTF-8, sought among the bytes.
    if (utf8.hasError() || rest.contains('\0')) {
        for (QByteArrayView left = rest; !left.isEmpty();) {
            ++badLine;
            const qsizetype end = left.indexOf('\n');
            const QByteArrayView raw = end < 0 ? left : left.first(end);
            left = end < 0 ? QByteArrayView() : left.sliced(end + 1);
            QStringDecoder one(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            if (const QString decoded = one.decode(raw); one.hasError() || decoded.contains(QChar(0)))
                break;
        }
    }
    Parser parser(path, reservedNames, text);
    // A "[" is never part of another character in UTF-8.
    parser.expect(std::count(rest.begin(), rest.end(), '['));
    int line = 0;
    for (QStringView left = text; !left.isEmpty();) {
        ++line;
        const qsizetype end = indexIn(left, u'\n');
        QStringView raw = end < 0 ? left : left.first(end);
        left = end < 0 ? QStringView() : left.sliced(end + 1);
        if (raw.endsWith(QLatin1Char('\r')))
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
