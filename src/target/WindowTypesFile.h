// The settings file in the user's configuration folder that adds window types of the user's own.
#pragma once

#include "target/UserWindowTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace inkvane {

struct WindowTypesFile {
    UserWindowTypes types; // in the file's order
    QStringList problems;  // one line each, for stderr, naming the file and the line
};

// Where the file lives: "inkvane/window-types.conf" in the user's configuration
// folder ($XDG_CONFIG_HOME or ~/.config on Linux, the local application data on Windows).
QString windowTypesPath();

// Reads the file; no file gives no types and no problems. The file is only read.
// A line that cannot be understood makes the whole file unused; a type that
// matches nothing, repeats an earlier name or takes a reserved one (a built-in
// type's) is left out alone.
WindowTypesFile readWindowTypes(const QString &path, const QStringList &reservedNames);
// The same for the file's bytes; the path only names the file in the problems.
WindowTypesFile parseWindowTypes(const QByteArray &bytes, const QString &path, const QStringList &reservedNames);
// The user's own file at path, the names of the built-in types reserved. Touches
// nothing but the file, so it may run on a thread of its own.
WindowTypesFile readUserWindowTypes(const QString &path);

} // namespace inkvane
