// The title rules, and the lock with its detection and docking, against a fake desktop.
#include "support/FakeDesktop.h"
#include "target/TargetLock.h"
#include "target/TitleRules.h"

#include <QtTest>

using namespace inkvane;
using inkvane::test::FakeDesktop;

Q_DECLARE_METATYPE(inkvane::WindowType)

namespace {

constexpr WindowId own = 1234;

// A lock on a fake desktop, with helpers to put a window in front.
struct Fixture {
    FakeDesktop desktop;
    TargetLock lock{desktop};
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
    void typeNames();
    void detectionLocksByTheChosenType_data();
    void detectionLocksByTheChosenType();
    void unreadableTitlesAndNoForegroundNeverLock();
    void failedForegroundQueryKeepsTheLastWindow();
    void lockHoldsUntilReset();
    void typeChangeTakesEffectAfterReset();
    void dockingPutsTheWindowBeneathTheTarget();
    void closedTargetLeavesTheWindowAndTheLock();
};

void TargetingTest::titleRules_data()
{
    QTest::addColumn<WindowType>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("matches");
    using T = WindowType;
    const QString qq = QStringLiteral("与 好友 聊天中");
    QTest::newRow("QQ chat") << T::QQ << qq << true;
    QTest::newRow("QQ, other order") << T::QQ << "聊天中 - 与小明" << true;
    QTest::newRow("QQ, only 与") << T::QQ << "与小明" << false;
    QTest::newRow("QQ, only 聊天中") << T::QQ << "聊天中" << false;
    QTest::newRow("QQ, a TM title") << T::QQ << "与小明交谈中" << false;
    QTest::newRow("TM, a QQ title") << T::TM << qq << false;
    QTest::newRow("TM chat") << T::TM << "正在与小明交谈中" << true;
    QTest::newRow("TM, other order") << T::TM << "交谈中…与小明" << true;
    QTest::newRow("TM, only 交谈中") << T::TM << "交谈中" << false;
    QTest::newRow("RTX chat") << T::RTX << "与小明对话中" << true;
    QTest::newRow("RTX, only 对话中") << T::RTX << "对话中" << false;
    QTest::newRow("RTX, a QQ title") << T::RTX << qq << false;
    QTest::newRow("QQ群 any group") << T::QQGroup << "家人群" << true;
    QTest::newRow("QQ群 any application") << T::QQGroup << "群 - Mozilla Firefox" << true;
    QTest::newRow("QQ群, a QQ title") << T::QQGroup << qq << false;
    QTest::newRow("own window") << T::QQ << "Inkvane v1.1" << false;
    QTest::newRow("About window") << T::QQGroup << "关于" << false;
    QTest::newRow("empty title") << T::RTX << "" << false;
    QTest::newRow("traditional 與 is not 与") << T::QQ << "與小明聊天中" << false;
}

void TargetingTest::titleRules()
{
    QFETCH(WindowType, type);
    QFETCH(QString, title);
    QFETCH(bool, matches);
    QCOMPARE(titleMatches(type, title), matches);
}

void TargetingTest::typeNames()
{
    QStringList names;
    for (WindowType type : allWindowTypes)
        names << windowTypeName(type);
    QCOMPARE(names, QStringList({"QQ", "QQ群", "TM", "RTX"}));
}

void TargetingTest::detectionLocksByTheChosenType_data()
{
    titleRules_data();
}

void TargetingTest::detectionLocksByTheChosenType()
{
    QFETCH(WindowType, type);
    QFETCH(QString, title);
    QFETCH(bool, matches);
    Fixture f;
    f.lock.setWindowType(type);
    f.foreground(77, title);
    f.lock.detect();
    QCOMPARE(f.lock.isLocked(), matches);
    // The window follows the foreground window on every unlocked tick, match or not.
    QCOMPARE(f.lock.window(), WindowId{77});
}

void TargetingTest::unreadableTitlesAndNoForegroundNeverLock()
{
    Fixture f;
    f.foreground(5, QStringLiteral("与 好友 聊天中"));
    f.desktop.windows[5].title = std::nullopt;
    f.lock.detect();
    QVERIFY(!f.lock.isLocked());

    f.desktop.foreground = WindowId{0};
    f.lock.detect();
    QVERIFY(!f.lock.isLocked());
    QCOMPARE(f.lock.window(), WindowId{0});
}

void TargetingTest::failedForegroundQueryKeepsTheLastWindow()
{
    Fixture f;
    f.foreground(5, QStringLiteral("记事本"));
    f.lock.detect();
    QCOMPARE(f.lock.window(), WindowId{5});
    // The same window's title is read again, and now it matches.
    f.desktop.windows[5].title = QStringLiteral("与 好友 聊天中");
    f.desktop.foreground = std::nullopt;
    f.lock.detect();
    QCOMPARE(f.lock.window(), WindowId{5});
    QVERIFY(f.lock.isLocked());
}

void TargetingTest::lockHoldsUntilReset()
{
    Fixture f;
    // Reset while unlocked changes nothing.
    f.lock.reset();
    QVERIFY(!f.lock.isLocked());

    f.foreground(5, QStringLiteral("与 甲 聊天中"));
    f.lock.detect();
    QVERIFY(f.lock.isLocked());

    // Locked ticks make no call, whatever comes to the front.
    f.foreground(6, QStringLiteral("与 乙 聊天中"));
    f.desktop.calls.clear();
    for (int i = 0; i < 5; ++i)
        f.lock.detect();
    QVERIFY(f.desktop.calls.isEmpty());
    QCOMPARE(f.lock.window(), WindowId{5});

    // The reset clears the flag only; the next tick samples afresh.
    f.lock.reset();
    QVERIFY(!f.lock.isLocked());
    QCOMPARE(f.lock.window(), WindowId{5});
    f.lock.detect();
    QCOMPARE(f.lock.window(), WindowId{6});
    QVERIFY(f.lock.isLocked());
}

void TargetingTest::typeChangeTakesEffectAfterReset()
{
    Fixture f;
    f.foreground(5, QStringLiteral("与 甲 聊天中"));
    f.lock.detect();
    QVERIFY(f.lock.isLocked());
    f.lock.setWindowType(WindowType::RTX);
    f.lock.detect();
    QVERIFY(f.lock.isLocked());
    QCOMPARE(f.lock.window(), WindowId{5});

    f.lock.reset();
    f.lock.detect();
    QVERIFY(!f.lock.isLocked());
    f.foreground(8, QStringLiteral("与 丙 对话中"));
    f.lock.detect();
    QVERIFY(f.lock.isLocked());
    QCOMPARE(f.lock.window(), WindowId{8});
}

void TargetingTest::dockingPutsTheWindowBeneathTheTarget()
{
    Fixture f;
    f.desktop.addWindow(5, QStringLiteral("与 甲 聊天中"), QRectF(100.5, 40, 500, 300.5));
    // Unlocked: docking makes no call.
    QVERIFY(!f.lock.dock(own));
    QVERIFY(f.desktop.calls.isEmpty());

    f.desktop.foreground = WindowId{5};
    f.lock.detect();
    QVERIFY(f.lock.dock(own));
    QCOMPARE(f.desktop.moves, QList<QPointF>{QPointF(100.5, 340.5)});
    // The move is of the own window, never of the target.
    QCOMPARE(f.desktop.movedWindows, QList<WindowId>{own});
    // It follows a move and a change of height; the width does not matter.
    f.desktop.windows[5].rect = QRectF(-30, 500, 200, 700);
    QCOMPARE(f.lock.dockPoint(), std::optional(QPointF(-30, 1200)));
    f.lock.dock(own);
    QCOMPARE(f.desktop.moves.last(), QPointF(-30, 1200));
    // Every tick places it again, so a window dragged away comes back.
    f.lock.dock(own);
    QCOMPARE(f.desktop.moves.size(), 3);

    // After the reset it stays where it is.
    f.lock.reset();
    QVERIFY(!f.lock.dock(own));
    QCOMPARE(f.desktop.moves.size(), 3);
}

void TargetingTest::closedTargetLeavesTheWindowAndTheLock()
{
    Fixture f;
    f.foreground(5, QStringLiteral("与 甲 聊天中"));
    f.lock.detect();
    f.lock.dock(own);
    QCOMPARE(f.desktop.moves.size(), 1);
    f.desktop.removeWindow(5);
    for (int i = 0; i < 3; ++i) {
        f.lock.detect();
        QVERIFY(!f.lock.dock(own));
    }
    QCOMPARE(f.desktop.moves.size(), 1);
    QVERIFY(f.lock.isLocked());
    QCOMPARE(f.lock.window(), WindowId{5});
}

QTEST_MAIN(TargetingTest)
#include "test_targeting.moc"
