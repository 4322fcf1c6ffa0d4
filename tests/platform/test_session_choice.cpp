// Which display server the program drives, from the environment it starts in.
#include "platform/SessionChoice.h"

#include <QtTest>

using namespace inkvane;

Q_DECLARE_METATYPE(inkvane::Session)

class SessionChoiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choice_data();
    void choice();
};

void SessionChoiceTest::choice_data()
{
    QTest::addColumn<QString>("forced");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("sway");
    QTest::addColumn<QString>("x");
    QTest::addColumn<bool>("gnome");
    QTest::addColumn<QString>("extensionOff");
    QTest::addColumn<Session>("session");
    QTest::addColumn<bool>("notice");
    const Session X = Session::X11, W = Session::Wayland;
    const QString off = QStringLiteral("Inkvane's GNOME Shell extension is off: turn it on with ...");
    QTest::newRow("GNOME with Inkvane's extension") << "" << "wayland-0" << "" << ":0" << true << "" << W << false;
    QTest::newRow("GNOME without it: XWayland, and how to turn it on")
        << "" << "wayland-0" << "" << ":0" << true << off << X << true;
    QTest::newRow("GNOME, kept on XWayland") << "x11" << "wayland-0" << "" << ":0" << true << "" << X << false;
    QTest::newRow("GNOME's X11 session") << "" << "" << "" << ":0" << true << "" << X << false;
    QTest::newRow("sway") << "" << "wayland-1" << "/run/sway.sock" << ":0" << false << "" << W << false;
    QTest::newRow("sway without XWayland") << "" << "wayland-1" << "/run/sway.sock" << "" << false << "" << W << false;
    QTest::newRow("sway, kept on XWayland") << "x11" << "wayland-1" << "/run/sway.sock" << ":0" << false << "" << X << false;
    QTest::newRow("another compositor: XWayland, said once") << "" << "wayland-0" << "" << ":0" << false << "" << X << true;
    QTest::newRow("another compositor without XWayland: the X11 start says why")
        << "" << "wayland-0" << "" << "" << false << "" << X << false;
    QTest::newRow("forced native on another compositor") << "wayland" << "wayland-0" << "" << ":0" << false << "" << W << false;
    QTest::newRow("forced native without a Wayland display: its start says why")
        << "wayland" << "" << "" << ":0" << false << "" << W << false;
    QTest::newRow("a stale SWAYSOCK in an X11 session") << "" << "" << "/run/sway.sock" << ":0" << false << "" << X << false;
}

void SessionChoiceTest::choice()
{
    QFETCH(QString, forced);
    QFETCH(QString, wayland);
    QFETCH(QString, sway);
    QFETCH(QString, x);
    QFETCH(bool, gnome);
    QFETCH(QString, extensionOff);
    QFETCH(Session, session);
    QFETCH(bool, notice);
    const SessionChoice choice =
        chooseSession({forced.toStdString(), wayland.toStdString(), sway.toStdString(), x.toStdString(), gnome,
                       extensionOff.toStdString()});
    QCOMPARE(choice.session, session);
    QCOMPARE(!choice.notice.empty(), notice);
    QVERIFY(choice.notice.find('\n') == std::string::npos);
}

QTEST_GUILESS_MAIN(SessionChoiceTest)
#include "test_session_choice.moc"
