/*
 * Tests the title first and looks at the class names only when the type names a class.
 */
#include "UserWindowType.h"

namespace inkvane {

bool userTypeMatches(const UserWindowType &type, const QString &title, const QStringList &classNames)
{
    for (const QString &part : type.titleParts) {
        if (!title.contains(part, Qt::CaseSensitive))
            return false;
    }
    if (!type.needsClass())
        return true;
    // An empty list, as for a class that could not be read, matches nothing here.
    for (const QString &name : classNames) {
        if (name.compare(type.windowClass, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace inkvane
