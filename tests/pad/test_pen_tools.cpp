// The pen tools: size, colour dialog, the pen/eraser switch and Clear.
#include "PadFixture.h"

#include <QComboBox>
#include <QPushButton>

using namespace inkvane;
using inkvane::test::control;
using inkvane::test::FormFixture;

namespace {
// Opaque 0xAARRGGBB values, the form QImage::pixel() and QColor::rgb() return, so the checks below
// can compare exactly.
constexpr QRgb black = 0xff000000;
constexpr QRgb white = 0xffffffff;
constexpr QRgb red = 0xffff0000;
} // namespace

// Each test builds its own FormFixture, clicks the form's real buttons by object name, draws with
// scripted pointer events and then reads back both the pad's state and its pixels. Qt Test runs
// the _data slot first and calls the matching test once per row, so no tool setting carries over
// between rows.
class PenToolsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void colourSwitchAndCancel_data();
    void colourSwitchAndCancel();
    void eraserPaintsWhiteAtTheSameSize();
    void clearWipesEverythingAndKeepsTheTools();
};

void PenToolsTest::colourSwitchAndCancel_data()
{
    // Steps: "red" picks red in the dialog, "cancel" cancels it, "switch" clicks the switch.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<QString>("caption");
    // The caption names the mode a click would lead to: 橡皮 (eraser) while the pen is active, 画笔
    // (brush) while the eraser is.
    QTest::newRow("red") << QStringList{"red"} << red << "橡皮";
    QTest::newRow("cancel keeps black") << QStringList{"cancel"} << black << "橡皮";
    QTest::newRow("red, cancel keeps red") << QStringList{"red", "cancel"} << red << "橡皮";
    QTest::newRow("eraser is white") << QStringList{"switch"} << white << "画笔";
    // Returning to the pen resets the colour to black; the red picked before the eraser is not
    // restored.
    QTest::newRow("red, eraser, pen gives black") << QStringList{"red", "switch", "switch"} << black << "橡皮";
    QTest::newRow("cancel in eraser mode keeps white") << QStringList{"switch", "cancel"} << white << "画笔";
    // A colour picked in eraser mode replaces the white but does not leave the mode, so the
    // caption stays.
    QTest::newRow("a colour in eraser mode") << QStringList{"switch", "red"} << red << "画笔";
    QTest::newRow("then the pen is black again") << QStringList{"switch", "red", "switch"} << black << "橡皮";
}

void PenToolsTest::colourSwitchAndCancel()
{
    QFETCH(QStringList, steps);
    QFETCH(QRgb, colour);
    QFETCH(QString, caption);
    FormFixture pad;
    int dialogs = 0;
    for (const QString &step : steps) {
        if (step == QLatin1String("switch")) {
            control<QPushButton>(pad.form, "btnEreaser")->click();
            continue;
        }
        // The answer has to be in place before the click, because the dialog is over by the time
        // click() returns. An empty optional stands for Cancel.
        pad.desktop.colourChoice = step == QLatin1String("red") ? std::optional<QColor>(QColor(Qt::red))
                                                                : std::nullopt;
        control<QPushButton>(pad.form, "btnColor")->click();
        // A cancelled dialog counts as well, so this catches a click that opens none or more than
        // one.
        QCOMPARE(pad.desktop.colourDialogs, ++dialogs);
    }
    QCOMPARE(pad.form.pad().penColour().rgb(), colour);
    QCOMPARE(control<QPushButton>(pad.form, "btnEreaser")->text(), caption);
    // Pixel 45,30 lies halfway along this stroke, so it shows the colour actually drawn and not
    // just the one stored.
    pad.play("size 3; press L 30,30; move 60,30; release L 60,30");
    QCOMPARE(pad.image().pixel(45, 30), colour == white ? white : colour);
    QCOMPARE(pad.form.pad().penSize(), 3);
}

void PenToolsTest::eraserPaintsWhiteAtTheSameSize()
{
    FormFixture pad;
    pad.play("size 5; press L 20,20; move 120,20; release L 120,20");
    const int inked = test::countPixels(pad.image(), black);
    // A line from x 20 to 120 at width 5 covers about 101 * 5 = 505 pixels; 400 leaves room for
    // the shape of the ends.
    QVERIFY(inked > 400);
    control<QPushButton>(pad.form, "btnEreaser")->click();
    QVERIFY(!pad.form.pad().isPenMode());
    pad.play("press L 60,20; move 80,20; release L 80,20");
    const QImage image = pad.image();
    QCOMPARE(image.pixel(70, 20), white);
    // Row 22 is the outer edge of a 5 pixel band centred on row 20. The check at x 40 shows that
    // the same row was inked where the eraser did not pass.
    QCOMPARE(image.pixel(70, 22), white);
    QCOMPARE(image.pixel(40, 22), black);
    // The erased band is as wide as the pen.
    QCOMPARE(test::boundsOf(image.copy(65, 0, 10, 60), black), QRect());
    QVERIFY(test::countPixels(image, black) < inked);
}

void PenToolsTest::clearWipesEverythingAndKeepsTheTools()
{
    FormFixture pad;
    pad.desktop.addWindow(9, QStringLiteral("与 好友 聊天中"));
    pad.desktop.foreground = WindowId{9};
    // Calling the tick directly avoids waiting for the timer. Window 9 must be in front by then
    // for the lock to take it.
    pad.form.Timer1_Timer();
    QVERIFY(pad.form.lock().isLocked());
    pad.play("size 4; press L 10,10; move 50,40; release L 50,40");
    // What a send put into the background picture goes as well.
    pad.form.pad().setBackgroundPicture(pad.form.pad().persistentImage());
    pad.play("press L 70,10; move 90,40; release L 90,40");
    // Eraser mode and size 4 are both set before Clear, so a Clear that reset the tools would fail
    // below.
    control<QPushButton>(pad.form, "btnEreaser")->click();
    control<QPushButton>(pad.form, "cmdClear")->click();
    // The count must equal the whole area, so one leftover pixel fails.
    QCOMPARE(test::countPixels(pad.image(), white), pad.image().width() * pad.image().height());
    QVERIFY(pad.form.pad().backgroundPicture().isNull());
    QVERIFY(!pad.form.pad().isPenMode());
    QCOMPARE(pad.form.pad().penSize(), 4);
    QCOMPARE(pad.form.pad().penColour(), QColor(Qt::white));
    QVERIFY(pad.form.lock().isLocked());
    QCOMPARE(pad.form.lock().window(), WindowId{9});
    // Clear on an untouched pad leaves it white.
    FormFixture untouched;
    control<QPushButton>(untouched.form, "cmdClear")->click();
    QCOMPARE(test::countPixels(untouched.image(), white), untouched.image().width() * untouched.image().height());
}

// The moc output is included after this because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(PenToolsTest)
#include "test_pen_tools.moc"
