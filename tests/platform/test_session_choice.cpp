// Which display server the program drives, from the environment it starts in.
#include "platform/SessionChoice.h"

#include <QtTest>

using namespace inkvane;

// Runs chooseSession over a table of start environments and checks which session it picks and
// whether it has something to tell the user. choice_data() fills the rows and choice() runs once
// for each, turning the columns into the input of chooseSession. The metatype lets a Session be a
// column, so it has to be declared before the table uses it. No display server is contacted: each
// row is plain strings and flags.
Q_DECLARE_METATYPE(inkvane::Session)

class SessionChoiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choice_data();
    void choice();
};

void SessionChoiceTest::choice_data()
{
    // Values are streamed into a row in the order the columns are added here, while choice()
    // fetches them by name.
    QTest::addColumn<QString>("forced");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("sway");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("desktop");      // XDG_CURRENT_DESKTOP
    QTest::addColumn<bool>("trusted");         // KWin offers us fake-input
    QTest::addColumn<QString>("extensionOff"); // GNOME: how to turn the extension on, when it does not answer
    QTest::addColumn<Session>("session");
    // Only whether there is a notice, not its wording.
    QTest::addColumn<bool>("notice");
    const Session X = Session::X11, W = Session::Wayland;
    const QString off = QStringLiteral("Inkvane's GNOME Shell extension is off: turn it on with ...");
    QTest::newRow("X11 session") << "" << "" << "" << ":0" << "" << false << "" << X << false;
    QTest::newRow("GNOME with Inkvane's extension") << "" << "wayland-0" << "" << ":0" << "GNOME" << false << "" << W << false;
    // Same environment as the row above but for the text in extensionOff, and that alone turns
    // Wayland into X11 with a notice.
    QTest::newRow("GNOME without it: XWayland, and how to turn it on")
        << "" << "wayland-0" << "" << ":0" << "GNOME" << false << off << X << true;
    // X11 was asked for, so there is nothing to tell.
    QTest::newRow("GNOME, kept on XWayland") << "x11" << "wayland-0" << "" << ":0" << "GNOME" << false << "" << X << false;
    QTest::newRow("GNOME's X11 session") << "" << "" << "" << ":0" << "GNOME" << false << "" << X << false;
    QTest::newRow("sway") << "" << "wayland-1" << "/run/sway.sock" << ":0" << "" << false << "" << W << false;
    QTest::newRow("sway without XWayland") << "" << "wayland-1" << "/run/sway.sock" << "" << "" << false << "" << W << false;
    QTest::newRow("sway, kept on XWayland") << "x11" << "wayland-1" << "/run/sway.sock" << ":0" << "" << false << "" << X << false;
    QTest::newRow("another compositor: XWayland, said once") << "" << "wayland-0" << "" << ":0" << "" << false << "" << X << true;
    // With neither a usable compositor nor an X display the choice is still X11, and the notice
    // stays empty.
    QTest::newRow("another compositor without XWayland: the X11 start says why")
        << "" << "wayland-0" << "" << "" << "" << false << "" << X << false;
    QTest::newRow("forced native on another compositor") << "wayland" << "wayland-0" << "" << ":0" << "" << false << "" << W << false;
    QTest::newRow("forced native without a Wayland display: its start says why")
        << "wayland" << "" << "" << ":0" << "" << false << "" << W << false;
    // The sway socket counts only along with a Wayland display, which is empty here.
    QTest::newRow("a stale SWAYSOCK in an X11 session") << "" << "" << "/run/sway.sock" << ":0" << "" << false << "" << X << false;
    QTest::newRow("Plasma, KWin trusting us") << "" << "wayland-0" << "" << ":1" << "KDE" << true << "" << W << false;
    QTest::newRow("Plasma without XWayland") << "" << "wayland-0" << "" << "" << "KDE" << true << "" << W << false;
    QTest::newRow("KDE among other names") << "" << "wayland-0" << "" << ":1" << "ubuntu:KDE" << true << "" << W << false;
    QTest::newRow("Plasma without our desktop entry: XWayland, said once")
        << "" << "wayland-0" << "" << ":1" << "KDE" << false << "" << X << true;
    // Names are compared whole between the colons: "ubuntu:KDE" above matches, "KDEish" does not,
    // even with trusted set.
    QTest::newRow("a name that only begins with KDE") << "" << "wayland-0" << "" << ":1" << "KDEish" << true << "" << X << true;
    QTest::newRow("Plasma, kept on XWayland") << "x11" << "wayland-0" << "" << ":1" << "KDE" << true << "" << X << false;
}

void SessionChoiceTest::choice()
{
    QFETCH(QString, forced);
    QFETCH(QString, wayland);
    QFETCH(QString, sway);
    QFETCH(QString, x);
    QFETCH(QString, desktop);
    QFETCH(bool, trusted);
    QFETCH(QString, extensionOff);
    QFETCH(Session, session);
    QFETCH(bool, notice);
    // Split the same way, so "GNOME" gives true and an empty desktop gives false. It is true for
    // GNOME's X11 session too, where chooseSession must still pick X11.
    const bool gnome = desktop.split(u':').contains(QStringLiteral("GNOME"));
    // The input is filled by position, so these values must keep the order of its fields; swapping
    // two of the strings would still compile.
    const SessionChoice choice =
        chooseSession({forced.toStdString(), wayland.toStdString(), sway.toStdString(), x.toStdString(),
                       desktop.toStdString(), trusted, gnome, extensionOff.toStdString()});
    QCOMPARE(choice.session, session);
    QCOMPARE(!choice.notice.empty(), notice);
    // A notice has to fit on one line; an empty one passes as well.
    QVERIFY(choice.notice.find('\n') == std::string::npos);
    // Without our desktop entry the line names it, so the user knows what to install.
    if (!trusted && desktop == QLatin1String("KDE") && notice)
        QVERIFY(QString::fromStdString(choice.notice).contains(QLatin1String("inkvane.desktop")));
}

// No GUI application is created, so the test runs without a display.
QTEST_GUILESS_MAIN(SessionChoiceTest)
#include "test_session_choice.moc"
