// What the pad's undo history holds for many strokes on a small and a 4K pad, and what the release that ends a large stroke costs.
#include "OffscreenPad.h"
#include "app/Form1.h"
#include "pad/Pad.h"
#include "platform/NullDesktop.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace inkvane;

namespace {

NullDesktop *desktop = nullptr;

// The main window sized so that its pad's drawing area is width × height; null when it is not.
std::unique_ptr<Form1> formWithPad(int width, int height)
{
    auto form = bench::formWithPad(*desktop, width, height);
    if (form && form->pad().contentsRect().size() != QSize(width, height))
        return nullptr;
    return form;
}

// The same counters in every row, as the CSV table wants.
void count(benchmark::State &state, const Pad &pad, int strokes)
{
    state.counters["history_bytes"] = double(pad.undoBytes());
    state.counters["bytes_per_stroke"] = double(pad.undoBytes()) / strokes;
    state.counters["pad_image_bytes"] = double(pad.persistentImage().sizeInBytes());
}

// What the undo history holds after 100 strokes, each a press, 25 moves of 8 px
// to the right (200 px) going up and down by 8 px, and a release, spread over
// the part of the pad that the small pad has. Args: pad width, pad height, pen size.
void UndoHistoryMemory(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    auto form = formWithPad(width, height);
    if (!form) {
        state.SkipWithError("the pad did not get the wanted size");
        return;
    }
    Pad &pad = form->pad();
    pad.setPenSize(int(state.range(2)));
    for (auto _ : state) {
        pad.setBackgroundPicture(QImage()); // starts the history afresh
        for (int n = 0; n < 100; ++n) {
            const QPointF start(10 + (n * 37) % 250, 10 + (n * 13) % 70);
            pad.press(Qt::LeftButton, start);
            for (int i = 1; i <= 25; ++i)
                pad.moveTo(Qt::LeftButton, start + QPointF(i * 8, (i & 1) * 8));
            pad.release(Qt::LeftButton);
        }
    }
    count(state, pad, 100);
    state.SetLabel(QStringLiteral("%1x%2 pen %3").arg(width).arg(height).arg(state.range(2)).toStdString());
}

// The release that ends a stroke across the whole pad, corner to corner: the
// history then keeps the stroke's rectangle, as large as the pad. Args: pad width, pad height.
void ReleaseOfAStrokeAcrossThePad(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    auto form = formWithPad(width, height);
    if (!form) {
        state.SkipWithError("the pad did not get the wanted size");
        return;
    }
    Pad &pad = form->pad();
    for (auto _ : state) {
        state.PauseTiming();
        pad.setBackgroundPicture(QImage());
        pad.press(Qt::LeftButton, QPointF(0, 0));
        const int steps = std::max(width, height) / 8;
        for (int i = 1; i <= steps; ++i)
            pad.moveTo(Qt::LeftButton, QPointF(double(width - 1) * i / steps, double(height - 1) * i / steps));
        state.ResumeTiming();
        pad.release(Qt::LeftButton);
    }
    count(state, pad, 1);
    state.SetLabel(QStringLiteral("%1x%2").arg(width).arg(height).toStdString());
}

BENCHMARK(ReleaseOfAStrokeAcrossThePad)
    ->ArgNames({"w", "h"})
    ->Args({473, 103})
    ->Args({3840, 2133})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(UndoHistoryMemory)
    ->ArgNames({"w", "h", "pen"})
    ->Args({473, 103, 1})
    ->Args({473, 103, 10})
    ->Args({3840, 2133, 1})
    ->Args({3840, 2133, 10})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runOffscreen(argc, argv, &desktop);
}
