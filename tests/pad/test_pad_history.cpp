// The undo history against images drawn with and without the steps it takes back.
#include "pad/PadHistory.h"

#include <QPainter>
#include <QtTest>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define INKVANE_HEAP_IN_USE() qsizetype(__sanitizer_get_current_allocated_bytes())
#elif defined(__GLIBC__)
#include <malloc.h>
#define INKVANE_HEAP_IN_USE() qsizetype(mallinfo2().uordblks + mallinfo2().hblkhd)
#endif

#include <memory>

using namespace inkvane;

namespace {

constexpr QRgb white = 0xffffffff;

QImage blank(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(white);
    return image;
}

// A stroke as the pad draws it: the history hears of each segment's area before it is painted.
struct Stroke {
    QList<QPoint> points;
    QColor colour = Qt::black;
    int width = 3;
};

void drawStroke(QImage &image, PadHistory *history, const Stroke &stroke)
{
    QPoint from = stroke.points.first();
    for (const QPoint &to : stroke.points) {
        const int w = stroke.width;
        const QRect area = QRect(from, to).normalized().adjusted(-w, -w, w, w);
        if (history)
            history->beforeChange(image, area);
        QPainter painter(&image);
        painter.setPen(QPen(stroke.colour, w, Qt::SolidLine, Qt::RoundCap));
        if (from == to)
            painter.drawPoint(to);
        else
            painter.drawLine(from, to);
        from = to;
    }
    if (history)
        history->endStep(image);
}

void clearImage(QImage &image, PadHistory *history)
{
    if (history)
        history->beforeChange(image, image.rect());
    image.fill(white);
    if (history)
        history->endStep(image);
}

// A zigzag of the given length from a start point, so strokes cross each other.
Stroke zigzag(QPoint start, int length, QColor colour = Qt::black, int width = 3)
{
    Stroke s{{start}, colour, width};
    for (int i = 1; i * 10 <= length; ++i)
        s.points << start + QPoint(i * 10, (i % 2) * 12);
    return s;
}

const QList<Stroke> &strokes()
{
    static const QList<Stroke> all{
        zigzag({5, 5}, 120),
        zigzag({20, 10}, 90, Qt::red, 7),
        zigzag({0, 30}, 200, Qt::white, 10), // an eraser stroke across both
        Stroke{{{60, 20}}, Qt::blue, 9},     // a dot
        zigzag({100, 0}, 60, Qt::black, 1),
        Stroke{{{150, 70}, {150, 70}}, Qt::white, 4}, // white on white: changes nothing
    };
    return all;
}

} // namespace

class PadHistoryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sequencesEqualTheDrawingWithoutTheUndoneSteps_data();
    void sequencesEqualTheDrawingWithoutTheUndoneSteps();
    void memoryFollowsTheStrokesNotTheImage();
    void budgetDropsTheOldestSteps();
    void bytesAreWhatTheHeapHolds_data();
    void bytesAreWhatTheHeapHolds();
    void stepSpanningAGrownImage();
    void whitenedAreaStaysWhiteInEveryState();
};

void PadHistoryTest::sequencesEqualTheDrawingWithoutTheUndoneSteps_data()
{
    // Digits draw that stroke of strokes(), "c" clears, "u" undoes, "r" redoes.
    // The expected drawing replays the steps that remain, without any history.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    QTest::newRow("undo the last stroke") << "012u" << "01";
    QTest::newRow("undo all and more") << "01uuu" << "";
    QTest::newRow("undo then redo") << "012uur" << "01";
    QTest::newRow("redo all and more") << "012uuurrrr" << "012";
    QTest::newRow("new stroke drops the redo") << "012uu3r" << "03";
    QTest::newRow("undo a clear") << "01cu" << "01";
    QTest::newRow("undo the stroke after a clear, then the clear") << "01c2uu" << "01";
    QTest::newRow("redo a clear") << "01cur" << "01c";
    QTest::newRow("clear of a blank image") << "cu" << "";
    QTest::newRow("a stroke that changes nothing counts") << "05u" << "0";
    QTest::newRow("eraser, dot and thin pen") << "01234uu" << "012";
    QTest::newRow("undo the eraser") << "012u" << "01";
    QTest::newRow("deep redo after clear") << "0c1c2uuuu" << "0";
    QTest::newRow("everything back") << "0c1c2uuuuurrrrr" << "0c1c2";
}

