// Build tool: writes the window icon's XPM images as one Windows .ico file.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QtEndian>

#include <cstdio>

namespace {

// The file format is little endian, so the value is converted first and the bytes come out the
// same on any host.
void put16(QByteArray &out, quint16 v)
{
    const quint16 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 2);
}

void put32(QByteArray &out, quint32 v)
{
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 4);
}

// One icon image as Windows keeps it: a 32-bit DIB of twice the height (colour
// rows bottom up, then a 1-bit mask that marks the transparent pixels).
QByteArray dibEntry(const QImage &source)
{
    // After the conversion each scan line can be read as an array of QRgb, whatever depth or
    // palette the XPM had.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    // Mask rows are padded to whole 32-bit words: a width of 48 gives (79 / 32) * 4 = 8 bytes,
    // although 6 would hold the pixels.
    const int maskStride = ((w + 31) / 32) * 4;
    QByteArray out;
    put32(out, 40);
    put32(out, static_cast<quint32>(w));
    put32(out, static_cast<quint32>(2 * h));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0); // BI_RGB
    // Size of colours and mask together, without the 40-byte header: 32 x 32 gives 4096 + 128 =
    // 4224.
    put32(out, static_cast<quint32>(w * h * 4 + maskStride * h));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            put32(out, line[x]); // ARGB32 in little endian is B, G, R, A
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1. Only an alpha of
            // exactly 0 is masked; partly transparent pixels rely on their alpha value.
            if (qAlpha(line[x]) == 0)
                row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
        }
        out.append(row);
    }
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to come before the application object, which picks its platform plugin on construction.
    // The minimal one needs no display, so the tool also runs on a build machine without one.
    qputenv("QT_QPA_PLATFORM", "minimal");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: xpm2ico OUT.ico IN.xpm...\n");
        return 2;
    }
    QList<QByteArray> entries;
    QList<QSize> sizes;
    for (int i = 2; i < argc; ++i) {
        const QImage image(QString::fromLocal8Bit(argv[i]), "XPM");
        // A directory entry has one byte for each side, so 256 is the largest size it can express.
        // One unusable image ends the run before the output file is opened.
        if (image.isNull() || image.width() > 256 || image.height() > 256) {
            std::fprintf(stderr, "xpm2ico: cannot use %s\n", argv[i]);
            return 1;
        }
        entries << dibEntry(image);
        sizes << image.size();
    }
    QByteArray ico;
    put16(ico, 0);
    put16(ico, 1); // an icon
    put16(ico, static_cast<quint16>(entries.size()));
    // Image data starts after the 6-byte header and one 16-byte directory entry per image: with
    // two images the first lies at 38, the second at 38 plus the first one's size.
    quint32 offset = 6 + 16 * static_cast<quint32>(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        ico.append(static_cast<char>(sizes[i].width() & 0xFF)); // 0 stands for 256
        ico.append(static_cast<char>(sizes[i].height() & 0xFF));
        ico.append('\0');
        ico.append('\0');
        put16(ico, 1);
        put16(ico, 32);
        put32(ico, static_cast<quint32>(entries[i].size()));
        put32(ico, offset);
        offset += static_cast<quint32>(entries[i].size());
    }
    // The images must follow in directory order, since the offsets above were added up that way.
    for (const QByteArray &entry : entries)
        ico.append(entry);
    QFile file(QString::fromLocal8Bit(argv[1]));
    // A short write counts as a failure too, so the build doesn't go on with a truncated icon.
    if (!file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size()) {
        std::fprintf(stderr, "xpm2ico: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
