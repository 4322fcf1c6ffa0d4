#include "UserText.h"

#include <QByteArray>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace inkvane {

namespace {

#ifdef Q_OS_WIN
// True when the program's output reaches someone: it has a console, or its
// handles were redirected by whoever started it (a script, a pipe).
bool outputIsSeen()
{
    if (GetConsoleWindow())
        return true;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    return (startup.dwFlags & STARTF_USESTDHANDLES) != 0;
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
    if (!outputIsSeen()) {
        MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(text.utf16()), L"Inkvane",
                    MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
        return;
    }
#endif
    writeUtf8Line(error ? stderr : stdout, text);
}

} // namespace inkvane
