// Which process is served by a Wine program's Wine server, on a /proc of the test's own making:
// only pipes of which one holds one end and the server the other tie them.
#include "platform/x11/WineServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace inkvane::x11;

namespace {

constexpr pid_t Target = 100;
constexpr pid_t Server = 200;
constexpr pid_t OtherServer = 300;
constexpr pid_t Reader = 400;

// An open pipe end: the pipe's number, and whether it is the read end.
struct End {
    unsigned long pipe;
    bool read;
};

// A /proc with the processes the test writes into it.
class FakeProc {
public:
    QString root() const { return m_dir.path(); }

    void process(pid_t pid, const char *comm, uid_t user, const QList<End> &pipes, const QList<End> &standard = {})
    {
        const QString base = QStringLiteral("%1/%2").arg(root()).arg(pid);
        QDir().mkpath(base + "/fd");
        QDir().mkpath(base + "/fdinfo");
        write(base + "/comm", QByteArray(comm) + '\n');
        write(base + "/status", QStringLiteral("Name:\t%1\nUid:\t%2\t%2\t%2\t%2\n").arg(comm).arg(user).toUtf8());
        int fd = 0;
        for (const End &end : standard)
            addFd(base, fd++, end);
        fd = 3;
        for (const End &end : pipes)
            addFd(base, fd++, end);
    }

    // The server's folder, with its socket, as the server's working folder.
    void serverFolder(pid_t pid, bool withSocket = true)
    {
        const QString folder = QStringLiteral("%1/wine-%2/server-fe00-%2").arg(root()).arg(pid);
        QDir().mkpath(folder);
        if (withSocket) {
            const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(folder + "/socket");
            QVERIFY(std::size_t(path.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
            QCOMPARE(::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            ::close(s);
        }
        QVERIFY(QFile::link(folder, QStringLiteral("%1/%2/cwd").arg(root()).arg(pid)));
    }

private:
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static void addFd(const QString &base, int fd, const End &end)
    {
        QVERIFY(QFile::link(QStringLiteral("pipe:[%1]").arg(end.pipe), QStringLiteral("%1/fd/%2").arg(base).arg(fd)));
        write(QStringLiteral("%1/fdinfo/%2").arg(base).arg(fd),
              QByteArray("pos:\t0\nflags:\t") + (end.read ? "02000000" : "02000001") + "\nmnt_id:\t15\n");
    }

    QTemporaryDir m_dir;
};

// The target (Wine process) tied to its server by pipes 10 (request) and 11 (reply).
void targetAndItsServer(FakeProc &proc)
{
    proc.process(Target, "chat.exe", 1000, {{10, false}, {11, true}, {90, false}, {91, true}, {91, false}});
    proc.process(Server, "wineserver64", 1000, {{10, true}, {11, false}, {20, true}, {21, false}, {90, false},
                                                {91, true}, {91, false}, {95, true}});
    proc.serverFolder(Server);
}

} // namespace

Q_DECLARE_METATYPE(QList<End>)

class TestWineServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Pipe 90 went into every program as the same end, 91 with both ends, 95 is
    // the reader's standard output whose copy the server holds; 20 and 21 tie a
    // true client to the server.
    void servedOnlyThroughItsOwnPipes_data()
    {
        QTest::addColumn<uid_t>("user");
        QTest::addColumn<QList<End>>("pipes");
        QTest::addColumn<QList<End>>("standard");
        QTest::addColumn<bool>("served");
        const QList<End> none;
        QTest::addRow("a client of the server") << uid_t(1000) << QList<End>{{20, false}, {21, true}} << none << true;
        QTest::addRow("a client by its reply pipe alone") << uid_t(1000) << QList<End>{{21, true}} << none << true;
        QTest::addRow("another user's process") << uid_t(1001) << QList<End>{{20, false}, {21, true}} << none << false;
        QTest::addRow("a pipe leaked everywhere, same end") << uid_t(1000) << QList<End>{{90, false}} << none << false;
        QTest::addRow("a pipe leaked with both ends") << uid_t(1000) << QList<End>{{91, true}, {91, false}} << none
                                                      << false;
        QTest::addRow("the server holds a copy of its standard output")
            << uid_t(1000) << QList<End>{{95, false}} << QList<End>{{1, true}, {95, false}, {95, false}} << false;
        QTest::addRow("a process without pipes") << uid_t(1000) << none << none << false;
    }

    void servedOnlyThroughItsOwnPipes()
    {
        QFETCH(uid_t, user);
        QFETCH(QList<End>, pipes);
        QFETCH(QList<End>, standard);
        QFETCH(bool, served);
        FakeProc proc;
        targetAndItsServer(proc);
        proc.process(Reader, "explorer.exe", user, pipes, standard);
        const auto server = WineServer::of(Target, proc.root());
        QVERIFY(server);
        QCOMPARE(server->pid(), Server);
        QCOMPARE(server->serves(Reader), served);
        QVERIFY(!server->serves(Server));
    }

    // Among several processes tied to the target, only a Wine server of its user with its folder is its server.
    void theServerIsTheOneTiedToTheTarget_data()
    {
        QTest::addColumn<QByteArray>("comm");
        QTest::addColumn<uid_t>("user");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("socket");
        QTest::addColumn<bool>("found");
        QTest::addRow("its server") << QByteArray("wineserver") << uid_t(1000) << true << true << true;
        QTest::addRow("not named wineserver") << QByteArray("catpipe") << uid_t(1000) << true << true << false;
        QTest::addRow("another user's server") << QByteArray("wineserver") << uid_t(0) << true << true << false;
        QTest::addRow("no server folder") << QByteArray("wineserver") << uid_t(1000) << false << false << false;
        QTest::addRow("no socket in its folder") << QByteArray("wineserver") << uid_t(1000) << true << false << false;
    }

    void theServerIsTheOneTiedToTheTarget()
    {
        QFETCH(QByteArray, comm);
        QFETCH(uid_t, user);
        QFETCH(bool, folder);
        QFETCH(bool, socket);
        QFETCH(bool, found);
        FakeProc proc;
        proc.process(Target, "chat.exe", 1000, {{10, false}, {11, true}, {90, false}});
        // Another prefix's server, tied to the target only by a leaked pipe.
        proc.process(OtherServer, "wineserver64", 1000, {{30, true}, {90, false}});
        proc.serverFolder(OtherServer);
        proc.process(Server, comm.constData(), user, {{10, true}, {11, false}});
        if (folder)
            proc.serverFolder(Server, socket);
        const auto server = WineServer::of(Target, proc.root());
        QCOMPARE(server.has_value(), found);
        if (server)
            QCOMPARE(server->pid(), Server);
    }
};

QTEST_GUILESS_MAIN(TestWineServer)
#include "test_wine_server.moc"
