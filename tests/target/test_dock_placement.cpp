// Where the main window docks to its target: beneath, above, or inside the target monitor's work area.
#include "support/FakeDesktop.h"
#include "target/DockPlacement.h"
#include "target/TargetLock.h"

#include <QtTest>

using namespace inkvane;
using inkvane::test::FakeDesktop;

// Lets the data table carry a list of monitors as a column. It specialises a Qt template and so
// has to stand outside every namespace.
Q_DECLARE_METATYPE(std::vector<inkvane::MonitorArea>)

namespace {

// One 1920x1080 monitor with a panel over its bottom 30 pixels.
const std::vector<MonitorArea> single{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1050)}};
// Side by side: a 1920x1080 monitor and, right of it, a shorter 1280x720 one.
const std::vector<MonitorArea> sideBySide{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080)},
                                          {QRectF(1920, 0, 1280, 720), QRectF(1920, 0, 1280, 720)}};
// Stacked: two 1920x1080 monitors, one above the other.
const std::vector<MonitorArea> stacked{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080)},
                                       {QRectF(0, 1080, 1920, 1080), QRectF(0, 1080, 1920, 1080)}};
// On `single` this size puts the lowest top at 1050 - 400 = 650 and the rightmost left edge at
// 1920 - 600 = 1320, the numbers that recur in the rows below.
const QSizeF pad(600, 400);

} // namespace

// The table checks the position as a pure calculation; the last test checks the same rules through
// the lock, together with the stacking of the two windows.
class DockPlacementTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placement_data();
    void placement();
    void theLockFollowsTheTargetAndDocksBeneathAgain();
};

// Each row gives the monitors, the target's frame, the docked window's size and the top left
// corner expected for it.
void DockPlacementTest::placement_data()
{
    QTest::addColumn<std::vector<MonitorArea>>("monitors");
    QTest::addColumn<QRectF>("target");
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<QPointF>("expected");

    QTest::newRow("room beneath") << single << QRectF(100, 100, 500, 300) << pad << QPointF(100, 400);
    // 350 + 300 + 400 = 1050: touching the edge of the work area still counts as fitting.
    QTest::newRow("beneath, ending on the panel's edge") << single << QRectF(100, 350, 500, 300) << pad
                                                         << QPointF(100, 650);
    // One pixel lower the window would end at 1051, so it goes above, at 451 - 400 = 51.
    QTest::newRow("a pixel short beneath: above") << single << QRectF(100, 451, 500, 200) << pad << QPointF(100, 51);
    QTest::newRow("40 px above the bottom edge: above") << single << QRectF(300, 500, 800, 540) << pad
                                                        << QPointF(300, 100);
    // Above would start at 300 - 400 = -100, so neither side fits and the window covers the
    // target's lower part, at 650.
    QTest::newRow("on the bottom edge, taller than the room above") << single << QRectF(200, 300, 800, 750) << pad
                                                                    << QPointF(200, 650);
    QTest::newRow("maximised: as low as it can be") << single << QRectF(0, 0, 1920, 1050) << pad << QPointF(0, 650);
    // Above the target would be 1200 - 400 = 800, which would end at 1200 and so is outside the
    // work area too; the lowest place inside is left.
    QTest::newRow("below the screen's edge") << single << QRectF(100, 1200, 500, 300) << pad << QPointF(100, 650);
    QTest::newRow("partly off the right edge") << single << QRectF(1700, 100, 500, 300) << pad << QPointF(1320, 400);
    QTest::newRow("partly off the left edge") << single << QRectF(-200, 100, 500, 300) << pad << QPointF(0, 400);
    QTest::newRow("off the right edge and low") << single << QRectF(1700, 700, 500, 300) << pad << QPointF(1320, 300);
    // Too wide to fit, the window keeps its left edge inside and runs over on the right.
    QTest::newRow("window wider than the work area") << single << QRectF(300, 100, 500, 300) << QSizeF(2000, 400)
                                                     << QPointF(0, 400);
    // Likewise the top edge wins when the height does not fit.
    QTest::newRow("window taller than the work area") << single << QRectF(300, 100, 500, 300) << QSizeF(600, 1200)
                                                      << QPointF(300, 0);
    // The work area runs from 30 to 1080, so the lowest top is 680 here and not 650.
    const std::vector<MonitorArea> topPanel{{QRectF(0, 0, 1920, 1080), QRectF(0, 30, 1920, 1050)}};
    QTest::newRow("panel at the top: not above it") << topPanel << QRectF(0, 30, 1000, 1000) << pad
                                                    << QPointF(0, 680);
    // 20.25 + 100.5 = 120.75: the position is not rounded to whole pixels.
    QTest::newRow("fractional pixels") << single << QRectF(10.5, 20.25, 300, 100.5) << pad << QPointF(10.5, 120.75);

    QTest::newRow("second monitor, room beneath") << sideBySide << QRectF(2000, 100, 500, 200) << pad
                                                  << QPointF(2000, 300);
    QTest::newRow("second monitor, off its right edge") << sideBySide << QRectF(2900, 100, 500, 200) << pad
                                                        << QPointF(2600, 300);
    // Beneath would end at 1100, past this monitor's 720; above it is 400 - 400 = 0, which just
    // fits.
    QTest::newRow("bottom of the shorter monitor: above") << sideBySide << QRectF(2000, 400, 500, 300) << pad
                                                          << QPointF(2000, 0);
    QTest::newRow("bottom of the shorter monitor, no room above") << sideBySide << QRectF(2000, 300, 500, 420) << pad
                                                                  << QPointF(2000, 320);
    // The target spans 1700 to 2100, 220 pixels of it on the first monitor and 180 on the second,
    // so the first one's right edge limits the window.
    QTest::newRow("on both, most on the first") << sideBySide << QRectF(1700, 100, 400, 300) << pad
                                                << QPointF(1320, 400);
    // Here 120 pixels are on the first and 280 on the second, so the window is pushed right to
    // 1920, where the second begins.
    QTest::newRow("on both, most on the second") << sideBySide << QRectF(1800, 50, 400, 200) << pad
                                                 << QPointF(1920, 250);
    QTest::newRow("off every monitor: the nearest") << sideBySide << QRectF(3500, 100, 300, 200) << pad
                                                    << QPointF(2600, 300);

    QTest::newRow("stacked, on the lower monitor") << stacked << QRectF(100, 1200, 500, 300) << pad
                                                   << QPointF(100, 1500);
    // The lower monitor would have room beneath, but the window stays on the target's own monitor
    // and goes above, at 700 - 400 = 300.
    QTest::newRow("stacked, at the bottom of the upper one: above") << stacked << QRectF(100, 700, 500, 380) << pad
                                                                   << QPointF(100, 300);

    // With nothing to keep inside of, neither coordinate is limited: 900 + 300 = 1200.
    QTest::newRow("no monitors known: exactly beneath") << std::vector<MonitorArea>() << QRectF(1700, 900, 500, 300)
                                                        << pad << QPointF(1700, 1200);
    // The window ends at 500 + 180 + 400 = 1080, which fits only if the full monitor height stands
    // in for the empty work area.
    const std::vector<MonitorArea> noWorkArea{{QRectF(0, 0, 1920, 1080), QRectF()}};
    QTest::newRow("work area not known: the monitor") << noWorkArea << QRectF(100, 500, 500, 180) << pad
                                                      << QPointF(100, 680);
}

