#include "WindowTypesFile.h"

#include "target/OpenedFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QStringDecoder>

namespace inkvane {

namespace {

// A file of window types is a few lines; anything this large is not one.
constexpr qint64 MaxFileBytes = 1 << 20;

struct Section {
    UserWindowType type;
    int line = 0;
    bool hasSend = false;
};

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
    return key.compare(word, Qt::CaseInsensitive) == 0;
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
    Parser(const QString &path, const QStringList &reserved) : m_path(path)
    {
        for (const QString &name : reserved)
            m_reserved << name.toCaseFolded();
    }

    // False, with the one problem that makes the file unused, when the line cannot be understood.
    bool takeLine(QStringView text, int line)
    {
        const QStringView trimmed = text.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char(';')))
            return true;
        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']')))
                return fail(line, QStringLiteral("a window type's name must end with \"]\""));
            QString name = trimmed.sliced(1, trimmed.size() - 2).trimmed().toString();
            if (name.isEmpty())
                return fail(line, QStringLiteral("a window type needs a name between \"[\" and \"]\""));
            close();
            m_open = Section{UserWindowType{std::move(name), {}, {}, std::nullopt, false}, line, false};
            return true;
        }
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        if (equals < 0)
            return fail(line, QStringLiteral("expected \"[name]\", \"key = value\" or a \"#\" comment"));
        const QStringView key = trimmed.first(equals).trimmed();
        const QStringView value = valueOf(trimmed.sliced(equals + 1).trimmed());
        const auto keyText = [key] { return key.toString().toLower(); };
        if (!m_open)
            return fail(line, QStringLiteral("\"%1\" stands before the first \"[name]\"").arg(keyText()));
        if (value.isEmpty())
            return fail(line, QStringLiteral("\"%1\" has no value").arg(keyText()));
        UserWindowType &type = m_open->type;
        if (keyIs(key, QLatin1StringView("title"))) {
            type.titleParts << value.toString();
        } else if (keyIs(key, QLatin1StringView("class"))) {
            if (type.needsClass())
                return fail(line, QStringLiteral("a window type has one class; \"%1\" names a second").arg(value));
            type.windowClass = value.toString();
        } else if (keyIs(key, QLatin1StringView("send"))) {
            const bool none = value.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0;
            const auto send = sendKeyNamed(value);
            if (!send && !none)
                return fail(line, QStringLiteral("send must be \"Enter\", \"Ctrl+Enter\" or \"none\", not \"%1\"")
                                      .arg(value));
            if (m_open->hasSend)
                return fail(line, QStringLiteral("a window type has one send key; this is a second"));
            type.sendKey = send;
            type.pasteOnly = none;
            m_open->hasSend = true;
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
        return std::move(m_result);
    }

    bool fail(int line, const QString &what)
    {
        m_failed = true;
        m_open.reset();
        m_result.types.clear();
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
        Section section = std::move(*m_open);
        m_open.reset();
        const QString &name = section.type.name;
        const auto refuse = [&](const QString &why) {
            m_result.problems << problemAt(m_path, section.line,
                                           QStringLiteral("window type \"%1\" is not used: %2").arg(name, why));
        };
        if (section.type.titleParts.isEmpty() && !section.type.needsClass())
            return refuse(QStringLiteral("it has neither a title nor a class, so it would match every window"));
        // Upper and lower case alike: names are compared case-folded, each looked up once.
        const QString key = name.toCaseFolded();
        if (m_reserved.contains(key))
            return refuse(QStringLiteral("that is the name of a built-in window type"));
        if (const auto earlier = m_lines.constFind(key); earlier != m_lines.cend())
            return refuse(QStringLiteral("a window type of that name comes earlier, at line %1").arg(*earlier));
        m_lines.insert(key, section.line);
        m_result.types.append(std::move(section.type));
    }

    QString m_path;
    QStringList m_reserved; // case-folded
    std::optional<Section> m_open;
    WindowTypesFile m_result;
    QHash<QString, int> m_lines; // where each kept type begins, by its case-folded name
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
    Parser parser(path, reservedNames);
    QByteArrayView rest(bytes);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    // Decoded in one go; only a file that is not all UTF-8 text is gone through line by line
    // to find the first line that is not, which is told once the lines before it are read.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(rest);
    int badLine = 0;
    if (utf8.hasError() || text.contains(QChar(0))) {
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
    parser.expect(text.count(QLatin1Char('[')));
    int line = 0;
    for (QStringView left = text; !left.isEmpty();) {
        ++line;
        const qsizetype end = left.indexOf(QLatin1Char('\n'));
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

} // namespace inkvane