void PadHistoryTest::sequencesEqualTheDrawingWithoutTheUndoneSteps()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
    PadHistory history;
    QImage image = blank({240, 80});
    for (const QChar op : script) {
        if (op == QLatin1Char('u'))
            history.undo(image);
        else if (op == QLatin1Char('r'))
            history.redo(image);
        else if (op == QLatin1Char('c'))
            clearImage(image, &history);
        else
            drawStroke(image, &history, strokes()[op.digitValue()]);
    }
    QImage reference = blank(image.size());
    for (const QChar op : expected) {
        if (op == QLatin1Char('c'))
            clearImage(reference, nullptr);
        else
            drawStroke(reference, nullptr, strokes()[op.digitValue()]);
    }
    QCOMPARE(image, reference);
}

void PadHistoryTest::memoryFollowsTheStrokesNotTheImage()
{
    // The same strokes on a small and a 4K image hold the same bytes, a small
    // part of one copy of either.
    qsizetype held[2] = {};
    const QSize sizes[2] = {{473, 103}, {3840, 2133}};
    for (int i = 0; i < 2; ++i) {
        PadHistory history;
        QImage image = blank(sizes[i]);
        for (int n = 0; n < 20; ++n)
            drawStroke(image, &history, zigzag({10 + n * 3, 10 + n % 5}, 200));
        QCOMPARE(history.undoCount(), 20);
        held[i] = history.bytes();
    }
    QCOMPARE(held[0], held[1]);
    QVERIFY2(held[0] < 20 * 220 * 40 * 4, qPrintable(QString::number(held[0])));

    // A thin stroke corner to corner keeps about its own pixels, far less than its rectangle.
    PadHistory history;
    QImage image = blank(sizes[1]);
    drawStroke(image, &history, Stroke{{{0, 0}, {3839, 2132}}, Qt::black, 2});
    QVERIFY2(history.bytes() < image.sizeInBytes() / 50, qPrintable(QString::number(history.bytes())));
    QVERIFY(history.undo(image));
    QCOMPARE(image, blank(sizes[1]));
}

void PadHistoryTest::budgetDropsTheOldestSteps()
{
    // Each diagonal stroke across the image keeps some tens of kB.
    const qsizetype budget = 256 << 10;
    PadHistory history(budget);
    QImage image = blank({600, 500});
    QList<QImage> states{image};
    for (int n = 0; n < 12; ++n) {
        drawStroke(image, &history, Stroke{{{0, n * 3}, {599, 499 - n * 3}}, n % 2 ? Qt::red : Qt::black, 2});
        states << image;
        QVERIFY2(history.bytes() <= budget, qPrintable(QString::number(history.bytes())));
    }
    const int kept = history.undoCount();
    QVERIFY(kept > 0 && kept < 12);
    // Undo goes back as far as the kept steps reach, step by step, and no further.
    for (int n = 1; n <= kept; ++n) {
        QVERIFY(history.undo(image));
        QCOMPARE(image, states[12 - n]);
    }
    QVERIFY(!history.undo(image));
    QCOMPARE(image, states[12 - kept]);

    // The bound holds while a stroke is drawn too: its saved tiles push out the oldest steps.
    PadHistory dots(budget);
    QImage dotted = blank({600, 500});
    for (int n = 0; n < 600; ++n)
        drawStroke(dotted, &dots, Stroke{{{n * 37 % 600, n * 53 % 500}}, n % 2 ? Qt::red : Qt::black, 9});
    const int before = dots.undoCount();
    for (int x = 0; x < 320; x += 10) {
        dots.beforeChange(dotted, QRect(x, 0, 10, 100));
        QVERIFY2(dots.bytes() <= budget, qPrintable(QStringLiteral("%1 at x = %2").arg(dots.bytes()).arg(x)));
    }
    QVERIFY2(dots.undoCount() < before, qPrintable(QStringLiteral("%1 of %2").arg(dots.undoCount()).arg(before)));

    // A single step larger than the whole budget is not kept at all.
    PadHistory tiny(1000);
    QImage other = blank({200, 200});
    drawStroke(other, &tiny, Stroke{{{0, 0}, {199, 199}}});
    QCOMPARE(tiny.undoCount(), 0);
    QVERIFY(tiny.bytes() <= 1000);
}

