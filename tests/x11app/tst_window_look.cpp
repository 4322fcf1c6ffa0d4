// What the X server and the window manager see of the windows: icons, titles, the pointer over the pad, the About window brought back.
#include "X11TestKit.h"
#include "app/Form1.h"
#include "pad/Pad.h"
#include "platform/X11Desktop.h"
#include "support/Controls.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <memory>

using namespace inkvane;
using inkvane::test::control;
using inkvane::test::X11TestCase;

namespace {

// Lets a unique_ptr give memory allocated by Xlib back through XFree, which must be used in place
// of delete. The unique_ptr skips the call for a null pointer.
struct XFreeDeleter {
    void operator()(void *data) const { XFree(data); }
};

// The image files as they lie in the source tree, the reference for what the server shows.
QImage resourceImage(const QString &name)
{
    // A file that cannot be read gives a null image of size 0x0, and the conversion keeps it null,
    // so a missing file surfaces only in the caller's comparison.
    QImage image(QStringLiteral(INKVANE_RESOURCES "/") + name);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Pixels that look the same: equal, or both fully transparent.
bool samePixels(const QImage &a, const QImage &b)
{
    // Equal sizes also keep the reads of b inside its bounds. Two null images pass this test, skip
    // the loops and count as the same.
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // The colour bits of a fully transparent pixel are never seen: 0x00FFFFFF matches
            // 0x00000000, but 0x01000000 does not, since its alpha is 1.
            if (p != q && !(qAlpha(p) == 0 && qAlpha(q) == 0))
                return false;
        }
    }
    return true;
}

// Reads windows and the pointer over an X connection of its own, so the answers come from the
// server and not from what Qt remembers. Apart from isOpen(), the public methods hand the display
// to Xlib unchecked, so isOpen() must be true before they are called.
class XLook {
public:
    XLook()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~XLook()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    // A copy would hold the same display, and the second destructor would close it again.
    XLook(const XLook &) = delete;
    XLook &operator=(const XLook &) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // The images of the window's _NET_WM_ICON by their width.
    QMap<int, QImage> icons(WindowId window)
    {
        // The property holds icons back to back: width, height, then width * height ARGB values
        // row by row. A 16x16 icon takes 2 + 256 values, so the next one starts at index 258.
        QMap<int, QImage> out;
        const auto values = cardinals(window, "_NET_WM_ICON");
        qsizetype at = 0;
        while (at + 2 <= values.size()) {
            const int width = int(values[at]);
            const int height = int(values[at + 1]);
            at += 2;
            // A size that is not positive or runs past the data ends the walk, and the icons read
            // so far are kept. Widening to qsizetype before multiplying keeps large sizes from
            // overflowing an int.
            if (width <= 0 || height <= 0 || at + qsizetype(width) * height > values.size())
                break;
            QImage image(width, height, QImage::Format_ARGB32);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    image.setPixel(x, y, QRgb(values[at + y * width + x] & 0xffffffffu));
            at += qsizetype(width) * height;
            // Of two icons with the same width, the later one replaces the earlier.
            out.insert(width, image);
        }
        return out;
    }

    QString netWmName(WindowId window)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        // The length counts 32-bit units, so at most 4096 bytes of the title are read.
        if (XGetWindowProperty(m_display, Window(window), XInternAtom(m_display, "_NET_WM_NAME", False), 0, 1024,
                               False, utf8, &type, &format, &count, &after, &data)
                != Success
            || !data)
            return {};
        std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
        // Asking for one type does not make the call fail when the property has another: it still
        // reports Success, with no items. Hence the check of the returned type.
        return type == utf8 && format == 8 ? QString::fromUtf8(reinterpret_cast<const char *>(data), int(count))
                                           : QString();
    }

    // The pointer image the server shows now, with its hot spot.
    QImage cursor(QPoint &hotSpot)
    {
        // The pixels lie in the same block as the structure, so one XFree releases both.
        std::unique_ptr<XFixesCursorImage, XFreeDeleter> shown(XFixesGetCursorImage(m_display));
        if (!shown)
            return {};
        // Without a pointer image the caller's hotSpot stays as it was.
        hotSpot = QPoint(shown->xhot, shown->yhot);
        QImage image(shown->width, shown->height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < shown->height; ++y)
            for (int x = 0; x < shown->width; ++x)
                image.setPixel(x, y, QRgb(shown->pixels[y * shown->width + x] & 0xffffffffu));
        // XFixes delivers colours multiplied by their alpha, while resourceImage() has them plain;
        // without this step translucent pixels could not be compared.
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    // Asks the window manager to minimise the window, as its own button does (WM_CHANGE_STATE, IconicState).
    bool iconify(WindowId window)
    {
        // The result says only that the request was sent. The window manager acts on it later, so
        // the caller has to wait for the change.
        const bool sent = XIconifyWindow(m_display, Window(window), DefaultScreen(m_display));
        // The request could otherwise stay in this connection's output buffer while the caller
        // waits for the state to change through another object.
        XFlush(m_display);
        return sent;
    }

    bool viewable(WindowId window)
    {
        // IsViewable needs the window and its ancestors to be mapped, so a window inside an
        // unmapped frame is not viewable either.
        XWindowAttributes attributes{};
        return XGetWindowAttributes(m_display, Window(window), &attributes) && attributes.map_state == IsViewable;
    }

    bool hasXFixes()
    {
        int event = 0, error = 0;
        return XFixesQueryExtension(m_display, &event, &error);
    }

private:
    QList<unsigned long> cardinals(WindowId window, const char *name)
    {
        QList<unsigned long> out;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        // The limit of 1 << 20 units of 32 bits is ample: the five icon sizes tested, 16 to 128,
        // take 24064 pixels and 10 size values.
        if (XGetWindowProperty(m_display, Window(window), XInternAtom(m_display, name, False), 0, 1 << 20, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data)
                != Success
            || !data)
            return out;
        std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
        // Items of format 8 or 16 are packed as chars or shorts, and the cast below would misread
        // them.
        if (type != XA_CARDINAL || format != 32)
            return out;
        // Xlib hands 32-bit items as longs.
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i < count; ++i)
            out << items[i];
        return out;
    }

    Display *m_display = nullptr;
};

