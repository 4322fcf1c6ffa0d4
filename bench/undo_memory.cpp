// The process's memory through 2,000 random strokes with random undo and redo on a maximised pad.
//
//   undo_memory [--strokes N] [--seed S]     (under xsession.sh; QT_SCALE_FACTOR for the scale)
//
// Shows the main window maximised, draws strokes of pen 10 in random colours straight into the
// pad (a press, 20 to 120 moves of up to 60 px, a release), and after each one
// takes back 1 to 3 steps a quarter of the time and puts back 1 or 2 a tenth
// of the time, repainting every 10 strokes. Peak RSS (VmHWM, reset after the
// window is shown) is set against what the process may hold: what it held
// before the first stroke (Qt, the window, the pad's image) plus the history's
// bound plus three more pad images (the PNG made ahead of a send works on a
// copy of the drawing, and its encoder on pictures of its own). Prints key=value lines.
#include "app/Form1.h"
#include "pad/Pad.h"
#include "platform/NullDesktop.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

long statusKb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, length, field) == 0)
            return std::stol(line.substr(length + 1));
    }
    return -1;
}

// From here on VmHWM counts anew.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

long heapKb()
{
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    return long((info.uordblks + info.hblkhd) / 1024);
#else
    return -1;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    int strokes = 2000;
    quint32 seed = 21;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--strokes"))
            strokes = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seed"))
            seed = quint32(std::atol(argv[++i]));
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    inkvane::NullDesktop desktop;
    inkvane::Form1 form(desktop);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.showMaximized();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "undo_memory: the window was not shown\n");
        return 1;
    }
    // The window manager's maximising, then its first paint.
    QTest::qWait(500);
    QApplication::processEvents();
    inkvane::Pad &pad = form.pad();
    pad.setPenSize(10);
    const QSize size = pad.contentsRect().size();
    const qsizetype padImage = pad.persistentImage().sizeInBytes();
    const long baseKb = statusKb("VmRSS");
    resetPeak();

    QRandomGenerator random(seed);
    const auto within = [](double v, double high) { return qBound(0.0, v, high - 1); };
    int undos = 0, redos = 0;
    qsizetype historyPeak = 0;
    for (int n = 0; n < strokes; ++n) {
        QPointF at(random.bounded(size.width()), random.bounded(size.height()));
        pad.setPenColour(QColor::fromRgb(random.generate() & 0xffffff));
        pad.press(Qt::LeftButton, at);
        const int moves = 20 + int(random.bounded(101));
        for (int m = 0; m < moves; ++m) {
            at = QPointF(within(at.x() + random.bounded(121) - 60, size.width()),
                         within(at.y() + random.bounded(121) - 60, size.height()));
            pad.moveTo(Qt::LeftButton, at);
        }
        pad.release(Qt::LeftButton);
        historyPeak = std::max(historyPeak, pad.undoBytes());
        const double r = random.generateDouble();
        if (r < 0.25) {
            for (int k = 1 + int(random.bounded(3)); k > 0; --k)
                undos += pad.undo();
            if (random.generateDouble() < 0.4) {
                for (int k = 1 + int(random.bounded(2)); k > 0; --k)
                    redos += pad.redo();
            }
        }
        if (n % 10 == 9)
            QApplication::processEvents();
    }
    QApplication::processEvents();

    const long peakKb = statusKb("VmHWM");
    const long endKb = statusKb("VmRSS");
    long trimmedKb = -1;
#ifdef __GLIBC__
    malloc_trim(0);
    trimmedKb = statusKb("VmRSS");
#endif
    const qsizetype budget = inkvane::PadHistory::DefaultBudget;
    // The pad's image is in the base; beside it the drawing whose PNG is made
    // ahead (a copy once the pad draws on), what the encoder holds while it works
    // (its palette picture, deflate's state, the PNG) and Qt's painting.
    const long limitKb = baseKb + long((budget + 3 * padImage) / 1024);
    std::printf("pad=%dx%d scale=%g strokes=%d undos=%d redos=%d\n", size.width(), size.height(),
                pad.devicePixelRatioF(), strokes, undos, redos);
    std::printf("result: base_rss_kb=%ld peak_rss_kb=%ld end_rss_kb=%ld limit_kb=%ld within=%s budget_kb=%lld "
                "pad_image_kb=%lld history_kb=%lld history_peak_kb=%lld heap_kb=%ld trimmed_rss_kb=%ld\n",
                baseKb, peakKb, endKb, limitKb, peakKb <= limitKb ? "yes" : "no", qint64(budget / 1024),
                qint64(padImage / 1024), qint64(pad.undoBytes() / 1024), qint64(historyPeak / 1024), heapKb(), trimmedKb);
    return 0;
}
