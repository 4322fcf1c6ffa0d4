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
    QTest::addColumn<Session>("session");
    QTest::addColumn<bool>("notice");
    const Session X = Session::X11, W = Session::Wayland;
    QTest::newRow("X11 session") << "" << "" << "" << ":0" << X << false;
    QTest::newRow("sway") << "" << "wayland-1" << "/run/sway.sock" << ":0" << W << false;
    QTest::newRow("sway without XWayland") << "" << "wayland-1" << "/run/sway.sock" << "" << W << false;
    QTest::newRow("sway, kept on XWayland") << "x11" << "wayland-1" << "/run/sway.sock" << ":0" << X << false;
    QTest::newRow("another compositor: XWayland, said once") << "" << "wayland-0" << "" << ":0" << X << true;
    QTest::newRow("another compositor without XWayland: the X11 start says why")
        << "" << "wayland-0" << "" << "" << X << false;
    QTest::newRow("forced native on another compositor") << "wayland" << "wayland-0" << "" << ":0" << W << false;
    QTest::newRow("forced native without a Wayland display: its start says why")
        << "wayland" << "" << "" << ":0" << W << false;
    QTest::newRow("a stale SWAYSOCK in an X11 session") << "" << "" << "/run/sway.sock" << ":0" << X << false;
}

void SessionChoiceTest::choice()
{
    QFETCH(QString, forced);
    QFETCH(QString, wayland);
    QFETCH(QString, sway);
    QFETCH(QString, x);
    QFETCH(Session, session);
    QFETCH(bool, notice);
    const SessionChoice choice =
        chooseSession({forced.toStdString(), wayland.toStdString(), sway.toStdString(), x.toStdString()});
    QCOMPARE(choice.session, session);
    QCOMPARE(!choice.notice.empty(), notice);
    QVERIFY(choice.notice.find('\n') == std::string::npos);
}

QTEST_GUILESS_MAIN(SessionChoiceTest)
#include "test_session_choice.moc"
