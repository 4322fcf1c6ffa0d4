#include "OpenedFile.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace inkvane {

#ifdef Q_OS_UNIX

namespace {

OpenedFile::Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return OpenedFile::Regular;
    if (S_ISDIR(mode))
        return OpenedFile::Folder;
    if (S_ISFIFO(mode))
        return OpenedFile::Pipe;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return OpenedFile::Device;
    return OpenedFile::Other;
}

OpenedFile unreadable(int error)
{
    return OpenedFile{OpenedFile::Unreadable, nullptr, QString::fromLocal8Bit(std::strerror(error))};
}

} // namespace

OpenedFile openSettingsFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Without waiting: a named pipe opens at once for reading (and is then
    // refused below) instead of waiting for a writer; no terminal becomes ours.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat link;
        switch (error) {
        case ENOENT:
            if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
                return OpenedFile{OpenedFile::DanglingLink, nullptr, {}};
            return {};
        case ENOTDIR: // a part of the folder's path is a file: there is no such file either
            return {};
        case ELOOP:
            return OpenedFile{OpenedFile::LinkLoop, nullptr, {}};
        case ENXIO: // a socket, or a device without its driver
            return OpenedFile{OpenedFile::Other, nullptr, {}};
        default:
            return unreadable(error);
        }
    }
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return unreadable(error);
    }
    const OpenedFile::Kind kind = kindOf(status.st_mode);
    if (kind != OpenedFile::Regular) {
        ::close(fd);
        return OpenedFile{kind, nullptr, {}};
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return OpenedFile{OpenedFile::Unreadable, nullptr, file->errorString()};
    }
    return OpenedFile{OpenedFile::Regular, std::move(file), {}};
}

#else

} // namespace inkvane

#include <QFileInfo>

namespace inkvane {

OpenedFile openSettingsFile(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        const QFileInfo info(path);
        if (info.isSymLink() && !info.exists())
            return OpenedFile{OpenedFile::DanglingLink, nullptr, {}};
        if (!info.exists())
            return {};
        if (info.isDir())
            return OpenedFile{OpenedFile::Folder, nullptr, {}};
        return OpenedFile{OpenedFile::Unreadable, nullptr, file->errorString()};
    }
    // A device or a pipe is read as a stream; only a file on disk is a settings file.
    if (file->isSequential())
        return OpenedFile{OpenedFile::Other, nullptr, {}};
    return OpenedFile{OpenedFile::Regular, std::move(file), {}};
}

#endif

} // namespace inkvane
