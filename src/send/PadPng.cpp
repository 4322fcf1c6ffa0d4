#include "PadPng.h"

#include <QBuffer>
#include <QImageWriter>

#include <array>
#include <cstring>
#include <optional>

namespace inkvane {

namespace {

// Qt spreads 0–100 over zlib's levels 0–9; 11 is level 1, the fastest that compresses.
constexpr int fastestDeflate = 11;

// The colours of a picture, in order of first use, up to 256.
class Palette {
public:
    // The colour's index; empty when it would be the 257th.
    std::optional<int> indexOf(QRgb colour)
    {
        for (int i = 0; i < m_count; ++i) {
            if (m_colours[std::size_t(i)] == colour)
                return i;
        }
        if (m_count == int(m_colours.size()))
            return std::nullopt;
        m_colours[std::size_t(m_count)] = colour;
        return m_count++;
    }
    int count() const { return m_count; }
    QList<QRgb> colours() const { return QList<QRgb>(m_colours.begin(), m_colours.begin() + m_count); }

private:
    std::array<QRgb, 256> m_colours{};
    int m_count = 0;
};

// The picture as a palette picture of the same pixels: one byte a pixel, or one bit
// when it has two colours or fewer (a pen on the white pad); empty when it has more than 256.
QImage asPalettePicture(const QImage &picture)
{
    const int width = picture.width();
    const int height = picture.height();
    QImage indexed(width, height, QImage::Format_Indexed8);
    if (indexed.isNull())
        return {};
    Palette palette;
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        uchar *out = indexed.scanLine(y);
        // A drawing is runs of one colour: the palette is searched only where the colour changes.
        QRgb last = line[0];
        std::optional<int> index = palette.indexOf(last);
        for (int x = 0; x < width; ++x) {
            if (line[x] != last) {
                last = line[x];
                index = palette.indexOf(last);
            }
            if (!index)
                return {};
            out[x] = uchar(*index);
        }
    }
    indexed.setColorTable(palette.colours());
    if (palette.count() > 2)
        return indexed;
    QImage mono(width, height, QImage::Format_Mono);
    if (mono.isNull())
        return indexed;
    QList<QRgb> colours = palette.colours();
    while (colours.size() < 2)
        colours.append(colours.isEmpty() ? qRgb(255, 255, 255) : colours.first());
    mono.setColorTable(colours);
    for (int y = 0; y < height; ++y) {
        const uchar *in = indexed.constScanLine(y);
        uchar *out = mono.scanLine(y);
        std::memset(out, 0, std::size_t(mono.bytesPerLine()));
        // Format_Mono keeps the first pixel in the highest bit.
        for (int x = 0; x < width; ++x) {
            if (in[x])
                out[x >> 3] |= uchar(0x80 >> (x & 7));
        }
    }
    return mono;
}

} // namespace

QByteArray encodePadPng(const QImage &picture)
{
    if (picture.isNull())
        return {};
    // A drawing is made of a few solid colours: as a palette picture it is a
    // quarter of the data to deflate (a 32nd with one pen colour), and exactly
    // the same pixels. A photograph on the pad is written as it is.
    const QImage source = picture.convertToFormat(QImage::Format_RGB32);
    QImage palettePicture = asPalettePicture(source);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(fastestDeflate);
    if (!writer.write(palettePicture.isNull() ? source : palettePicture))
        png.clear();
    return png;
}

} // namespace inkvane
