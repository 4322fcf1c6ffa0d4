// The X11 backend's pure helpers: title decoding and its cut, key events, the scale conversion, work areas.
#include "platform/x11/Keys.h"
#include "platform/x11/Scale.h"
#include "platform/x11/Title.h"
#include "platform/x11/WorkArea.h"

#include <X11/keysym.h>

#include <QTest>

#include <map>

using namespace inkvane;
using namespace inkvane::x11;

// Checks the pure helpers with tables: each test function has a _data partner that fills the rows,
// and Qt Test runs the function once per row, fetching the columns by the names given there. The
// helpers get their surroundings as arguments (a decoder, a keysym lookup, lists of screens and
// struts), so lambdas and literals take the place of an X server. Column types that Qt does not
// know must be declared as metatypes here, before addColumn and QFETCH use them. The rows share no
// state, so their order does not matter.
Q_DECLARE_METATYPE(inkvane::x11::TitleEncoding)
Q_DECLARE_METATYPE(inkvane::KeyString)
Q_DECLARE_METATYPE(QList<inkvane::x11::ScreenScale>)
Q_DECLARE_METATYPE(std::vector<inkvane::x11::Strut>)

namespace {

// "+37" for a press of keycode 37, "-37" for its release.
QStringList written(const std::vector<KeyEvent> &events)
{
    QStringList out;
    for (const KeyEvent &e : events)
        out << QStringLiteral("%1%2").arg(e.press ? '+' : '-').arg(e.keycode);
    return out;
}

} // namespace

