// Pointer events on the pad against the pixels they leave, and the pad's pointer images.
#include "PadFixture.h"
#include "pad/PadPoint.h"
#include "resources/Images.h"

#include <limits>


using namespace inkvane;
using inkvane::test::PadFixture;

namespace {

// Opaque black, compared exactly: a blended grey pixel at the edge of a stroke would not count as
// ink.
constexpr QRgb black = 0xff000000;

// Both ends are included, so row(10, 10, 20) gives 11 points; x1 above x2 gives an empty list.
QList<QPoint> row(int y, int x1, int x2)
{
    QList<QPoint> out;
    for (int x = x1; x <= x2; ++x)
        out << QPoint(x, y);
    return out;
}

// Like row(), with both ends included. Joining the two repeats the corner: row(10, 10, 20) +
// column(20, 10, 20) has 22 entries for 21 pixels, which is harmless in a list of points to check
// but matters when working out a count.
QList<QPoint> column(int x, int y1, int y2)
{
    QList<QPoint> out;
    for (int y = y1; y <= y2; ++y)
        out << QPoint(x, y);
    return out;
}

// The rows of a pointer image as text: '#' black, 'o' white, ' ' transparent.
QStringList picture(const QPixmap &pixmap)
{
    // One fixed format, so the comparisons below do not depend on how the pixmap stores its
    // pixels.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QStringList rows;
    for (int y = 0; y < image.height(); ++y) {
        QString line;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Alpha is tested first, so the colour bits of a fully transparent pixel do not
            // matter. Anything else, such as a half-transparent edge, becomes '?', which
            // fromTable() never produces, so it fails the comparison.
            line += qAlpha(p) == 0 ? QLatin1Char(' ') : p == 0xff000000 ? QLatin1Char('#')
                   : p == 0xffffffff                                   ? QLatin1Char('o')
                                                                       : QLatin1Char('?');
        }
        rows << line;
    }
    return rows;
}

// Expands a table of "row: black columns | white columns" into picture rows.
QStringList fromTable(const QList<std::tuple<int, QList<int>, QList<int>>> &table)
{
    // Starts as a fully transparent 32 by 32 grid; rows left out of the table stay blank. Row and
    // column numbers must lie in 0..31, since they index the strings directly.
    QStringList rows(32, QString(32, QLatin1Char(' ')));
    for (const auto &[y, blacks, whites] : table) {
        for (int x : blacks)
            rows[y][x] = QLatin1Char('#');
        // Whites are written after blacks, so a column listed in both would end up white.
        for (int x : whites)
            rows[y][x] = QLatin1Char('o');
    }
    return rows;
}

// Both ends are included: span(21, 24) is 21, 22, 23, 24.
QList<int> span(int a, int b)
{
    QList<int> out;
    for (int x = a; x <= b; ++x)
        out << x;
    return out;
}

} // namespace

// Most tests here play a script of pointer events on a fresh PadFixture and compare the pad's
// image with exact pixel positions. The data-driven ones get their rows from the _data slot of the
// same name, which Qt Test runs first. Coordinate rounding is checked directly on its function,
// the window test compares the screen with the kept image, and the last two tests compare pointer
// images as text.
class StrokesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void padCoordinatesRound_data();
    void padCoordinatesRound();
    void strokes_data();
    void strokes();
    void buttonsOtherThanLeftKeepTheStoredPoint();
    void widePensAreCentredAndJoined_data();
    void widePensAreCentredAndJoined();
    void drawingSurvivesShrinkAndRegrow();
    void windowShowsTheDrawing_data();
    void windowShowsTheDrawing();
    void pointerImagesFollowTheMode();
    void cursorsMatchTheirTables();
};

