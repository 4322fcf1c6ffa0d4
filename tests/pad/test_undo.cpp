// Undo and redo on the pad, against the pad after the same strokes drawn without the undone ones.
#include "PadFixture.h"

#include <QApplication>
#include <QLineEdit>

using namespace inkvane;
using inkvane::test::PadDriver;

namespace {

// A shown pad alone, focused, so that its keys reach it.
struct UndoPad {
    Pad pad;
    PadDriver driver{pad};

    explicit UndoPad(QSize drawing = QSize(300, 120))
    {
        pad.resize(drawing + QSize(2, 2));
        pad.show();
        (void)QTest::qWaitForWindowExposed(&pad);
        pad.activateWindow();
        (void)QTest::qWaitForWindowActive(&pad);
        pad.setFocus();
    }

    // Plays a script of steps separated by ";": the driver's own ("size 3",
    // "press L 10,10", "move 20,10", "release L 20,10") and these:
    //   stroke X,Y X,Y ...   a press at the first point, moves to the others, a release
    //   colour NAME, eraser, pen, clear, resize WxH
    //   undo (Ctrl+Z), redo (Ctrl+Shift+Z), redo-y (Ctrl+Y)
    void play(const QString &script)
    {
        for (const QString &step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList words = step.simplified().split(QLatin1Char(' '));
            const QString &verb = words[0];
            if (verb == QLatin1String("stroke")) {
                QString parts = QStringLiteral("press L ") + words[1];
                for (qsizetype i = 2; i < words.size(); ++i)
                    parts += QStringLiteral("; move ") + words[i];
                parts += QStringLiteral("; release L ") + words.last();
                driver.play(parts);
            } else if (verb == QLatin1String("colour")) {
                pad.setPenColour(QColor(words[1]));
            } else if (verb == QLatin1String("eraser") || verb == QLatin1String("pen")) {
                pad.setPenMode(verb == QLatin1String("pen"));
            } else if (verb == QLatin1String("clear")) {
                pad.clear();
            } else if (verb == QLatin1String("resize")) {
                const QStringList wh = words[1].split(QLatin1Char('x'));
                pad.resize(wh[0].toInt() + 2, wh[1].toInt() + 2);
                QApplication::processEvents();
            } else if (verb == QLatin1String("undo")) {
                QTest::keyClick(&pad, Qt::Key_Z, Qt::ControlModifier);
            } else if (verb == QLatin1String("redo")) {
                QTest::keyClick(&pad, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            } else if (verb == QLatin1String("redo-y")) {
                QTest::keyClick(&pad, Qt::Key_Y, Qt::ControlModifier);
            } else {
                driver.play(step);
            }
        }
    }
};

const QString A = QStringLiteral("stroke 10,10 60,40 120,15 ; ");
const QString B = QStringLiteral("stroke 30,60 90,20 150,90 200,30 ; ");
const QString C = QStringLiteral("stroke 5,100 280,100 ; ");
const QString D = QStringLiteral("stroke 250,10 ; "); // a dot

} // namespace

class UndoTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sequences_data();
    void sequences();
    void keysOnlyWithThePadFocused();
    void historyStaysWithinItsBudget();
};