class TestX11Helpers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The cut counts the UTF-8 bytes of the decoded text, not the raw bytes or the characters, and
    // a character that would cross byte 255 goes as a whole.
    void decodeTitle_data()
    {
        QTest::addColumn<TitleEncoding>("encoding");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("expected");

        const QByteArray a254(254, 'a');
        QTest::newRow("UTF-8") << TitleEncoding::Utf8 << QByteArray("与好友聊天") << QStringLiteral("与好友聊天");
        // The explicit length 7 keeps "\0def" in the array; without it the QByteArray would itself
        // end at the zero and the row would prove nothing.
        QTest::newRow("UTF-8 stops at a zero byte") << TitleEncoding::Utf8 << QByteArray("abc\0def", 7) << QStringLiteral("abc");
        // The literal is split because a hex escape takes every hex digit that follows: "\xffb"
        // would be a single escape.
        QTest::newRow("invalid UTF-8 replaced") << TitleEncoding::Utf8 << QByteArray("a\xff" "b") << QStringLiteral("a\uFFFDb");
        QTest::newRow("300 bytes cut to 255") << TitleEncoding::Utf8 << QByteArray(300, 'x') << QString(255, 'x');
        QTest::newRow("exactly 255 bytes kept") << TitleEncoding::Utf8 << QByteArray(255, 'x') << QString(255, 'x');
        // 254 + 2 bytes make 256, one too many, so the title ends at 254 bytes rather than with
        // half a character.
        QTest::newRow("two-byte character across the cut dropped")
            << TitleEncoding::Utf8 << a254 + "é" << QString::fromLatin1(a254);
        // 252 + 3 bytes make exactly 255, so nothing is cut.
        QTest::newRow("three-byte character ending on byte 255 kept")
            << TitleEncoding::Utf8 << QByteArray(252, 'a') + "中" << QString(252, 'a') + QStringLiteral("中");
        // The single raw byte 0xff becomes U+FFFD, which takes three bytes in UTF-8: 254 + 3 is
        // 257, though the raw input has only 255 bytes.
        QTest::newRow("replacement character across the cut dropped")
            << TitleEncoding::Utf8 << a254 + "\xff" << QString::fromLatin1(a254);
        QTest::newRow("match after byte 255 cut off")
            << TitleEncoding::Utf8 << QByteArray(255, ' ') + "聊天中" << QString(255, ' ');
        QTest::newRow("Latin-1") << TitleEncoding::Latin1 << QByteArray("caf\xe9") << QStringLiteral("café");
        // Each é is one byte in Latin-1 but two in UTF-8, so 200 of them would take 400 bytes; 127
        // take 254, and one more would make 256.
        QTest::newRow("Latin-1 cut on UTF-8 bytes")
            << TitleEncoding::Latin1 << QByteArray(200, '\xe9') << QString(127, QChar(0xE9));
        QTest::newRow("COMPOUND_TEXT: the first element") << TitleEncoding::CompoundText << QByteArray("ok") << QStringLiteral("first");
        QTest::newRow("COMPOUND_TEXT that cannot be converted") << TitleEncoding::CompoundText << QByteArray("bad") << QString();
    }

    void decodeTitle()
    {
        QFETCH(TitleEncoding, encoding);
        QFETCH(QByteArray, raw);
        QFETCH(QString, expected);
        // Stands in for Xlib: "ok" converts to a two-element list, anything else fails.
        const CompoundTextDecoder decoder = [](QByteArrayView bytes) -> std::optional<QByteArray> {
            // The length 12 keeps both elements and the zero between them, so that the expected
            // "first" shows the title ending at that zero.
            if (bytes == "ok")
                return QByteArray("first\0second", 12);
            return std::nullopt;
        };
        // The x11:: is needed: inside the class the bare name finds this test function, which
        // takes no arguments.
        const QString title = x11::decodeTitle(encoding, raw, decoder);
        QCOMPARE(title, expected);
        // Holds the limit for each row, whatever its expected text says.
        QVERIFY(title.toUtf8().size() <= MaxTitleBytes);
    }

    // Keycodes are made up so that their source shows: 37 and 105 come from the Control modifier's
    // list, 66 from the keysym Control_L, 36 from Return and 55 from v.
    void keyEvents_data()
    {
        QTest::addColumn<KeyString>("keys");
        QTest::addColumn<QList<int>>("controls");
        QTest::addColumn<bool>("withControlL");
        QTest::addColumn<bool>("withV");
        QTest::addColumn<QStringList>("expected");

        // With 37, 105 and also 66 at hand, the first key of the modifier's list is taken. Control
        // goes down first and comes up last, so that it is held for the whole stroke of v.
        QTest::newRow("Ctrl+V") << KeyString::CtrlV << QList<int>{37, 105} << true << true
                                << QStringList{"+37", "+55", "-55", "-37"};
        QTest::newRow("Enter") << KeyString::Enter << QList<int>{37} << true << true << QStringList{"+36", "-36"};
        QTest::newRow("Ctrl+Enter") << KeyString::CtrlEnter << QList<int>{105} << true << true
                                    << QStringList{"+105", "+36", "-36", "-105"};
        QTest::newRow("no Control modifier: the key of Control_L")
            << KeyString::CtrlV << QList<int>{} << true << true << QStringList{"+66", "+55", "-55", "-66"};
        // Without a Control key the result is empty, since +55, -55 alone would type a plain v.
        QTest::newRow("no Control at all: no Ctrl+V") << KeyString::CtrlV << QList<int>{} << false << true << QStringList{};
        QTest::newRow("no Control at all: Enter still typed")
            << KeyString::Enter << QList<int>{} << false << true << QStringList{"+36", "-36"};
        // A missing v also leaves out Control, so no lone press of it is sent.
        QTest::newRow("no v in the mapping") << KeyString::CtrlV << QList<int>{37} << true << false << QStringList{};
    }

    void keyEvents()
    {
        QFETCH(KeyString, keys);
        QFETCH(QList<int>, controls);
        QFETCH(bool, withControlL);
        QFETCH(bool, withV);
        QFETCH(QStringList, expected);

        std::map<xcb_keysym_t, xcb_keycode_t> mapping{{XK_Return, 36}};
        if (withControlL)
            mapping[XK_Control_L] = 66;
        if (withV)
            mapping[XK_v] = 55;
        const KeycodeLookup lookup = [&mapping](xcb_keysym_t keysym) -> std::optional<xcb_keycode_t> {
            const auto it = mapping.find(keysym);
            return it == mapping.end() ? std::nullopt : std::optional<xcb_keycode_t>(it->second);
        };
        std::vector<xcb_keycode_t> controlCodes;
        for (int code : controls)
            controlCodes.push_back(static_cast<xcb_keycode_t>(code));
        QCOMPARE(written(keyEventsFor(keys, lookup, controlCodes)), expected);
    }

    void scale_data()
    {
        QTest::addColumn<QList<ScreenScale>>("screens");
        QTest::addColumn<QRect>("device");
        QTest::addColumn<QRectF>("logical");

        const ScreenScale single1{QRect(0, 0, 1280, 1024), 1.0};
        const ScreenScale single2{QRect(0, 0, 640, 512), 2.0};
        // A second screen right of a 1280 px primary, at twice the density.
        const QList<ScreenScale> mixed{single1, {QRect(1280, 0, 640, 512), 2.0}};

        QTest::newRow("ratio 1") << QList<ScreenScale>{single1} << QRect(10, 20, 30, 40) << QRectF(10, 20, 30, 40);
        QTest::newRow("ratio 2") << QList<ScreenScale>{single2} << QRect(100, 200, 50, 60) << QRectF(50, 100, 25, 30);
        QTest::newRow("ratio 2, odd pixels") << QList<ScreenScale>{single2} << QRect(101, 3, 7, 9)
                                             << QRectF(50.5, 1.5, 3.5, 4.5);
        QTest::newRow("ratio 1.5") << QList<ScreenScale>{{QRect(0, 0, 800, 600), 1.5}} << QRect(300, 150, 90, 30)
                                   << QRectF(200, 100, 60, 20);
        // A screen's origin is the same in both systems and only the distance from it is divided:
        // 1280 + (1300 - 1280) / 2 = 1290, and 100 / 2 = 50.
        QTest::newRow("second screen, from its own origin") << mixed << QRect(1300, 100, 200, 100)
                                                            << QRectF(1290, 50, 100, 50);
        QTest::newRow("on the primary of two") << mixed << QRect(100, 100, 20, 20) << QRectF(100, 100, 20, 20);
        QTest::newRow("off every screen: the primary's ratio") << QList<ScreenScale>{single2} << QRect(-100, -40, 10, 10)
                                                               << QRectF(-50, -20, 5, 5);
        QTest::newRow("no screens") << QList<ScreenScale>{} << QRect(7, 8, 9, 10) << QRectF(7, 8, 9, 10);
    }

    void scale()
    {
        QFETCH(QList<ScreenScale>, screens);
        QFETCH(QRect, device);
        QFETCH(QRectF, logical);
        QCOMPARE(toLogical(device, screens), logical);
        // And back: the top-left corner lands on the device pixel it came from.
        QCOMPARE(toDevice(logical.topLeft(), screens), device.topLeft());
    }

    void toDeviceRounds_data()
    {
        QTest::addColumn<QPointF>("logical");
        QTest::addColumn<QPoint>("device");
        QTest::newRow("quarter pixels round down") << QPointF(10.1, 20.2) << QPoint(20, 40);
        // At ratio 2, 10.25 becomes 20.5 and then 21, and 0.75 becomes 1.5 and then 2; the next
        // row has -20.5 going to -21.
        QTest::newRow("halves round away from zero") << QPointF(10.25, 0.75) << QPoint(21, 2);
        QTest::newRow("negative") << QPointF(-10.25, -0.2) << QPoint(-21, 0);
    }

    void toDeviceRounds()
    {
        QFETCH(QPointF, logical);
        QFETCH(QPoint, device);
        QCOMPARE(toDevice(logical, {{QRect(0, 0, 640, 512), 2.0}}), device);
    }

    // A 3200x1800 screen: A 1920x1080 at the top left, the shorter B (1280x720)
    // beside it, C (1920x720) beneath A.
    void workAreaOf_data()
    {
        QTest::addColumn<QRect>("monitor");
        QTest::addColumn<std::vector<Strut>>("struts");
        QTest::addColumn<QRect>("expected");
        const QRect a(0, 0, 1920, 1080), b(1920, 0, 1280, 720), c(0, 1080, 1920, 720);
        // The fields follow _NET_WM_STRUT_PARTIAL: widths at left, right, top and bottom, then a
        // start and an inclusive end for each in that order. Widths count from the edge of the
        // whole screen, not of a monitor: here 1800 - 30 = 1770, which leaves C 1770 - 1080 = 690
        // rows.
        const Strut bottomOfC{0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 1919};
        const Strut topOfB{0, 0, 24, 0, 0, 0, 0, 0, 1920, 3199, 0, 0};
        const Strut leftOfAll{48, 0, 0, 0, 0, 1799, 0, 0, 0, 0, 0, 0};
        // A panel at the bottom of B, which does not reach the screen's bottom:
        // its strut reaches up from there over the empty corner into B.
        const Strut bottomOfB{0, 0, 0, 1110, 0, 0, 0, 0, 0, 0, 1920, 3199};
        // A panel at the right edge of A, an inner edge: its band reaches in from
        // the screen's right edge across the whole of B.
        const Strut rightOfA{0, 1330, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0};
        QTest::newRow("no struts") << a << std::vector<Strut>{} << a;
        QTest::newRow("bottom of C, on C") << c << std::vector<Strut>{bottomOfC} << QRect(0, 1080, 1920, 690);
        QTest::newRow("bottom of C, on A") << a << std::vector<Strut>{bottomOfC} << a;
        QTest::newRow("top of B, on B") << b << std::vector<Strut>{topOfB} << QRect(1920, 24, 1280, 696);
        QTest::newRow("top of B, on A") << a << std::vector<Strut>{topOfB} << a;
        QTest::newRow("left of the screen, on A and C") << c << std::vector<Strut>{leftOfAll, bottomOfC}
                                                        << QRect(48, 1080, 1872, 690);
        // The band starts at 1800 - 1110 = 690, so B loses 30 of its 720 rows.
        QTest::newRow("bottom of the shorter B") << b << std::vector<Strut>{bottomOfB} << QRect(1920, 0, 1280, 690);
        QTest::newRow("inner edge, on A") << a << std::vector<Strut>{rightOfA} << QRect(0, 0, 1870, 1080);
        // The band runs from x = 3200 - 1330 = 1870 to the right edge and so covers all of B;
        // applied there, it would leave no work area.
        QTest::newRow("inner edge, crossing B: left out") << b << std::vector<Strut>{rightOfA} << b;
        // The four-value form has no start and end, so the strut holds along the whole edge: 1800
        // - 750 = 1050.
        QTest::newRow("_NET_WM_STRUT: the whole edge") << a
                                                       << std::vector<Strut>{strutOf(std::vector<std::uint32_t>{0, 0, 0, 750}, QSize(3200, 1800))}
                                                       << QRect(0, 0, 1920, 1050);
        // 0xFFFFFFFF does not fit a signed int. The band covers the whole monitor, so it is left
        // out as in the row of the inner edge across B.
        QTest::newRow("huge values stay in range") << a << std::vector<Strut>{Strut{0xFFFFFFFFu, 0, 0, 0, 0, 0xFFFFFFFFu}} << a;
    }

    void workAreaOf()
    {
        QFETCH(QRect, monitor);
        QFETCH(std::vector<Strut>, struts);
        QFETCH(QRect, expected);
        QCOMPARE(x11::workAreaOf(monitor, QSize(3200, 1800), struts), expected);
    }
};

// Runs without an application object, as these helpers need neither an event loop nor a display.
QTEST_APPLESS_MAIN(TestX11Helpers)
#include "test_x11_helpers.moc"
