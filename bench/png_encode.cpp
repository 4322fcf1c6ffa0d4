// The PNG of a 3840×2133 pad encoded as the clipboard gets it, and the send's copy of the pad on the event loop.
#include "app/Form1.h"
#include "pad/Pad.h"
#include "platform/NullDesktop.h"
#include "send/PadPng.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <memory>

using namespace inkvane;

namespace {

constexpr int padWidth = 3840;
constexpr int padHeight = 2133;

// A white pad with a few dozen strokes of pen sizes 1 to 10, as a doodle leaves it.
QImage doodle()
{
    QImage image(padWidth, padHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QRandomGenerator random(7);
    for (int i = 0; i < 60; ++i) {
        painter.setPen(QPen(QColor::fromRgb(random.generate() & 0xffffff), 1 + i % 10, Qt::SolidLine, Qt::RoundCap));
        QPoint from(random.bounded(padWidth), random.bounded(padHeight));
        for (int j = 0; j < 20; ++j) {
            const QPoint to = from + QPoint(random.bounded(-200, 200), random.bounded(-200, 200));
            painter.drawLine(from, to);
            from = to;
        }
    }
    return image;
}

void reportSize(benchmark::State &state, const QByteArray &png)
{
    state.counters["png_bytes"] = double(png.size());
    if (png.isEmpty())
        state.SkipWithError("the PNG was not written");
}

// encodePadPng is what the worker runs: a palette PNG when the pad has few colours, zlib level 1.
void EncodeDoodle4K(benchmark::State &state)
{
    const QImage picture = doodle();
    QByteArray png;
    for (auto _ : state)
        benchmark::DoNotOptimize(png = encodePadPng(picture));
    reportSize(state, png);
}

void EncodeWhite4K(benchmark::State &state)
{
    QImage picture(padWidth, padHeight, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QByteArray png;
    for (auto _ : state)
        benchmark::DoNotOptimize(png = encodePadPng(picture));
    reportSize(state, png);
}

// The send's work on the event loop before the encoding starts: the drawing
// taken as the background picture and copied for the clipboard, as the send button does.
void PadCopyOnEventLoop4K(benchmark::State &state)
{
    NullDesktop desktop;
    Form1 form(desktop);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.resize(padWidth + 2, padHeight + 2 + 27);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        state.SkipWithError("the main window was not exposed");
        return;
    }
    form.pad().setBackgroundPicture(doodle());
    QApplication::processEvents();
    for (auto _ : state) {
        QImage picture = form.pad().takeDrawingAsBackground();
        benchmark::DoNotOptimize(picture);
        QApplication::processEvents();
    }
}

BENCHMARK(EncodeDoodle4K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EncodeWhite4K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PadCopyOnEventLoop4K)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
