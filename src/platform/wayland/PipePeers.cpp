/*
 * Finds the other processes that have a pipe open by comparing names: fstat gives the pipe's
 * inode, and a /proc/PID/fd link whose text names that inode marks its process as a holder.
 */
#include "PipePeers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace inkvane::wayland {

namespace {

struct DirClose {
    void operator()(DIR *d) const { closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirClose>;

bool holds(const std::string &fds, const std::string &link)
{
    Dir dir(opendir(fds.c_str()));
    if (!dir)
        return false;
    // Long enough for a match: "pipe:[", up to 20 digits and "]" make 27 bytes. readlink adds no
    // NUL and cuts longer targets, which still differ in length.
    char target[64];
    while (const dirent *entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = fds + '/' + entry->d_name;
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length == ssize_t(link.size()) && std::memcmp(target, link.data(), link.size()) == 0)
            return true;
    }
    return false;
}

} // namespace

std::vector<pid_t> pipePeers(int fd)
{
    struct stat own {};
    if (fstat(fd, &own) != 0 || !S_ISFIFO(own.st_mode))
        return {};
    const std::string link = "pipe:[" + std::to_string(own.st_ino) + ']';
    const pid_t self = getpid();
    std::vector<pid_t> peers;
    Dir proc(opendir("/proc"));
    if (!proc)
        return {};
    while (const dirent *entry = readdir(proc.get())) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Names that are not wholly a number, such as "self", are no process directories.
        if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self)
            continue;
        if (holds(std::string("/proc/") + entry->d_name + "/fd", link))
            peers.push_back(pid_t(pid));
    }
    return peers;
}

} // namespace inkvane::wayland
