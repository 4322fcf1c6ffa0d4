// A native Qt 6 conversation window for the Wayland tests: Ctrl+V reads the
// clipboard's picture, Enter and Ctrl+Enter "send"; the same options and key
// log as the GTK clients (see gtk4client.py).
#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTime>

#include <csignal>
#include <cstdio>
#include <ctime>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The SIGTERM handler writes to the first end and the notifier in main watches the second. Global,
// because a signal handler is passed no context.
int signalPipe[2];

QString keyLog;

// Opens and closes the file for each event, so a test polling the log finds the line at once. 12 s
// and 345678900 ns are written as 12345.679.
void log(const QString &event)
{
    if (keyLog.isEmpty())
        return;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    QFile file(keyLog);
    file.open(QIODevice::Append);
    file.write(QStringLiteral("%1\t%2\n").arg(event).arg(double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6, 0, 'f', 3).toUtf8());
}

class Chat : public QTextEdit {
public:
    Chat(QString pasteTo, bool neverRead) : m_pasteTo(std::move(pasteTo)), m_neverRead(neverRead) {}

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        // Returns without calling the base class, so no line break enters the text; the keypad's
        // Enter is logged as Return too.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            log(ctrl ? QStringLiteral("ctrl+Return") : QStringLiteral("Return"));
            return;
        }
        if (ctrl && event->key() == Qt::Key_V) {
            // Logged before the clipboard is touched, so sendUntilPasted sees the paste even when
            // nothing is read.
            log(QStringLiteral("ctrl+v"));
            if (m_neverRead)
                return;
            const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
            const QByteArray png = mime ? mime->data(QStringLiteral("image/png")) : QByteArray();
            // Covers a null mimeData() as well as a clipboard without a PNG.
            if (png.isEmpty()) {
                log(QStringLiteral("no picture"));
                return;
            }
            if (!m_pasteTo.isEmpty()) {
                // Written under another name and renamed when complete, so a reader does not find
                // half a picture. QFile::rename does not overwrite, hence the remove before it.
                QFile part(m_pasteTo + QStringLiteral(".part"));
                part.open(QIODevice::WriteOnly);
                part.write(png);
                part.close();
                QFile::remove(m_pasteTo);
                part.rename(m_pasteTo);
            }
            log(QStringLiteral("picture"));
            return;
        }
        QTextEdit::keyPressEvent(event);
    }
    void showEvent(QShowEvent *event) override
    {
        QTextEdit::showEvent(event);
        std::printf("ready\n");
        // On a pipe stdout is block-buffered, so the line would otherwise stay in the buffer.
        std::fflush(stdout);
    }

private:
    QString m_pasteTo;
    bool m_neverRead;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("utf8"), QStringLiteral("title"), QStringLiteral("title")});
    parser.addOption({QStringLiteral("keylog"), QStringLiteral("key log"), QStringLiteral("file")});
    parser.addOption({QStringLiteral("paste-to"), QStringLiteral("pasted picture"), QStringLiteral("file")});
    parser.addOption({QStringLiteral("never-read"), QStringLiteral("Ctrl+V reads nothing")});
    parser.process(app);
    keyLog = parser.value(QStringLiteral("keylog"));
    // Creates the log or empties an old one, so a test starts from no events.
    if (!keyLog.isEmpty())
        QFile(keyLog).open(QIODevice::WriteOnly);

    // SIGTERM ends the event loop.
    socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe);
    // Qt must not be called from a signal handler, but write() may be; the byte wakes the
    // notifier, which quits from the event loop.
    std::signal(SIGTERM, [](int) { (void)!::write(signalPipe[0], "x", 1); });
    QSocketNotifier ending(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&ending, &QSocketNotifier::activated, &app, &QApplication::quit);

    Chat chat(parser.value(QStringLiteral("paste-to")), parser.isSet(QStringLiteral("never-read")));
    chat.setWindowTitle(parser.value(QStringLiteral("utf8")));
    chat.resize(420, 260);
    chat.show();
    return app.exec();
}