void StrokesTest::padCoordinatesRound_data()
{
    QTest::addColumn<double>("position");
    QTest::addColumn<int>("point");
    constexpr int lowest = std::numeric_limits<int>::min();
    constexpr int highest = std::numeric_limits<int>::max();
    QTest::newRow("whole") << 12.0 << 12;
    QTest::newRow("below a half") << 3.4 << 3;
    QTest::newRow("above a half") << 3.6 << 4;
    // Exact halves go to the even neighbour, so 0.5 and 2.5 go down while 1.5 goes up; adding 0.5
    // and truncating would give 1 and 3 for the first two.
    QTest::newRow("0.5 to even 0") << 0.5 << 0;
    QTest::newRow("1.5 to even 2") << 1.5 << 2;
    QTest::newRow("2.5 to even 2") << 2.5 << 2;
    QTest::newRow("-0.5 to even 0") << -0.5 << 0;
    QTest::newRow("-1.5 to even -2") << -1.5 << -2;
    QTest::newRow("-2.6") << -2.6 << -3;
    QTest::newRow("beyond 16 bits") << 70000.2 << 70000;
    // Still rounds down into range, unlike the next row, which has to be clamped. Converting an
    // out-of-range double to int is undefined in C++, so the limit must be applied before the
    // cast.
    QTest::newRow("int's top") << 2147483647.4 << highest;
    QTest::newRow("above int") << 3e9 << highest;
    QTest::newRow("int's bottom") << -2147483648.0 << lowest;
    QTest::newRow("below int") << -3e9 << lowest;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << highest;
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << lowest;
    // NaN compares false with everything, so range checks alone do not catch it; the expected
    // result is 0.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0;
}

void StrokesTest::padCoordinatesRound()
{
    QFETCH(double, position);
    QFETCH(int, point);
    QCOMPARE(roundPadCoordinate(position), point);
}

void StrokesTest::strokes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<QPoint>>("blacks");
    QTest::addColumn<QList<QPoint>>("whites");
    QTest::addColumn<int>("count");

    // The points in blacks and whites are samples, while count is the total of black pixels, so
    // ink anywhere outside the lists fails too.
    QTest::newRow("press and release leave one dot")
        << "press L 10,10; release L 10,10" << QList<QPoint>{{10, 10}} << QList<QPoint>{{11, 10}, {10, 11}} << 1;
    QTest::newRow("moves continue the stroke without gaps")
        << "press L 10,10; move 20,10; move 20,20; release L 20,20" << row(10, 10, 20) + column(20, 10, 20)
        << QList<QPoint>{{21, 10}, {9, 10}} << 21;
    QTest::newRow("right press draws nothing") << "press R 10,10; move 20,10; release R 20,10" << QList<QPoint>{}
                                               << QList<QPoint>{{10, 10}} << 0;
    QTest::newRow("middle press draws nothing") << "press M 10,10; move 20,10; release M 20,10"
                                                << QList<QPoint>{} << QList<QPoint>{{10, 10}} << 0;
    // The one black pixel comes from the left press; once the right button is down as well, moves
    // add nothing.
    QTest::newRow("left and right held draw nothing")
        << "press L 10,10; press R 10,10; move 30,10; move 30,30" << QList<QPoint>{{10, 10}}
        << QList<QPoint>{{30, 10}, {30, 30}, {20, 10}} << 1;
    // The move to 30,30 with both buttons held does not change the stored point. Drawing therefore
    // resumes from 10,10 and gives x 10 to 30 on row 10, 21 pixels, and not a line down from
    // 30,30.
    QTest::newRow("right released, the left draws on from the last point")
        << "press L 10,10; press R 10,10; move 30,30; release R 30,30; move 30,10" << row(10, 10, 30)
        << QList<QPoint>{{30, 30}} << 21;
    // The release point is not joined to the stroke: x 10 to 15 makes 6 pixels, and the jump to
    // 40,40 leaves none.
    QTest::newRow("release draws nothing")
        << "press L 10,10; move 15,10; release L 40,40" << row(10, 10, 15) << QList<QPoint>{{40, 40}, {16, 10}}
        << 6;
    // What a display server may deliver after a click into another window.
    QTest::newRow("a move in with the button held but no press draws nothing")
        << "drag 10,0" << QList<QPoint>{} << row(0, 0, 10) << 0;
    // The release ended the stroke, so the later drag must not connect to the old point 5,5.
    QTest::newRow("after a stroke, a move in without a press draws nothing")
        << "press L 5,5; release L 5,5; drag 5,9" << QList<QPoint>{{5, 5}} << column(5, 6, 9) << 1;
    QTest::newRow("a release without a press draws nothing")
        << "drag 20,20; release L 20,20; drag 30,20" << QList<QPoint>{} << QList<QPoint>{{20, 20}, {30, 20}} << 0;
    // The press replaces whatever point the drag passed, so no line runs from 30,30 to 10,10; only
    // x 10, 11 and 12 are inked.
    QTest::newRow("a press after a drag without one draws from the press")
        << "drag 30,30; press L 10,10; move 12,10; release L 12,10" << row(10, 10, 12)
        << QList<QPoint>{{30, 30}, {20, 20}} << 3;
    // The point outside must be kept as it is, not dropped. The way back from x -40 then covers x
    // 0 to 10, 11 pixels up to the pad's edge.
    QTest::newRow("a stroke dragged outside and back has no gap")
        << "press L 5,5; move -40,5; move 10,5; release L 10,5" << row(5, 0, 10) << QList<QPoint>{{11, 5}} << 11;
    // Traced: 10.5,10.5 becomes 10,10; 11.5,2.5 becomes 12,2; 3.4,3.6 becomes 3,4. The releases at
    // 0,0 add no ink, which leaves three dots.
    QTest::newRow("halves round to the even neighbour")
        << "press L 10.5,10.5; release L 0,0; press L 11.5,2.5; release L 0,0; press L 3.4,3.6; release L 0,0"
        << QList<QPoint>{{10, 10}, {12, 2}, {3, 4}} << QList<QPoint>{{11, 11}, {11, 3}} << 3;
}

