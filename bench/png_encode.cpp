// The PNG of a 3840×2133 pad encoded as the clipboard gets it, and the send's copy of the pad on the event loop.
#include "OffscreenPad.h"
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

// One stroke of 20 segments from a random point.
void scribble(QPainter &painter, QRandomGenerator &random)
{
    QPoint from(random.bounded(padWidth), random.bounded(padHeight));
    for (int j = 0; j < 20; ++j) {
        const QPoint to = from + QPoint(random.bounded(-200, 200), random.bounded(-200, 200));
        painter.drawLine(from, to);
        from = to;
    }
}

// A white pad with a few dozen strokes of pen sizes 1 to 10, as a doodle leaves it.
QImage doodle()
{
    QImage image(padWidth, padHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QRandomGenerator random(7);
    for (int i = 0; i < 60; ++i) {
        painter.setPen(QPen(QColor::fromRgb(random.generate() & 0xffffff), 1 + i % 10, Qt::SolidLine, Qt::RoundCap));
        scribble(painter, random);
    }
    return image;
}

// One black pen on the white pad: a picture of two colours.
QImage penDoodle()
{
    QImage image(padWidth, padHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QRandomGenerator random(5);
    painter.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 60; ++i)
        scribble(painter, random);
    return image;
}

// A photograph as the pad's background: smooth colours with sensor noise, thousands of them.
QImage photo()
{
    QImage image(padWidth, padHeight, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < padHeight; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < padWidth; ++x) {
            const int noise = int(random.generate() & 7);
            line[x] = qRgb((x / 15 + noise) & 255, (y / 9 + noise) & 255, ((x + y) / 24 + noise) & 255);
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

// The picture encoded as the clipboard gets it, again and again.
void encode(benchmark::State &state, const QImage &picture)
{
    QByteArray png;
    for (auto _ : state)
        benchmark::DoNotOptimize(png = encodePadPng(picture));
    reportSize(state, png);
}

// encodePadPng is what the worker runs: a palette PNG when the pad has few colours (1 bit a pixel for
// one pen colour), zlib level 1; a photograph on the pad goes as it is, the cost the doodles stay clear of.
void EncodeDoodle4K(benchmark::State &state)
{
    encode(state, doodle());
}

void EncodePenDoodle4K(benchmark::State &state)
{
    encode(state, penDoodle());
}

void EncodePhoto4K(benchmark::State &state)
{
    encode(state, photo());
}

void EncodeWhite4K(benchmark::State &state)
{
    QImage picture(padWidth, padHeight, QImage::Format_RGB32);
    picture.fill(Qt::white);
    encode(state, picture);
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
BENCHMARK(EncodePenDoodle4K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EncodePhoto4K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EncodeWhite4K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PadCopyOnEventLoop4K)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return bench::runOffscreen(argc, argv);
}
