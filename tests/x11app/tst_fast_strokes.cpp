// Strokes of the real pointer sent through the server as fast as it takes them: every one is drawn whole.
//
// Run beside no window manager and beside metacity only: openbox and xfwm4 take
// the button on a client window for their click-to-focus bindings, and pointer
// events sent while they hold it never reach the window (a plain xcb window
// loses most presses there too), so no program could draw them.
#include "X11TestKit.h"
#include "app/Form1.h"
#include "pad/Pad.h"
#include "platform/X11Desktop.h"

#include <QTest>

#include <algorithm>
#include <memory>

using namespace inkvane;
using namespace inkvane::test;

class TestFastStrokes : public X11TestCase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(openDesktop());
    }

    // Each stroke is a move to its start, a press, three moves in a zigzag
    // down the pad and a release, each sent as soon as the server has taken
    // the one before, with no wait for the pad: a quick hand's short stroke
    // comes within one turn of the event loop like this. Every press, move and
    // release must show: the press's dot, each corner of the zigzag, the segments between.
    void everyStrokeIsDrawnWhole_data()
    {
        QTest::addColumn<int>("penSize");
        QTest::newRow("pen 1") << 1;
        QTest::newRow("pen 3") << 3;
    }

    void everyStrokeIsDrawnWhole()
    {
        QFETCH(int, penSize);
        Form1 form(*m_desktop);
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        form.resize(900, 260);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        Pad &pad = form.pad();
        pad.setPenSize(penSize);
        const QSize size = pad.contentsRect().size();
        constexpr int strokes = 60;
        constexpr int zig = 3; // how far right the zigzag's corners lie
        const int gap = (size.width() - 20) / strokes;
        QVERIFY2(gap >= zig + penSize + 2 && size.height() >= 60, "the pad is too small for the strokes");
        const int top = 8, bottom = size.height() - 8;
        // The stroke's points: the press, then the moves; odd ones to the right.
        const auto pointOf = [&](int stroke, int step) {
            return QPoint(10 + stroke * gap + (step % 2) * zig, top + (bottom - top) * step / 3);
        };

        const QPoint origin = pad.mapToGlobal(pad.contentsRect().topLeft());
        for (int i = 0; i < strokes; ++i) {
            m_probe.fakeMotion(origin + pointOf(i, 0));
            m_probe.sync();
            m_probe.fakeButton(1, true);
            m_probe.sync();
            for (int step = 1; step <= 3; ++step) {
                m_probe.fakeMotion(origin + pointOf(i, step));
                m_probe.sync();
            }
            m_probe.fakeButton(1, false);
            m_probe.sync();
        }

        const auto missing = [&] {
            const QImage image = pad.persistentImage();
            QStringList lost;
            for (int i = 0; i < strokes; ++i) {
                for (int step = 0; step <= 3; ++step) {
                    const QPoint corner = pointOf(i, step);
                    // Halfway to the next corner, the segment crosses the row somewhere between the two.
                    const QPoint next = step < 3 ? pointOf(i, step + 1) : corner;
                    const int row = (corner.y() + next.y()) / 2;
                    bool crossed = false;
                    for (int x = std::min(corner.x(), next.x()); x <= std::max(corner.x(), next.x()); ++x)
                        crossed = crossed || image.pixel(x, row) == qRgb(0, 0, 0);
                    if (image.pixel(corner) != qRgb(0, 0, 0) || !crossed) {
                        lost << QStringLiteral("%1 (step %2)").arg(i).arg(step);
                        break;
                    }
                }
            }
            return lost;
        };
        QTRY_COMPARE_WITH_TIMEOUT(missing(), QStringList(), 10000);
        QVERIFY(!pad.isDrawing());
    }

private:
    XProbe m_probe;
};

QTEST_MAIN(TestFastStrokes)
#include "tst_fast_strokes.moc"
