// A window type of the user's own, read from the settings file, and how a window is matched against it.
#pragma once

#include "platform/Desktop.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace inkvane {

struct UserWindowType {
    QString name;            // shown in the window type list
    QStringList titleParts;  // each must occur somewhere in the title, in any order
    QString windowClass;     // empty: any class; else one of the window's class names, case aside
    std::optional<KeyString> sendKey; // chosen in the send key list when the type is chosen
    bool pasteOnly = false;  // "send = none": Ctrl+V alone, the user sends in the messenger

    bool needsClass() const { return !windowClass.isEmpty(); }
};

// True when the title holds every title part and, where the type names a
// class, one of the class names equals it without regard to case.
bool userTypeMatches(const UserWindowType &type, const QString &title, const QStringList &classNames);

} // namespace inkvane
