#include "PadPng.h"

#include <QBuffer>
#include <QImageWriter>
#include <QList>

namespace inkvane {

namespace {

// Qt spreads 0–100 over zlib's levels 0–9; 11 is level 1, the fastest that compresses.
constexpr int fastestDeflate = 11;

// The colours of a picture that has at most 256 of them; empty when it has more.
QList<QRgb> fewColours(const QImage &picture)
{
    QList<QRgb> colours;
    QRgb last = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            // Runs of one colour are the rule in a drawing: only a change is looked up.
            const QRgb pixel = line[x];
            if (!colours.isEmpty() && pixel == last)
                continue;
            last = pixel;
            if (!colours.contains(pixel)) {
                if (colours.size() == 256)
                    return {};
                colours.append(pixel);
            }
        }
    }
    return colours;
}

} // namespace

QByteArray encodePadPng(const QImage &picture)
{
    // A drawing is made of a few solid colours: as a palette picture it is a
    // quarter of the data to filter and deflate, and exactly the same pixels.
    QImage source = picture.convertToFormat(QImage::Format_RGB32);
    if (const QList<QRgb> colours = fewColours(source); !colours.isEmpty())
        source = source.convertToFormat(QImage::Format_Indexed8, colours, Qt::ThresholdDither | Qt::AvoidDither);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(fastestDeflate);
    if (!writer.write(source))
        png.clear();
    return png;
}

} // namespace inkvane