// Blocks until xdotool has exited. Its exit code is dropped, so a failed move shows up as a
// timeout in the wait that follows. Qt's coordinates are passed on as X pixels, which agree at a
// device pixel ratio of 1.
void pointerTo(QPoint global)
{
    QProcess::execute(QStringLiteral("xdotool"),
                      {"mousemove", QString::number(global.x()), QString::number(global.y())});
}

} // namespace

// Each test drives its own Form1 through Qt and then checks the result through X. The server and
// the window manager answer in their own time, so most checks poll with QTRY instead of reading
// once.
class TestWindowLook : public X11TestCase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(openDesktop());
        // The tests use m_x without checking it again; a failure here keeps Qt Test from running
        // them.
        QVERIFY(m_x.isOpen());
    }

    void bothWindowsShowThePencilAndTheirTitles()
    {
        Form1 form(*m_desktop);
        Form2 *about = showWithAbout(form);
        QVERIFY(about);

        QTRY_COMPARE(m_x.netWmName(form.winId()), QStringLiteral("Inkvane v1.1"));
        QTRY_COMPARE(m_x.netWmName(about->winId()), QStringLiteral("关于"));
        for (QWidget *window : {static_cast<QWidget *>(&form), static_cast<QWidget *>(about)}) {
            const QMap<int, QImage> icons = m_x.icons(window->winId());
            for (int size : {16, 32, 48, 64, 128}) {
                const QImage expected = resourceImage(QStringLiteral("inkvane-%1.xpm").arg(size));
                // Checks the reference first, so a missing file fails here and not as a wrong
                // icon.
                QCOMPARE(expected.size(), QSize(size, size));
                QVERIFY2(icons.contains(size), qPrintable(QStringLiteral("no %1 px icon on %2").arg(size).arg(window->windowTitle())));
                QCOMPARE(icons.value(size).size(), expected.size());
                QVERIFY2(samePixels(icons.value(size), expected),
                         qPrintable(QStringLiteral("the %1 px icon differs from its image").arg(size)));
            }
        }
        about->close();
    }

    void thePointerOverThePadIsThePenOrTheEraser()
    {
        if (!m_x.hasXFixes())
            QSKIP("the X server has no XFixes extension to read the pointer image back");
        Form1 form(*m_desktop);
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QImage pen = resourceImage(QStringLiteral("pen.xpm"));
        const QImage eraser = resourceImage(QStringLiteral("eraser.xpm"));
        // If both files were missing or alike, the checks below could not tell a switch from no
        // switch.
        QVERIFY(!samePixels(pen, eraser));
        Pad &pad = form.pad();
        const QPoint centre = pad.mapToGlobal(pad.rect().center());
        QPoint hotSpot;

        pointerTo(centre);
        // Each retry reads the pointer anew and fills hotSpot, so the next line compares the hot
        // spot of the very image that matched.
        QTRY_VERIFY(samePixels(m_x.cursor(hotSpot), pen));
        QCOMPARE(hotSpot, QPoint(16, 16));

        // The switch shows from the next move over the pad on.
        control<QPushButton>(form, "btnEreaser")->click();
        // A move to the point where the pointer already rests would produce no motion, hence the
        // offset.
        pointerTo(centre + QPoint(7, 3));
        QTRY_VERIFY(samePixels(m_x.cursor(hotSpot), eraser));
        QCOMPARE(hotSpot, QPoint(16, 16));

        control<QPushButton>(form, "btnEreaser")->click();
        pointerTo(centre);
        QTRY_VERIFY(samePixels(m_x.cursor(hotSpot), pen));
    }

    void thePointerOverTheLinkIsTheHandByItsFingertip()
    {
        if (!m_x.hasXFixes())
            QSKIP("the X server has no XFixes extension to read the pointer image back");
        Form1 form(*m_desktop);
        Form2 *about = showWithAbout(form);
        QVERIFY(about);
        const QImage hand = resourceImage(QStringLiteral("hand.xpm"));
        // The fingertip: the topmost drawn pixel of the hand.
        QPoint tip(-1, -1);
        // Scans row by row, and both loops stop once tip is set. If the first drawn pixel is at
        // (9, 2), the hot spot must be (9, 2). A hand with nothing drawn leaves (-1, -1), which no
        // hot spot can equal.
        for (int y = 0; y < hand.height() && tip.y() < 0; ++y)
            for (int x = 0; x < hand.width() && tip.y() < 0; ++x)
                if (qAlpha(hand.pixel(x, y)) != 0)
                    tip = QPoint(x, y);
        QLabel *link = control<QLabel>(*about, "Label4");
        pointerTo(link->mapToGlobal(QPoint(5, link->height() / 2)));
        QPoint hotSpot;
        QTRY_VERIFY(samePixels(m_x.cursor(hotSpot), hand));
        QCOMPARE(hotSpot, tip);
        about->close();
    }

    void questionMarkBringsTheAboutWindowBack()
    {
        Form1 form(*m_desktop);
        Form2 *about = showWithAbout(form);
        QVERIFY(about);
        const WindowId id = about->winId();
        // The window manager's answers, on a busy machine.
        constexpr int settle = 15000;
        test::XProbe probe;
        const auto hidden = [&] { return probe.netWmState(id).contains(QStringLiteral("_NET_WM_STATE_HIDDEN")); };
        QTRY_COMPARE_WITH_TIMEOUT(probe.activeWindow(), id, settle);

        // Minimised by the window manager (openbox gives it a minimise button anyway).
        QVERIFY(m_x.iconify(id));
        QTRY_VERIFY_WITH_TIMEOUT(hidden() && !m_x.viewable(id), settle);
        // Qt learns of the minimising from later events. Waiting for it makes sure the click meets
        // a window that Qt, too, holds to be minimised.
        QTRY_VERIFY_WITH_TIMEOUT(about->isMinimized(), settle);
        control<QPushButton>(form, "btnAbout")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!hidden() && m_x.viewable(id), settle);
        QTRY_COMPARE_WITH_TIMEOUT(probe.activeWindow(), id, settle);
        QCOMPARE(form.aboutWindow(), about);
        QVERIFY(!about->isMinimized());

        // Behind another program's window, which is the active one: raised above it and activated.
        const QRect frame = about->frameGeometry();
        // Covers the About window by 20 pixels on every side: a 300x200 frame at 100,100 gets a
        // window of 340x240 at 80,80.
        test::TestWindow other({QStringLiteral("--utf8"), QStringLiteral("Other"), QStringLiteral("--geometry"),
                                QStringLiteral("%1x%2+%3+%4").arg(frame.width() + 40).arg(frame.height() + 40)
                                    .arg(frame.x() - 20).arg(frame.y() - 20)});
        QVERIFY(other.id());
        // Asked again until the window manager has taken the new window in.
        QDeadlineTimer deadline(settle);
        // Each round asks once and lets events run for 100 ms. Running out of time only ends the
        // loop; the comparison after it decides.
        while (probe.activeWindow() != other.id() && !deadline.hasExpired()) {
            m_desktop->requestActivation(other.id());
            QTest::qWait(100);
        }
        QCOMPARE(probe.activeWindow(), other.id());
        // Proves that the About window really is beneath before the click, so the reversed order
        // afterwards can come from the click.
        QTRY_VERIFY_WITH_TIMEOUT(probe.stackingIndex(other.id()) > probe.stackingIndex(id), settle);
        control<QPushButton>(form, "btnAbout")->click();
        QTRY_COMPARE_WITH_TIMEOUT(probe.activeWindow(), id, settle);
        QTRY_VERIFY_WITH_TIMEOUT(probe.stackingIndex(id) > probe.stackingIndex(other.id()), settle);
        QCOMPARE(form.aboutWindow(), about);
        about->close();
    }

private:
    // Shows the main window and opens its about window; null when either did not come up.
    static Form2 *showWithAbout(Form1 &form)
    {
        // The form is a local variable of the test, so Qt must not delete it when it closes.
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return nullptr;
        // click() emits its signal before it returns, so the About window can be asked for at
        // once.
        control<QPushButton>(form, "btnAbout")->click();
        Form2 *about = form.aboutWindow();
        return about && QTest::qWaitForWindowExposed(about) ? about : nullptr;
    }

    XLook m_x;
};

QTEST_MAIN(TestWindowLook)
#include "tst_window_look.moc"
