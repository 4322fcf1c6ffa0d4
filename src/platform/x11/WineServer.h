// Tells whether a process is served by the same running Wine server (one Wine prefix of one user) as another.
#pragma once

#include <QString>

#include <sys/types.h>

#include <optional>
#include <vector>

namespace inkvane::x11 {

// A Wine program does not read the X clipboard itself: another process of its
// Wine prefix does (under Wine 8 the prefix's explorer.exe), so a read for the
// program comes from a process that is neither the program's nor on its X
// connection. What ties the two together is their Wine server: every process
// of one prefix talks to the one wineserver process of that prefix and user,
// over pipes made for each thread, of which the process keeps one end and the
// server the other (the requests go one way, the replies the other). Both ends
// of a pipe are one pipe object in /proc, and the access mode of each open end
// is in fdinfo. So a process is a client of a server when it holds only one end
// of a pipe of which the server holds only the other. Pipes that merely went
// everywhere do not tie: a pipe leaked into every program of the session is
// the same end in all of them (or both ends), and a pipe that is a process's
// standard input, output or error is left out wherever it stands in its table
// (Wine keeps copies of those further up and hands them to its server, and two
// prefixes' programs started by one program share them). Paths tell nothing:
// the server's folder differs between builds of Wine (Debian's is not
// /tmp/.wine-UID), and WINEPREFIX may be set or not. So:
//
//  - the server is a process of the target's user whose name (comm) starts
//    with "wineserver", whose working folder is its "server-DEV-INODE" folder
//    holding the "socket" the clients connect to, and which is tied to the
//    target's process by a pipe as above;
//  - a reader is served by it when the reader is a process of the same user
//    tied to that server by a pipe.
//
// Everything is read from /proc: once per send to find the server (the name
// of each process), then once for each process that reads the picture.
class WineServer {
public:
    // The Wine server of the process; empty when it is no Wine process or its server cannot be seen.
    static std::optional<WineServer> of(pid_t process, const QString &proc = QStringLiteral("/proc"));

    // True when the process is of the same user and one of this server's clients.
    bool serves(pid_t process) const;

    pid_t pid() const { return m_server; }

private:
    WineServer(QString proc, pid_t server, uid_t user) : m_proc(std::move(proc)), m_server(server), m_user(user) {}

    QString m_proc;
    pid_t m_server;
    uid_t m_user;
};

namespace wine {
// A pipe in a process's file table, and which of its ends the process holds.
struct PipeEnds {
    enum : unsigned { Read = 1, Write = 2 };
    unsigned long inode = 0;
    unsigned ends = 0;
};
// The real user id of the process; empty when it is gone.
std::optional<uid_t> userOf(const QString &proc, pid_t process);
// The pipes in the process's file table, sorted, but those of its standard input, output and error.
std::vector<PipeEnds> pipesOf(const QString &proc, pid_t process);
// True when one holds only one end of a pipe of which the other holds only the other end.
bool linked(const std::vector<PipeEnds> &a, const std::vector<PipeEnds> &b);
} // namespace wine

} // namespace inkvane::x11
