#include "UserText.h"

#include <QByteArray>

#ifdef Q_OS_WIN
#include <QRegularExpression>
#include <QStringList>

#include <windows.h>
#endif

namespace inkvane {

namespace {

#ifdef Q_OS_WIN
// True when the stream's handle leads somewhere: a console, a file or a pipe that
// whoever started the program gave it. Started from the desktop, it has none.
bool reachesSomeone(bool error)
{
    const HANDLE handle = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The text in a message box's proportional font: without the leading indent,
// and a gap of blanks between columns as a tab, which the box lines up.
QString forMessageBox(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.trimmed().replace(QRegularExpression(QStringLiteral(" {2,}")), QStringLiteral("\t"));
    return lines.join(QLatin1Char('\n'));
}
#endif

} // namespace

void writeUtf8Line(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

void tellFromCommandLine(const QString &text, bool error)
{
#ifdef Q_OS_WIN
    if (!reachesSomeone(error)) {
        const QString shown = forMessageBox(text);
        MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(shown.utf16()), L"Inkvane",
                    MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
        return;
    }
#endif
    writeUtf8Line(error ? stderr : stdout, text);
}

} // namespace inkvane