void DockPlacementTest::placement()
{
    QFETCH(std::vector<MonitorArea>, monitors);
    QFETCH(QRectF, target);
    QFETCH(QSizeF, window);
    QFETCH(QPointF, expected);
    QCOMPARE(dockPosition(target, window, monitors), expected);
}

void DockPlacementTest::theLockFollowsTheTargetAndDocksBeneathAgain()
{
    constexpr WindowId own = 1234, chat = 5;
    // Declared before the lock that works on it, so that it outlives the lock.
    FakeDesktop desktop;
    TargetLock lock(desktop);
    desktop.monitors = single;
    desktop.addWindow(own, QStringLiteral("Inkvane"), QRectF(0, 0, 600, 400));
    desktop.addWindow(chat, QStringLiteral("与 甲 聊天中"), QRectF(100, 100, 500, 300));
    desktop.foreground = chat;
    lock.detect();
    QVERIFY(lock.isLocked());

    QVERIFY(lock.dock(own));
    desktop.windows[chat].rect = QRectF(100, 600, 500, 300);
    QVERIFY(lock.dock(own));
    desktop.windows[chat].rect = QRectF(1500, 0, 500, 1050);
    QVERIFY(lock.dock(own));
    desktop.windows[chat].rect = QRectF(100, 100, 500, 300);
    QVERIFY(lock.dock(own));
    // In turn: beneath; above, since 900 + 400 passes 1050; at the lowest and rightmost place,
    // since the third target fills the height; and beneath again. The fake keeps the own window's
    // `rect` at 600x400 throughout, so the size is the same each time.
    QCOMPARE(desktop.moves, QList<QPointF>({QPointF(100, 400), QPointF(100, 200), QPointF(1320, 650), QPointF(100, 400)}));
    QCOMPARE(desktop.movedWindows, QList<WindowId>({own, own, own, own}));
    // Covering part of the target, it was put above it, the target being in front.
    const QString above = QStringLiteral("stackAbove %1 %2").arg(own).arg(chat);
    // Of the four positions only the third overlaps the target, so exactly one call is expected.
    QCOMPARE(desktop.callsStartingWith(QStringLiteral("stackAbove")), QStringList{above});
    // Not while another window is in front, and never where it covers nothing.
    desktop.windows[chat].rect = QRectF(1500, 0, 500, 1050);
    // The list still holds the earlier call, so comparing it with the same single entry below
    // shows that neither of the next two docks added one.
    desktop.foreground = WindowId{77};
    QVERIFY(lock.dock(own));
    desktop.foreground = chat;
    desktop.windows[chat].rect = QRectF(100, 100, 500, 300);
    QVERIFY(lock.dock(own));
    QCOMPARE(desktop.callsStartingWith(QStringLiteral("stackAbove")), QStringList{above});

    // Without the own window's size, exactly beneath as before.
    desktop.removeWindow(own);
    // With the own window gone its `windowRect` is empty. The point is then 900 + 300 = 1200,
    // although that lies below the work area.
    desktop.windows[chat].rect = QRectF(100, 900, 500, 300);
    QCOMPARE(lock.dockPoint(own), std::optional(QPointF(100, 1200)));
}

QTEST_MAIN(DockPlacementTest)
#include "test_dock_placement.moc"