void UndoTest::sequences_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected"); // the same pad drawn without the undone steps
    QTest::newRow("undo the last stroke") << A + B + "undo" << A;
    QTest::newRow("undo everything and more") << A + B + "undo; undo; undo" << QString();
    QTest::newRow("redo") << A + B + "undo; undo; redo" << A;
    QTest::newRow("redo with Ctrl+Y") << A + B + "undo; redo-y" << A + B;
    QTest::newRow("redo beyond the last") << A + B + "undo; redo; redo; redo-y" << A + B;
    QTest::newRow("a new stroke drops the redo") << A + B + "undo; " + C + "redo" << A + C;
    QTest::newRow("a dot is a stroke") << A + D + "undo" << A;
    QTest::newRow("undo a clear") << A + B + "clear; undo" << A + B;
    QTest::newRow("redo a clear") << A + B + "clear; undo; redo" << A + B + "clear";
    QTest::newRow("undo past a clear") << A + "clear; " + B + "undo; undo; undo" << QString();
    QTest::newRow("eraser strokes") << A + B + "eraser; " + C + D + "undo" << A + B + "eraser; " + C;
    QTest::newRow("undo the eraser, then pen again") << A + "eraser; " + B + "undo; pen; " + C
                                                      << A + "eraser; pen; " + C;
    QTest::newRow("sizes and colours") << "size 7; " + A + "colour red; size 2; " + B + "size 10; " + C + "undo; undo; redo"
                                       << "size 7; " + A + "colour red; size 2; " + B + "size 10;";
    QTest::newRow("a drag without a press, then a stroke")
        << "drag 40,40; drag 80,70; " + A + "undo" << QStringLiteral("drag 40,40; drag 80,70; ");
    QTest::newRow("the drag is a step of its own")
        << "drag 40,40; drag 80,70; " + A + "undo; undo" << QString();
    QTest::newRow("right button draws nothing, takes no step")
        << A + "press R 20,20; move 90,90; release R 90,90; undo" << QString();
    QTest::newRow("smaller, then larger again")
        << A + B + "resize 100x50; undo; resize 300x120" << A + "resize 100x50; resize 300x120";
    QTest::newRow("undo in the smaller pad, redo in the larger")
        << A + B + "resize 80x40; undo; undo; resize 320x130; redo; redo"
        << A + B + "resize 80x40; resize 320x130";
    QTest::newRow("strokes drawn larger, undone after shrinking")
        << "resize 320x130; " + C + "resize 100x50; " + A + "undo; undo; resize 320x130"
        << QStringLiteral("resize 320x130; resize 100x50; resize 320x130");
    QTest::newRow("undo with nothing drawn") << QStringLiteral("undo; redo") << QString();
    QTest::newRow("undo while the button is held: the rest is a stroke of its own")
        << A + "size 4; press L 10,60; move 60,90; undo; move 120,70; move 200,100; release L 200,100; undo; redo"
        << A + "size 4; stroke 60,90 120,70 200,100";
}

void UndoTest::sequences()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
    UndoPad played;
    played.play(script);
    UndoPad reference;
    reference.play(expected);
    QCOMPARE(played.pad.persistentImage(), reference.pad.persistentImage());
    // The drawing shown is the one kept.
    const QImage shown = played.pad.grab(played.pad.contentsRect()).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown, played.pad.persistentImage().convertToFormat(QImage::Format_RGB32));
}

void UndoTest::keysOnlyWithThePadFocused()
{
    QWidget window;
    auto *other = new QLineEdit(&window);
    auto *pad = new Pad(&window);
    pad->setGeometry(0, 30, 200, 100);
    window.resize(200, 130);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    PadDriver driver(*pad);
    driver.play("press L 10,10; move 100,50; release L 100,50");
    const QImage drawn = pad->persistentImage();
    other->setFocus();
    QTest::keyClick(other, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pad->persistentImage(), drawn);
    pad->setFocus();
    QTest::keyClick(pad, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(pad->persistentImage() != drawn);
}

void UndoTest::historyStaysWithinItsBudget()
{
    // Large strokes across the pad, each keeping some hundred kB of pixels (and holding
    // more than that in whole tiles while it is drawn). The first tells what one keeps at
    // this scale and size of window; the budget is then six times that.
    UndoPad big(QSize(900, 500));
    big.pad.setPenSize(10);
    QList<QImage> states{big.pad.persistentImage()};
    qsizetype budget = PadHistory::DefaultBudget;
    for (int n = 0; n < 20; ++n) {
        // Colours take turns, so that every stroke changes all of its pixels.
        big.pad.setPenColour(n % 2 ? Qt::red : Qt::black);
        big.play(QStringLiteral("stroke 0,%1 899,%2 0,499 899,0").arg(n * 20).arg(499 - n * 20));
        states << big.pad.persistentImage();
        if (n == 0) {
            budget = 6 * big.pad.undoBytes();
            big.pad.setUndoBudget(budget);
        }
        QVERIFY2(big.pad.undoBytes() <= budget, qPrintable(QString::number(big.pad.undoBytes())));
    }
    // The newest steps are kept and go back one by one; the oldest are gone.
    int undone = 0;
    while (big.pad.undo()) {
        ++undone;
        QCOMPARE(big.pad.persistentImage(), states[20 - undone]);
    }
    QVERIFY2(undone >= 2 && undone < 20, qPrintable(QString::number(undone)));
}

QTEST_MAIN(UndoTest)
#include "test_undo.moc"