void StrokesTest::strokes()
{
    QFETCH(QString, script);
    QFETCH(QList<QPoint>, blacks);
    QFETCH(QList<QPoint>, whites);
    QFETCH(int, count);
    PadFixture pad;
    pad.play(script);
    const QImage image = pad.image();
    for (const QPoint &p : blacks)
        QVERIFY2(image.pixel(p) == black, qPrintable(QStringLiteral("%1,%2 not black").arg(p.x()).arg(p.y())));
    for (const QPoint &p : whites)
        QVERIFY2(image.pixel(p) == 0xffffffff, qPrintable(QStringLiteral("%1,%2 not white").arg(p.x()).arg(p.y())));
    // Catches stray ink that neither list of points would notice.
    QCOMPARE(test::countPixels(image, black), count);
}

void StrokesTest::buttonsOtherThanLeftKeepTheStoredPoint()
{
    PadFixture pad;
    pad.play("press L 7,8; release L 7,8");
    pad.play("press R 30,30; move 40,40; release R 40,40");
    // The right button's press, move and release went to other points, yet the position is still
    // that of the left click.
    QCOMPARE(pad.pad.currentPosition(), QPoint(7, 8));
    QVERIFY(!pad.pad.isDrawing());
    // Releasing another button leaves the stroke flag alone.
    pad.play("press L 9,9; press R 9,9; release R 9,9");
    // Only the left button's release ends the stroke.
    QVERIFY(pad.pad.isDrawing());
    pad.play("release L 9,9");
    QVERIFY(!pad.pad.isDrawing());
}

void StrokesTest::widePensAreCentredAndJoined_data()
{
    QTest::addColumn<int>("size");
    // Odd and even sizes both matter, because an even pen has no middle pixel.
    for (int size : {1, 2, 3, 5, 9, 10})
        QTest::addRow("size %d", size) << size;
}

void StrokesTest::widePensAreCentredAndJoined()
{
    QFETCH(int, size);
    PadFixture pad;
    pad.play(QStringLiteral("size %1; press L 50,50; release L 50,50").arg(size));
    const QRect dot = test::boundsOf(pad.image(), black);
    QCOMPARE(dot.width(), size);
    QCOMPARE(dot.height(), size);
    QVERIFY(dot.contains(QPoint(50, 50)));
    // Centred: at most half a pixel off for even sizes.
    QVERIFY(qAbs((dot.left() + dot.right()) - 100) <= 1);
    // Size 3 covers 49 to 51, which sums to 100. Size 2 covers 49 to 50 or 50 to 51, summing to 99
    // or 101, so a difference of 1 is allowed.
    QVERIFY(qAbs((dot.top() + dot.bottom()) - 100) <= 1);

    // A bent stroke is solid along its path and round at the joint.
    PadFixture bent;
    bent.play(QStringLiteral("size %1; press L 20,20; move 60,20; move 60,60; release L 60,60").arg(size));
    const QImage image = bent.image();
    // Checking each pixel of the centre line finds gaps between the segments, the corner at 60,20
    // included.
    for (const QPoint &p : row(20, 20, 60) + column(60, 20, 60))
        QCOMPARE(image.pixel(p), black);
    const QRect bounds = test::boundsOf(image, black);
    // The path spans 41 columns and half the pen sticks out at both ends, giving 41 + size - 1 =
    // 40 + size; one more pixel is tolerated.
    QVERIFY(bounds.width() <= 40 + size + 1);
    // The size list changes only what is drawn next.
    bent.play("size 1; press L 100,80; move 110,80; release L 110,80");
    // At size 1 the new line adds exactly x 100 to 110 on row 80, a rectangle 11 wide and 1 high,
    // whatever size the first stroke had.
    QCOMPARE(test::boundsOf(bent.image(), black).united(bounds), bounds.united(QRect(100, 80, 11, 1)));
}

