// The program's version as the windows show it, made from the build's project version.
#pragma once

#include <QString>

namespace inkvane {

// "v" and the version, as in "v1.1".
inline QString versionText()
{
    return QStringLiteral("v" INKVANE_VERSION);
}

} // namespace inkvane
