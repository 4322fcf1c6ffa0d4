// Texts for the user outside the windows: the command line's answers and the start's complaints, in UTF-8.
#pragma once

#include <QString>

#include <cstdio>

namespace inkvane {

// Writes the text and a line break to the stream (stdout or stderr) as UTF-8,
// whatever the system's code page or locale.
void writeUtf8Line(std::FILE *stream, const QString &text);

// The answer to the command line: on stdout (or stderr for an error). A Windows
// program started from the desktop has neither, so there, unless the stream
// leads to a console, a file or a pipe, the text shows in a message box instead.
void tellFromCommandLine(const QString &text, bool error);

} // namespace inkvane
