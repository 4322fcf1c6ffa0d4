// The program's command line, run as a user runs it: --help and --version without a display, the rest on an X server.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

namespace {

struct Run {
    // Stays -1 when the program times out, cannot be started or crashes, so no expected status of
    // 0 or 2 can match by accident.
    int status = -1;
    QString out;
    QString err;
};

QProcessEnvironment environment(bool display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("INKVANE_DESKTOP"), QStringLiteral("null"));
    // Removed in both cases: with display false neither display variable is left, and with display
    // true only DISPLAY names one, the server that xdotool searches too.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!display)
        env.remove(QStringLiteral("DISPLAY"));
    return env;
}

// Runs the program to its end; status -1 when it did not end within the deadline.
Run run(const QStringList &arguments, bool display)
{
    QProcess process;
    process.setProcessEnvironment(environment(display));
    process.start(QStringLiteral(INKVANE_BIN), arguments);
    Run result;
    // Also false when the program could not be started, so a wrong INKVANE_BIN path ends here as
    // well, with both texts empty.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Reaps the killed process before the QProcess is destroyed.
        process.waitForFinished();
        return result;
    }
    // The exit code means something only after a normal exit; a crash is reported as -1 instead.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// True once a window of that exact title exists on the display.
bool windowTitled(const QString &title)
{
    QProcess search;
    // xdotool takes the name as a regular expression. Escaping keeps the dot of "Inkvane v1.1"
    // literal, and the anchors keep longer titles from matching.
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                             QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    // A missing or slow xdotool counts as "no window", so a polling caller simply tries again.
    return search.waitForFinished(10000) && search.exitCode() == 0 && !search.readAllStandardOutput().isEmpty();
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void helpAndVersionNeedNoDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("answer"); // "help" or "version"
        QTest::newRow("--help") << QStringList{"--help"} << "help";
        QTest::newRow("-h") << QStringList{"-h"} << "help";
        // "fusion" has to be taken as the value of -style; otherwise it would be a stray argument
        // like the file name refused below.
        QTest::newRow("after Qt's options") << QStringList{"-style", "fusion", "--help"} << "help";
        QTest::newRow("--version") << QStringList{"--version"} << "version";
        // The version request wins over the bad option after it: status 0 here, where "--bogus"
        // alone gives 2.
        QTest::newRow("--version before an unknown one") << QStringList{"--version", "--bogus"} << "version";
    }
    void helpAndVersionNeedNoDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, answer);
        const Run r = run(arguments, false);
        QCOMPARE(r.status, 0);
        // Even a single warning on the error channel fails the row.
        QCOMPARE(r.err, QString());
        if (answer == QLatin1String("version")) {
            QCOMPARE(r.out, QStringLiteral("inkvane 1.1\n"));
            return;
        }
        QVERIFY2(r.out.startsWith(QStringLiteral("Usage: inkvane ")), qPrintable(r.out));
        // The list holds UTF-8 text, hence fromUtf8 for "发送"; on failure the message is the entry
        // that the help lacks.
        for (const char *told : {"--help", "--version", "no other options of its own", "-style", "DISPLAY",
                                 "XDG_CONFIG_HOME", "INKVANE_DESKTOP", "QT_SCALE_FACTOR", "发送",
                                 "$XDG_CONFIG_HOME/inkvane/window-types.conf"})
            QVERIFY2(r.out.contains(QString::fromUtf8(told)), told);
        QVERIFY(r.out.endsWith(QLatin1Char('\n')));
    }

    void whatQtDoesNotTakeIsRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("first"); // the line that names it
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "inkvane: unknown option '--bogus'";
        QTest::newRow("single dash") << QStringList{"-x"} << "inkvane: unknown option '-x'";
        QTest::newRow("after Qt's options, with their values")
            << QStringList{"-style", "fusion", "-reverse", "--bogus"} << "inkvane: unknown option '--bogus'";
        QTest::newRow("after -platform") << QStringList{"-platform", "xcb", "--bogus"}
                                         << "inkvane: unknown option '--bogus'";
        QTest::newRow("a file") << QStringList{"drawing.png"} << "inkvane: unexpected argument 'drawing.png'";
    }
    void whatQtDoesNotTakeIsRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, first);
        const Run r = run(arguments, true);
        QCOMPARE(r.status, 2);
        QCOMPARE(r.out, QString());
        // Compares the whole error text, so just one complaint and the hint may appear.
        QCOMPARE(r.err, first + QStringLiteral("\nTry 'inkvane --help' for more information.\n"));
    }

    void qtsOwnOptionsStillWork()
    {
        QProcess program;
        // Started directly, since run() waits for an end and this program stays open until killed.
        program.setProcessEnvironment(environment(true));
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(INKVANE_BIN), {"-style", "fusion", "-reverse"});
        QVERIFY(program.waitForStarted());
        // An early exit also ends the wait, instead of using up the full minute; the state check
        // after it tells the two outcomes apart.
        QTRY_VERIFY_WITH_TIMEOUT(windowTitled(QStringLiteral("Inkvane v1.1")) || program.state() != QProcess::Running,
                                 60000);
        QCOMPARE(program.state(), QProcess::Running);
        program.kill();
        program.waitForFinished();
    }
};

// The test itself needs no display; only the programs it starts do.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