void StrokesTest::drawingSurvivesShrinkAndRegrow()
{
    PadFixture pad;
    // This stroke lies beyond the width of 200 used below, so the shrink cuts it off completely.
    pad.play("press L 400,80; move 420,90; release L 420,90");
    // A widget's minimum size limits resize(), so it is lowered first.
    pad.pad.setMinimumSize(1, 1);
    pad.pad.resize(200, 33);
    // The image follows the resize event, which may arrive later, hence the wait. Going on too
    // early would test the old image.
    QTRY_COMPARE(pad.pad.persistentImage().size(), pad.pad.contentsRect().size());
    QVERIFY(pad.image().width() < 400);
    pad.pad.resize(475, 103);
    QTRY_COMPARE(pad.pad.persistentImage().size(), pad.pad.contentsRect().size());
    // The ink was outside the smaller image, so it can only be back if the pad kept what the
    // shrink cut off.
    QCOMPARE(pad.image().pixel(400, 80), black);
    QCOMPARE(pad.image().pixel(420, 90), black);
}

void StrokesTest::windowShowsTheDrawing_data()
{
    QTest::addColumn<QString>("script");
    // Every direction from one point, shallow and steep, and back over itself.
    QString star = QStringLiteral("press L 200,50");
    // Each spoke is drawn out from 200,50 and back again. The targets include shallow slopes such
    // as 30,10, steep ones such as 10,30, and both axes, each of which may step through pixels
    // differently.
    for (const QPoint &to : {QPoint(230, 50), QPoint(230, 60), QPoint(230, 80), QPoint(210, 80), QPoint(200, 80),
                             QPoint(190, 80), QPoint(170, 70), QPoint(170, 50), QPoint(170, 40), QPoint(190, 20),
                             QPoint(200, 20), QPoint(215, 20), QPoint(230, 30), QPoint(231, 30)})
        star += QStringLiteral("; move %1,%2; move 200,50").arg(to.x()).arg(to.y());
    // The release is added here and not in star, so the 3 px row at the end is compared while the
    // button is still down.
    QTest::newRow("1 px, every direction") << star + QStringLiteral("; release L 200,50");
    // The repeated move to 11,12 is a segment of zero length.
    QTest::newRow("1 px, steps of one pixel")
        << "press L 10,10; move 11,10; move 12,11; move 12,12; move 11,12; move 11,12; move 10,11; release L 10,11";
    QTest::newRow("1 px, moved in without a press, then pressed")
        << QStringLiteral("drag 30,0; drag 30,20; press L 30,20; move 40,30; release L 40,30");
    // Leaves through the left edge and later through the top, so the repainted areas have to be
    // clipped to the pad. The stroke is not released.
    QTest::newRow("1 px, outside and back") << "press L 5,5; move -20,5; move 10,5; move 10,-20; move 12,8";
    // The way back from 140 to 100 erases what the same stroke has just drawn, so the window has
    // to repaint pixels turning white as well.
    QTest::newRow("the eraser takes over within a stroke")
        << "press L 100,50; move 140,50; eraser; move 100,50; pen; move 140,60; release L 140,60";
    // The undo comes while the second stroke is still held, and the next move goes on drawing
    // after it.
    QTest::newRow("undo within a stroke") << "press L 100,50; move 140,50; release L 140,50; press L 100,60; "
                                             "move 140,50; undo; move 150,40; release L 150,40";
    QTest::newRow("3 px, every direction") << QStringLiteral("size 3; ") + star;
}

