// Opening the settings file once, without blocking, and telling what the open found in its place.
#pragma once

#include <QFile>
#include <QString>

#include <memory>

namespace inkvane {

struct OpenedFile {
    enum Kind { Missing, Regular, Folder, Pipe, Device, Other, LinkLoop, DanglingLink, Unreadable };
    Kind kind = Missing;
    std::unique_ptr<QFile> file; // open for reading when the kind is Regular
    QString error;               // the system's words, when Unreadable
};

// Opens the path for reading. What is in its place is judged from the opened
// descriptor itself, so a file swapped for a named pipe or a device between a
// look and the open can neither block the open nor be read; a link that leads
// nowhere or in a circle is told apart from no file at all.
OpenedFile openSettingsFile(const QString &path);

} // namespace inkvane
