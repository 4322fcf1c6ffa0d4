// Detection, the lock and docking against a fake desktop.
#include "app/Form1.h"
#include "send/SendSequence.h"
#include "support/FakeDesktop.h"

#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace inkvane;
using inkvane::test::FakeDesktop;

namespace {

// The main window with its timers stopped, so the test runs each tick itself.
struct Fixture {
    FakeDesktop desktop;
    Form1 form{desktop};
    Fixture()
    {
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        form.Timer1->stop();
        form.Timer2->stop();
    }
    void choose(const QString &type) { form.cboWndType->setCurrentText(type); }
    void foreground(WindowId id, const QString &title)
    {
        desktop.addWindow(id, title);
        desktop.foreground = id;
    }
};

} // namespace

class TargetingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void titleRules_data();
    void titleRules();
    void unreadableTitlesAndNoForegroundNeverLock();
    void failedForegroundQueryKeepsTheLastWindow();
    void lockHoldsUntilReset();
    void typeChangeTakesEffectAfterReset();
    void dockingPutsTheWindowBeneathTheTarget();
    void closedTargetLeavesTheWindowAndTheLock();
};

void TargetingTest::titleRules_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("locks");
    const QString qq = QStringLiteral("与 好友 聊天中");
    QTest::newRow("QQ chat") << "QQ" << qq << true;
    QTest::newRow("QQ, other order") << "QQ" << "聊天中 - 与小明" << true;
    QTest::newRow("QQ, only 与") << "QQ" << "与小明" << false;
    QTest::newRow("QQ, only 聊天中") << "QQ" << "聊天中" << false;
    QTest::newRow("QQ, a TM title") << "QQ" << "与小明交谈中" << false;
    QTest::newRow("TM, a QQ title") << "TM" << qq << false;
    QTest::newRow("TM chat") << "TM" << "正在与小明交谈中" << true;
    QTest::newRow("TM, other order") << "TM" << "交谈中…与小明" << true;
    QTest::newRow("RTX chat") << "RTX" << "与小明对话中" << true;
    QTest::newRow("RTX, only 对话中") << "RTX" << "对话中" << false;
    QTest::newRow("QQ群 any group") << "QQ群" << "家人群" << true;
    QTest::newRow("QQ群 any application") << "QQ群" << "群 - Mozilla Firefox" << true;
    QTest::newRow("QQ群, a QQ title") << "QQ群" << qq << false;
    QTest::newRow("own window") << "QQ" << "Inkvane v1.1" << false;
    QTest::newRow("About window") << "QQ群" << "关于" << false;
    QTest::newRow("empty title") << "RTX" << "" << false;
}

void TargetingTest::titleRules()
{
    QFETCH(QString, type);
    QFETCH(QString, title);
    QFETCH(bool, locks);
    Fixture f;
    f.choose(type);
    f.foreground(77, title);
    f.form.Timer1_Timer();
    QCOMPARE(f.form.isQQwnd, locks);
    // hand_wnd follows the foreground window on every unlocked tick, match or not.
    QCOMPARE(f.form.hand_wnd, WindowId{77});
}

void TargetingTest::unreadableTitlesAndNoForegroundNeverLock()
{
    Fixture f;
    f.foreground(5, QStringLiteral("与 好友 聊天中"));
    f.desktop.windows[5].title = std::nullopt;
    f.form.Timer1_Timer();
    QVERIFY(!f.form.isQQwnd);

    f.desktop.foreground = WindowId{0};
    f.form.Timer1_Timer();
    QVERIFY(!f.form.isQQwnd);
    QCOMPARE(f.form.hand_wnd, WindowId{0});
}

void TargetingTest::failedForegroundQueryKeepsTheLastWindow()
{
    Fixture f;
    f.foreground(5, QStringLiteral("记事本"));
    f.form.Timer1_Timer();
    QCOMPARE(f.form.hand_wnd, WindowId{5});
    // The same window's title is read again, and now it matches.
    f.desktop.windows[5].title = QStringLiteral("与 好友 聊天中");
    f.desktop.foreground = std::nullopt;
    f.form.Timer1_Timer();
    QCOMPARE(f.form.hand_wnd, WindowId{5});
    QVERIFY(f.form.isQQwnd);
}

