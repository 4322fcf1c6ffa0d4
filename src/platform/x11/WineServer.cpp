#include "WineServer.h"

#include <QByteArray>
#include <QFile>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace inkvane::x11 {

namespace wine {

namespace {

QByteArray pathOf(const QString &proc, pid_t process, const char *entry)
{
    return QFile::encodeName(proc) + '/' + QByteArray::number(process) + '/' + entry;
}

std::optional<QByteArray> linkTarget(const QByteArray &path)
{
    char target[4096];
    const ssize_t length = ::readlink(path.constData(), target, sizeof target);
    if (length <= 0 || std::size_t(length) >= sizeof target)
        return std::nullopt;
    return QByteArray(target, length);
}

QByteArray firstLine(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\n').first().trimmed();
}

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

} // namespace

std::optional<uid_t> userOf(const QString &proc, pid_t process)
{
    // Files of /proc tell no size: read to the end, not up to a size.
    QFile status(QFile::decodeName(pathOf(proc, process, "status")));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "Uid:" then the real, effective, saved and file-system ids.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        bool ok = false;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        const uint uid = ids.isEmpty() ? 0 : ids.first().toUInt(&ok);
        return ok ? std::optional<uid_t>(uid_t(uid)) : std::nullopt;
    }
    return std::nullopt;
}

std::vector<PipeEnds> pipesOf(const QString &proc, pid_t process)
{
    std::vector<PipeEnds> pipes;
    std::vector<unsigned long> standard;
    const QByteArray folder = pathOf(proc, process, "fd");
    const QByteArray info = pathOf(proc, process, "fdinfo");
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.constData()));
    if (!dir)
        return pipes;
    while (const dirent *entry = ::readdir(dir.get())) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != 0 || fd < 0)
            continue;
        const auto target = linkTarget(folder + '/' + entry->d_name);
        if (!target || !target->startsWith("pipe:[") || !target->endsWith(']'))
            continue;
        bool ok = false;
        const unsigned long inode = target->mid(6, target->size() - 7).toULong(&ok);
        if (!ok)
            continue;
        if (fd <= 2) {
            standard.push_back(inode);
            continue;
        }
        // "flags:" in octal; its access mode tells the end: read only or write only.
        QFile fdinfo(QFile::decodeName(info + '/' + entry->d_name));
        if (!fdinfo.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : fdinfo.readAll().split('\n')) {
            if (!line.startsWith("flags:"))
                continue;
            const uint flags = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok && (flags & 3) <= 1)
                pipes.push_back(PipeEnds{inode, (flags & 3) == 0 ? PipeEnds::Read : PipeEnds::Write});
        }
    }
    std::sort(pipes.begin(), pipes.end(), [](const PipeEnds &a, const PipeEnds &b) { return a.inode < b.inode; });
    // One entry for each pipe, with every end the process holds of it.
    std::vector<PipeEnds> merged;
    for (const PipeEnds &pipe : pipes) {
        if (!merged.empty() && merged.back().inode == pipe.inode)
            merged.back().ends |= pipe.ends;
        else
            merged.push_back(pipe);
    }
    // Wine keeps copies of the standard pipes further up (and hands them to its
    // server as handles): those go wherever the pipe goes.
    std::sort(standard.begin(), standard.end());
    merged.erase(std::remove_if(merged.begin(), merged.end(),
                                [&](const PipeEnds &pipe) {
                                    return std::binary_search(standard.begin(), standard.end(), pipe.inode);
                                }),
                 merged.end());
    return merged;
}

bool linked(const std::vector<PipeEnds> &a, const std::vector<PipeEnds> &b)
{
    // Both sorted by pipe: one walk through each.
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (i->inode == j->inode) {
            // One end here, the other end there, and neither holds both.
            if ((i->ends | j->ends) == (PipeEnds::Read | PipeEnds::Write) && i->ends != j->ends)
                return true;
            ++i;
            ++j;
        } else if (i->inode < j->inode) {
            ++i;
        } else {
            ++j;
        }
    }
    return false;
}

namespace {

// A Wine server of the user: its name, and its folder with the clients' socket.
bool isWineServer(const QString &proc, pid_t process, uid_t user)
{
    if (!firstLine(pathOf(proc, process, "comm")).startsWith("wineserver"))
        return false;
    if (userOf(proc, process) != user)
        return false;
    const auto folder = linkTarget(pathOf(proc, process, "cwd"));
    if (!folder)
        return false;
    const QByteArray name = folder->mid(folder->lastIndexOf('/') + 1);
    if (!name.startsWith("server-"))
        return false;
    // The folder as the server sees it, through its own root.
    struct stat socket {};
    const QByteArray socketPath = pathOf(proc, process, "cwd") + "/socket";
    return ::stat(socketPath.constData(), &socket) == 0 && S_ISSOCK(socket.st_mode);
}

} // namespace

} // namespace wine

std::optional<WineServer> WineServer::of(pid_t process, const QString &proc)
{
    const auto user = wine::userOf(proc, process);
    if (!user)
        return std::nullopt;
    const auto pipes = wine::pipesOf(proc, process);
    if (pipes.empty())
        return std::nullopt;
    const std::unique_ptr<DIR, wine::DirCloser> dir(::opendir(QFile::encodeName(proc).constData()));
    if (!dir)
        return std::nullopt;
    while (const dirent *entry = ::readdir(dir.get())) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != 0 || pid <= 0 || pid == process)
            continue;
        if (wine::isWineServer(proc, pid_t(pid), *user) && wine::linked(pipes, wine::pipesOf(proc, pid_t(pid))))
            return WineServer(proc, pid_t(pid), *user);
    }
    return std::nullopt;
}

bool WineServer::serves(pid_t process) const
{
    if (process == m_server || wine::userOf(m_proc, process) != m_user)
        return false;
    const auto pipes = wine::pipesOf(m_proc, process);
    return !pipes.empty() && wine::linked(pipes, wine::pipesOf(m_proc, m_server));
}

} // namespace inkvane::x11
