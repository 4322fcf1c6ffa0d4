// X11 pixels and Qt logical pixels at display scale 2 (run with QT_SCALE_FACTOR=2).
#include "X11TestKit.h"
#include "platform/X11Desktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <memory>

using namespace inkvane;
using namespace inkvane::test;

// Checks that X11Desktop halves device pixels when it reports a window and doubles logical ones
// when it moves it. XProbe gives the device-pixel frame to compare with, and initTestCase() must
// first find a ratio of exactly 2, since the divisors and data rows are fixed for it.
class TestX11Scale : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        m_desktop = X11Desktop::open();
        QVERIFY(m_desktop);
    }

    void rectInLogicalPixels()
    {
        TestWindow window({"--utf8", "scaled", "--geometry", "301x201+301+151"});
        QVERIFY(window.id());
        QTRY_VERIFY(m_probe.frameRect(window.id()).has_value());
        const QRect frame = *m_probe.frameRect(window.id());
        // Divides by 2.0, not 2, so an odd device coordinate keeps its half: 301 becomes 150.5,
        // where integer division would give 150.
        const QRectF logical(frame.x() / 2.0, frame.y() / 2.0, frame.width() / 2.0, frame.height() / 2.0);
        QCOMPARE(m_desktop->windowRect(window.id()), std::optional<QRectF>(logical));
    }

    void moveToALogicalPoint_data()
    {
        QTest::addColumn<QPointF>("logical");
        QTest::addColumn<QPoint>("device");
        QTest::newRow("whole") << QPointF(100, 60) << QPoint(200, 120);
        // 150.5 * 2 = 301 and 75.5 * 2 = 151: rounding the logical point before scaling would give
        // an even pixel and miss.
        QTest::newRow("half pixel") << QPointF(150.5, 75.5) << QPoint(301, 151);
    }

    void moveToALogicalPoint()
    {
        QFETCH(QPointF, logical);
        QFETCH(QPoint, device);
        TestWindow window({"--utf8", "scaled", "--geometry", "300x200+20+20"});
        QVERIFY(window.id());
        QVERIFY(m_desktop->moveWindowFrame(window.id(), logical));
        QTRY_COMPARE(m_probe.frameRect(window.id())->topLeft(), device);
        QCOMPARE(m_desktop->windowRect(window.id())->topLeft(), logical);
    }

private:
    std::unique_ptr<X11Desktop> m_desktop;
    XProbe m_probe;
};

QTEST_MAIN(TestX11Scale)
#include "tst_x11_scale.moc"