void PadHistoryTest::bytesAreWhatTheHeapHolds_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<int>("length");
    QTest::newRow("thin short strokes") << QSize(800, 600) << 1 << 40;
    QTest::newRow("wide strokes") << QSize(800, 600) << 10 << 200;
    QTest::newRow("strokes across a 4K image") << QSize(3840, 2133) << 10 << 3000;
}

// What the history says it holds is what the allocator has handed out for it:
// never less (the bound would be passed), and not far more.
void PadHistoryTest::bytesAreWhatTheHeapHolds()
{
#ifndef INKVANE_HEAP_IN_USE
    QSKIP("the heap in use is read from glibc's allocator or the address sanitizer's");
#else
    QFETCH(QSize, size);
    QFETCH(int, penWidth);
    QFETCH(int, length);
    QImage image = blank(size);
    QList<Stroke> strokes;
    for (int n = 0; n < 60; ++n)
        strokes << zigzag({(n * 97) % (size.width() - 50), (n * 61) % (size.height() - 50)}, length, Qt::black, penWidth);
    const auto inUse = [] { return INKVANE_HEAP_IN_USE(); };
    auto history = std::make_unique<PadHistory>(qsizetype(1) << 40);
    const qsizetype before = inUse();
    for (const Stroke &stroke : strokes)
        drawStroke(image, history.get(), stroke);
    const qsizetype held = inUse() - before;
    const qsizetype counted = history->bytes();
    qInfo("counted %lld bytes, the heap holds %lld more", qint64(counted), qint64(held));
    QVERIFY2(counted >= held, qPrintable(QStringLiteral("%1 < %2").arg(counted).arg(held)));
#ifndef __SANITIZE_ADDRESS__
    // The sanitizer counts the bytes asked for, without its allocator's own.
    QVERIFY2(counted <= held + held / 2, qPrintable(QStringLiteral("%1 > %2 * 1.5").arg(counted).arg(held)));
#endif
#endif
}

void PadHistoryTest::stepSpanningAGrownImage()
{
    // The pad's image grows when the window does, even in the middle of a
    // stroke; the step still takes back exactly what it drew.
    PadHistory history;
    QImage image = blank({50, 40});
    drawStroke(image, &history, zigzag({0, 0}, 40));
    const QImage small = image;
    history.beforeChange(image, QRect(30, 20, 20, 20));
    QPainter(&image).fillRect(QRect(30, 20, 20, 20), Qt::green);
    QImage grown = blank({100, 80});
    QPainter(&grown).drawImage(0, 0, image);
    image = grown;
    history.beforeChange(image, QRect(20, 10, 60, 60));
    QPainter(&image).fillRect(QRect(20, 10, 60, 60), Qt::blue);
    history.endStep(image);

    QVERIFY(history.undo(image));
    QImage expected = blank({100, 80});
    QPainter(&expected).drawImage(0, 0, small);
    QCOMPARE(image, expected);
}

void PadHistoryTest::whitenedAreaStaysWhiteInEveryState()
{
    // Whatever lies in the whitened area is gone from the states undo and redo
    // lead to, as it is gone from the image.
    PadHistory history;
    QImage image = blank({120, 60});
    drawStroke(image, &history, zigzag({0, 5}, 110));
    drawStroke(image, &history, zigzag({0, 30}, 110, Qt::red));
    history.undo(image);
    const QRect hidden(60, 0, 60, 60);
    QPainter(&image).fillRect(hidden, Qt::white);
    history.whiten(hidden);

    const auto whiteIn = [&](const QImage &im) {
        return im.copy(hidden) == blank(hidden.size());
    };
    history.redo(image);
    QVERIFY(whiteIn(image));
    history.undo(image);
    history.undo(image);
    QCOMPARE(image, blank(image.size()));
    history.redo(image);
    QVERIFY(whiteIn(image));
    QVERIFY(image != blank(image.size()));
}

QTEST_MAIN(PadHistoryTest)
#include "test_pad_history.moc"