void StrokesTest::windowShowsTheDrawing()
{
    QFETCH(QString, script);
    PadFixture pad;
    pad.play(script);
    // What the window shows inside the border, once the pad has painted.
    const auto shown = [&pad] {
        // The kept image covers only the area inside the border, so the grab is limited to the
        // same rectangle.
        const QRect contents = pad.pad.contentsRect();
        // Reads what is on the screen. QWidget::grab() would render the pad anew and so hide an
        // update that painted too small an area.
        return pad.pad.screen()
            ->grabWindow(pad.pad.winId(), contents.x(), contents.y(), contents.width(), contents.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // Both sides use the same format, since QImage's comparison should judge the pixels and not
    // how they are stored.
    const QImage drawing = pad.image().convertToFormat(QImage::Format_RGB32);
    // Painting happens in the event loop, so the grab is repeated until it matches or two seconds
    // pass.
    QTRY_COMPARE_WITH_TIMEOUT(shown(), drawing, 2000);
}

void StrokesTest::pointerImagesFollowTheMode()
{
    PadFixture pad;
    const QStringList pen = picture(penCursorImage());
    const QStringList eraser = picture(eraserCursorImage());
    // If both images were equal, the comparisons below could not tell the modes apart.
    QVERIFY(pen != eraser);
    pad.move({10, 10});
    // 16,16 is the middle of the 32 by 32 image.
    QCOMPARE(pad.pad.cursor().hotSpot(), QPoint(16, 16));
    QCOMPARE(picture(pad.pad.cursor().pixmap()), pen);
    // A mode switch shows from the next move over the pad on.
    pad.pad.setPenMode(false);
    QCOMPARE(picture(pad.pad.cursor().pixmap()), pen);
    // The pad picks its pointer while handling a move, so this step is what brings up the eraser.
    pad.move({11, 10});
    QCOMPARE(picture(pad.pad.cursor().pixmap()), eraser);
    QCOMPARE(pad.pad.cursor().hotSpot(), QPoint(16, 16));
    pad.pad.setPenMode(true);
    pad.move({12, 10});
    QCOMPARE(picture(pad.pad.cursor().pixmap()), pen);
}

void StrokesTest::cursorsMatchTheirTables()
{
    // Each entry is a row, its black columns and its white columns. Row 6, for example, has black
    // at 20, 21 and 24 with white at 22 and 23 between them; the rest of the row is transparent.
    const QStringList pen = fromTable({
        {3, span(21, 24), {}},
        {4, {21, 25}, span(22, 24)},
        {5, {20, 25}, span(21, 24)},
        {6, {20, 21, 24}, {22, 23}},
        {7, {19, 22, 23, 24}, {20, 21}},
        {8, {19, 23}, span(20, 22)},
        {9, {18, 23}, span(19, 22)},
        {10, {18, 22}, span(19, 21)},
        {11, {17, 22}, span(18, 21)},
        {12, {17, 21}, span(18, 20)},
        {13, {17, 18, 21}, {19, 20}},
        {14, span(17, 20), {}},
        {15, span(17, 19), {}},
        {16, {17, 18}, {}},
    });
    // Some whites are split by an inner black edge: in row 7 they are 19 to 24 and 26, with black
    // at 25 between them.
    const QStringList eraser = fromTable({
        {5, span(20, 27), {}},
        {6, {19, 26, 27}, span(20, 25)},
        {7, {18, 25, 27}, span(19, 24) + QList<int>{26}},
        {8, {17, 24, 27}, span(18, 23) + QList<int>{25, 26}},
        {9, {16, 23, 26}, span(17, 22) + QList<int>{24, 25}},
        {10, {15, 22, 25}, span(16, 21) + QList<int>{23, 24}},
        {11, {14, 21, 24}, span(15, 20) + QList<int>{22, 23}},
        {12, span(13, 20) + QList<int>{23}, {21, 22}},
        {13, {13, 20, 22}, span(14, 19) + QList<int>{21}},
        {14, {13, 20, 21}, span(14, 19)},
        {15, span(13, 20), {}},
    });
    // All 32 rows are compared, so a different image size or a stray pixel outside the listed rows
    // fails too.
    QCOMPARE(picture(penCursorImage()), pen);
    QCOMPARE(picture(eraserCursorImage()), eraser);
}

QTEST_MAIN(StrokesTest)
#include "test_strokes.moc"
