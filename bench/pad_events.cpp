// The whole cost of one pointer move on the pad: the segment drawn into the image and the repaint of what it touched.
#include "OffscreenPad.h"
#include "PaintCounter.h"
#include "app/Form1.h"
#include "pad/Pad.h"
#include "platform/NullDesktop.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace inkvane;

namespace {

NullDesktop *desktop = nullptr;

void sendMove(QWidget *pad, QPointF at)
{
    QMouseEvent move(QEvent::MouseMove, at, pad->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pad, &move);
}

// Args: pad width, pad height, pen size. With the undo history on, as the program runs.
void PointerMove(benchmark::State &state, bool history)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    auto form = bench::formWithPad(*desktop, width, height);
    if (!form) {
        state.SkipWithError("the main window was not exposed");
        return;
    }
    const QSize drawing = form->pad().contentsRect().size();
    if (drawing != QSize(width, height)) {
        state.SkipWithError("the pad did not get the wanted size");
        return;
    }
    form->findChild<QComboBox *>(QStringLiteral("cboPenSize"))->setCurrentIndex(int(state.range(2)) - 1);
    if (!history)
        form->pad().setUndoBudget(0);
    form->pic1_MouseDown(Qt::LeftButton, QPointF(40, 40));
    QApplication::processEvents();

    PaintCounter counter;
    qApp->installEventFilter(&counter);
    // A zig-zag of 8-px segments in the middle of the pad, inside the border.
    const QPointF origin(form->pad().contentsRect().topLeft() + QPoint(width / 2 - 40, height / 2 - 20));
    int step = 0;
    for (auto _ : state) {
        const QPointF at = origin + QPointF((step % 10) * 8, (step & 1) * 8);
        ++step;
        sendMove(&form->pad(), at);
        // The posted update request: the backing store repaints only the dirty rectangle and flushes it.
        QApplication::processEvents();
    }
    qApp->removeEventFilter(&counter);
    const double events = double(state.iterations());
    state.counters["paints_per_event"] = double(counter.paints()) / events;
    state.counters["painted_px_per_event"] = double(counter.paintedPixels()) / events;
    state.counters["pad_px"] = double(width) * height;
    state.SetLabel(QStringLiteral("%1x%2 pen %3").arg(width).arg(height).arg(state.range(2)).toStdString());
}

void PointerMove(benchmark::State &state)
{
    PointerMove(state, true);
}

// The same without an undo history: the pad as it was before it had one.
void PointerMoveNoHistory(benchmark::State &state)
{
    PointerMove(state, false);
}

BENCHMARK(PointerMove)
    ->ArgNames({"w", "h", "pen"})
    ->Args({473, 103, 1})
    ->Args({473, 103, 10})
    ->Args({1920, 1053, 1})
    ->Args({1920, 1053, 10})
    ->Args({3840, 2133, 1})
    ->Args({3840, 2133, 10})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(PointerMoveNoHistory)
    ->ArgNames({"w", "h", "pen"})
    ->Args({473, 103, 1})
    ->Args({473, 103, 10})
    ->Args({3840, 2133, 1})
    ->Args({3840, 2133, 10})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runOffscreen(argc, argv, &desktop);
}