void TargetingTest::lockHoldsUntilReset()
{
    Fixture f;
    // Reset while unlocked changes nothing.
    f.form.cmdResetWnd->click();
    QVERIFY(!f.form.isQQwnd);

    f.foreground(5, QStringLiteral("与 甲 聊天中"));
    f.form.Timer1_Timer();
    QVERIFY(f.form.isQQwnd);

    // Locked ticks make no call, whatever comes to the front.
    f.foreground(6, QStringLiteral("与 乙 聊天中"));
    f.desktop.calls.clear();
    for (int i = 0; i < 5; ++i)
        f.form.Timer1_Timer();
    QVERIFY(f.desktop.calls.isEmpty());
    QCOMPARE(f.form.hand_wnd, WindowId{5});
    // Nor does a send release it.
    f.form.btnSend->click();
    QTRY_VERIFY(!f.form.sendSequence().busy());
    QVERIFY(f.form.isQQwnd);
    QCOMPARE(f.form.hand_wnd, WindowId{5});

    // The reset clears the flag only; the next tick samples afresh.
    f.form.cmdResetWnd->click();
    QVERIFY(!f.form.isQQwnd);
    QCOMPARE(f.form.hand_wnd, WindowId{5});
    f.form.Timer1_Timer();
    QCOMPARE(f.form.hand_wnd, WindowId{6});
    QVERIFY(f.form.isQQwnd);
}

void TargetingTest::typeChangeTakesEffectAfterReset()
{
    Fixture f;
    f.foreground(5, QStringLiteral("与 甲 聊天中"));
    f.form.Timer1_Timer();
    QVERIFY(f.form.isQQwnd);
    f.choose(QStringLiteral("RTX"));
    f.form.Timer1_Timer();
    QVERIFY(f.form.isQQwnd);
    QCOMPARE(f.form.hand_wnd, WindowId{5});

    f.form.cmdResetWnd->click();
    f.form.Timer1_Timer();
    QVERIFY(!f.form.isQQwnd);
    f.foreground(8, QStringLiteral("与 丙 对话中"));
    f.form.Timer1_Timer();
    QVERIFY(f.form.isQQwnd);
    QCOMPARE(f.form.hand_wnd, WindowId{8});
}

void TargetingTest::dockingPutsTheWindowBeneathTheTarget()
{
    Fixture f;
    f.desktop.addWindow(5, QStringLiteral("与 甲 聊天中"), QRectF(100.5, 40, 500, 300.5));
    // Unlocked: docking makes no call.
    f.form.Timer2_Timer();
    QVERIFY(f.desktop.calls.isEmpty());

    f.desktop.foreground = WindowId{5};
    f.form.Timer1_Timer();
    f.form.Timer2_Timer();
    QCOMPARE(f.desktop.moves, QList<QPointF>{QPointF(100.5, 340.5)});
    // It follows a move and a change of height; the width does not matter.
    f.desktop.windows[5].rect = QRectF(-30, 500, 200, 700);
    f.form.Timer2_Timer();
    QCOMPARE(f.desktop.moves.last(), QPointF(-30, 1200));
    // Every tick places it again, so a window dragged away comes back.
    f.form.Timer2_Timer();
    QCOMPARE(f.desktop.moves.size(), 3);

    // After the reset it stays where it is.
    f.form.cmdResetWnd->click();
    f.form.Timer2_Timer();
    QCOMPARE(f.desktop.moves.size(), 3);
}

void TargetingTest::closedTargetLeavesTheWindowAndTheLock()
{
    Fixture f;
    f.foreground(5, QStringLiteral("与 甲 聊天中"));
    f.form.Timer1_Timer();
    f.form.Timer2_Timer();
    QCOMPARE(f.desktop.moves.size(), 1);
    f.desktop.removeWindow(5);
    for (int i = 0; i < 3; ++i) {
        f.form.Timer1_Timer();
        f.form.Timer2_Timer();
    }
    QCOMPARE(f.desktop.moves.size(), 1);
    QVERIFY(f.form.isQQwnd);
    QCOMPARE(f.form.hand_wnd, WindowId{5});
}

QTEST_MAIN(TargetingTest)
#include "test_targeting.moc"
