// The clipboard image read back by other X clients, pixel for pixel, in every target it is offered in.
#include "X11TestKit.h"
#include "platform/X11Desktop.h"
#include "send/PadPng.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>

using namespace inkvane;
using namespace inkvane::test;

namespace {

// Puts pictures on the X clipboard and has xclip, a raw probe or a separate paste window read them
// back, comparing pixels. While a picture is offered, this process is the owner and can answer
// only when its event loop runs, so xclip is started without blocking and polled while events are
// handled. An offer has two steps: offerPicture takes the clipboard, then providePicturePng hands
// in the bytes, or an empty array for a failed encoding. The tests share the desktop opened in
// initTestCase, so each puts up its own picture before it reads.
QImage drawing()
{
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The slanted line and the off-centre square make the drawing differ from its mirror images,
    // which other tests use to tell their picture from this one. Flipped left to right, the square
    // moves from x 60..79 to x 40..59.
    painter.setPen(QPen(QColor(200, 30, 40), 5));
    painter.drawLine(5, 5, 110, 70);
    painter.fillRect(60, 10, 20, 20, QColor(10, 120, 250));
    return image;
}

QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// QImage's comparison also looks at the format, and a decoded PNG or BMP need not come back as
// RGB32. Both sides of a comparison go through here, so that only size and colours decide.
QImage asRgb32(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// A status above 0 means that xclip itself ended with an error, which is how the tests recognise a
// refused target. They check for > 0 and not != 0, so that a timeout is not taken for a refusal.
struct Output {
    int status = -1; // -1: xclip did not end in time
    QByteArray bytes;
};

// xclip's reading of one target; the event loop runs meanwhile, so the owner can answer.
Output xclipRead(const QString &target, int timeoutMs = 10000)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", target, "-o"});
    QElapsedTimer clock;
    clock.start();
    // Waiting with waitForFinished here would stop the event loop, and the owner in this process
    // could not answer the very request xclip is waiting for.
    while (xclip.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        QTest::qWait(5);
    Output out;
    if (xclip.state() != QProcess::NotRunning) {
        // Blocking is fine once xclip is killed, since it needs no answer any more. The bytes stay
        // empty, so a partial read is not compared as if it were whole.
        xclip.kill();
        xclip.waitForFinished();
        return out;
    }
    // After a crash the exit code means nothing, so it is reported as -1, like a timeout.
    out.status = xclip.exitStatus() == QProcess::NormalExit ? xclip.exitCode() : -1;
    out.bytes = xclip.readAllStandardOutput();
    return out;
}

QStringList lines(const QByteArray &bytes)
{
    // Skipping empty parts drops the piece after the last newline: "TARGETS\nimage/png\n" gives
    // two entries, not three.
    return QString::fromLatin1(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestX11Clipboard : public X11TestCase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(openDesktop());
    }

    void xclipReadsTheImage()
    {
        const QImage image = drawing();
        m_desktop->clearClipboard();
        QVERIFY(m_desktop->putImageOnClipboard(image, pngOf(image)));

        // The event loop keeps running while xclip asks, so the owner can answer.
        QProcess targets;
        targets.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "TARGETS", "-o"});
        QTRY_COMPARE_WITH_TIMEOUT(targets.state(), QProcess::NotRunning, 10000);
        QVERIFY(QString::fromLatin1(targets.readAllStandardOutput()).split('\n').contains(QStringLiteral("image/png")));

        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "image/png", "-o"});
        QTRY_COMPARE_WITH_TIMEOUT(xclip.state(), QProcess::NotRunning, 10000);
        // Checked before decoding, so that a refused request shows as an exit code and not as a
        // null image.
        QCOMPARE(xclip.exitCode(), 0);
        const QImage pasted = QImage::fromData(xclip.readAllStandardOutput(), "PNG");
        QCOMPARE(asRgb32(pasted), asRgb32(image));
    }

    // The whole paste: the image on the clipboard, Ctrl+V typed, the window reads it.
    void ctrlVPastesTheImage()
    {
        const QString pasteFile = m_dir.filePath(QStringLiteral("pasted.png"));
        TestWindow window({"--utf8", "paste here", "--paste-to", pasteFile, "--geometry", "300x200+100+100"});
        QVERIFY(window.id());
        // Flipped top to bottom, so a paste of the plain drawing() left by another test would not
        // match.
        const QImage image = drawing().mirrored();
        QVERIFY(m_desktop->putImageOnClipboard(image, pngOf(image)));
        QVERIFY(m_desktop->requestActivation(window.id()));
        // Activation is only a request to the window manager; the keys must wait until the window
        // really is active.
        QTRY_VERIFY(m_desktop->isActiveWindow(window.id()));

        QVERIFY(m_desktop->typeKeysInto(window.id(), KeyString::CtrlV));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pasteFile), 10000);
        QCOMPARE(asRgb32(QImage(pasteFile, "PNG")), asRgb32(image));
    }

    // Every target in TARGETS is read back and holds what its name says; nothing else is offered.
    void everyOfferedTargetIsWhatItsNameSays()
    {
        const QImage image = drawing();
        QVERIFY(m_desktop->offerPicture(image));
        m_desktop->providePicturePng(encodePadPng(image));

        const QStringList offered = lines(xclipRead(QStringLiteral("TARGETS")).bytes);
        const QStringList expected = {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "image/png", "image/bmp"};
        // Compared as sets because the order of the targets carries no meaning. A missing target
        // fails, and so does an extra one.
        QCOMPARE(QSet<QString>(offered.begin(), offered.end()), QSet<QString>(expected.begin(), expected.end()));

        // One test of the bytes for each target that xclip can read alone. MULTIPLE needs a list
        // of pairs from the requestor, so the probe asks for it further down. SAVE_TARGETS has to
        // succeed with no data at all.
        const QList<std::pair<QString, std::function<bool(const QByteArray &)>>> checks = {
            {"TARGETS", [](const QByteArray &b) { return lines(b).contains(QStringLiteral("image/png")); }},
            {"TIMESTAMP", [](const QByteArray &b) {
                 std::uint32_t time = 0;
                 // An answer shorter than 4 bytes leaves time at 0 and fails the check. Zero is
                 // X's CurrentTime, not a real moment, so it is no valid answer either.
                 if (b.size() >= 4)
                     std::memcpy(&time, b.constData(), 4);
                 return time != 0;
             }},
            {"SAVE_TARGETS", [](const QByteArray &b) { return b.isEmpty(); }},
            {"image/png", [&image](const QByteArray &b) {
                 // The signature is checked apart from the decoding. The escape \x89 ends before
                 // the P, because P is not a hex digit.
                 return b.startsWith("\x89PNG") && asRgb32(QImage::fromData(b, "PNG")) == asRgb32(image);
             }},
            {"image/bmp", [&image](const QByteArray &b) {
                 return b.startsWith("BM") && asRgb32(QImage::fromData(b, "BMP")) == asRgb32(image);
             }},
        };
        for (const auto &[target, holds] : checks) {
            const Output out = xclipRead(target);
            QVERIFY2(out.status == 0 && holds(out.bytes), qPrintable(target));
        }
        // MULTIPLE: each pair answered as on its own, a target we do not have refused.
        const auto multiple = m_probe.readMultiple({"image/png", "TIMESTAMP", "UTF8_STRING"});
        // The outer optional is empty when the whole request failed, an inner one when only that
        // pair was refused. The results are in the order of the names asked for.
        QVERIFY(multiple && multiple->size() == 3);
        QVERIFY(multiple->at(0) && asRgb32(QImage::fromData(*multiple->at(0), "PNG")) == asRgb32(image));
        QVERIFY(multiple->at(1) && multiple->at(1)->size() >= 4);
        QVERIFY(!multiple->at(2));
        // What is not offered is refused.
        for (const char *target : {"UTF8_STRING", "PIXMAP", "BITMAP", "text/plain", "application/x-qt-image"})
            QVERIFY2(xclipRead(QString::fromLatin1(target)).status > 0, target);
    }

    // The clipboard is ours before the PNG exists; a request for it is answered when it comes.
    void aRequestWaitsForThePng_data()
    {
        QTest::addColumn<bool>("encoded");
        QTest::addRow("the PNG comes") << true;
        QTest::addRow("the PNG fails") << false;
    }

    // The offer is made without its PNG, and the timer delivers it 300 ms later, while xclipRead
    // is running the event loop with the request pending. The row that fails delivers an empty
    // array, which must end the request with a refusal rather than leave xclip to its timeout.
    void aRequestWaitsForThePng()
    {
        QFETCH(bool, encoded);
        const QImage image = drawing().mirrored(true, false);
        QVERIFY(m_desktop->offerPicture(image));
        QCOMPARE(m_desktop->clipboardPicture(0), ClipboardPicture::Waiting);
        QTimer::singleShot(300, [&] { m_desktop->providePicturePng(encoded ? encodePadPng(image) : QByteArray()); });
        const Output out = xclipRead(QStringLiteral("image/png"));
        if (encoded) {
            QCOMPARE(out.status, 0);
            QCOMPARE(asRgb32(QImage::fromData(out.bytes, "PNG")), asRgb32(image));
            // Still Waiting although xclip has the whole picture: window 0 stands for no
            // particular reader, so a foreign read does not turn it into Read.
            QCOMPARE(m_desktop->clipboardPicture(0), ClipboardPicture::Waiting);
        } else {
            QVERIFY(out.status > 0);
            QCOMPARE(m_desktop->clipboardPicture(0), ClipboardPicture::Refused);
        }
    }

    // The read counts for the program that read it to the end, large pictures (in pieces) too;
    // a read by another program (xclip) does not count for the window.
    void aReadCountsForTheReadersProgram_data()
    {
        QTest::addColumn<bool>("gtk");
        QTest::addColumn<QImage>("image");
        QTest::addRow("xcb window, small") << false << drawing();
        // The large picture has 900 x 700 = 630,000 pixels against 9,600 in drawing(), to get it
        // sent in pieces.
        QTest::addRow("xcb window, in pieces") << false << noisePicture(900, 700, 11);
        QTest::addRow("GTK window, small") << true << drawing();
        QTest::addRow("GTK window, in pieces") << true << noisePicture(900, 700, 11);
    }

    void aReadCountsForTheReadersProgram()
    {
        QFETCH(bool, gtk);
        QFETCH(QImage, image);
        // The rows share one directory, so the row's tag goes into the name. A file left by an
        // earlier row would otherwise satisfy the wait for QFile::exists at once.
        const QString pasteFile = m_dir.filePath(QStringLiteral("read-%1.png").arg(QTest::currentDataTag()));
        const QStringList options = {"--utf8", "paste here", "--paste-to", pasteFile, "--geometry", "300x200+100+100"};
        std::unique_ptr<TestWindow> window = gtk ? std::make_unique<TestWindow>(gtkClient(), options)
                                                 : std::make_unique<TestWindow>(options);
        QVERIFY(window->id());
        int changes = 0;
        m_desktop->setClipboardWatcher([&changes] { ++changes; });
        QVERIFY(m_desktop->offerPicture(image));
        const QByteArray png = encodePadPng(image);
        m_desktop->providePicturePng(png);

        const Output other = xclipRead(QStringLiteral("image/png"));
        // The bytes themselves are compared, not just the pixels: the PNG handed in must reach the
        // reader without being encoded again.
        QCOMPARE(other.bytes, png);
        QCOMPARE(m_desktop->clipboardPicture(window->id()), ClipboardPicture::Waiting);

        QVERIFY(m_desktop->requestActivation(window->id()));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop->isActiveWindow(window->id()), 3000);
        QVERIFY(m_desktop->typeKeysInto(window->id(), KeyString::CtrlV));
        // The window's read is seen here when the transfer has ended; the client writes its file
        // on its own time, so the file gets a separate wait below.
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->clipboardPicture(window->id()), ClipboardPicture::Read, 10000);
        QVERIFY(changes > 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pasteFile), 5000);
        QCOMPARE(asRgb32(QImage(pasteFile, "PNG")), asRgb32(image));
        // The watcher refers to the local counter, so it is removed before the counter goes out of
        // scope.
        m_desktop->setClipboardWatcher({});
    }

    void anotherProgramTakesTheClipboard()
    {
        int changes = 0;
        m_desktop->setClipboardWatcher([&changes] { ++changes; });
        QVERIFY(m_desktop->offerPicture(drawing()));
        m_desktop->providePicturePng(encodePadPng(drawing()));
        // xclip stays in the background as the owner until it loses the clipboard.
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-i"});
        xclip.write("text copied by another program");
        // xclip reads its input to the end before it takes the clipboard, so without this it would
        // wait for more text.
        xclip.closeWriteChannel();
        QTRY_COMPARE_WITH_TIMEOUT(m_desktop->clipboardPicture(0), ClipboardPicture::TakenOver, 5000);
        QVERIFY(changes > 0);
        QCOMPARE(lines(xclipRead(QStringLiteral("UTF8_STRING")).bytes), QStringList({"text copied by another program"}));
        m_desktop->setClipboardWatcher({});
        // Taken back, so the xclip in the background ends.
        QVERIFY(m_desktop->offerPicture(drawing()));
        // The empty array settles the new offer as failed, as no one is going to read this
        // picture.
        m_desktop->providePicturePng(QByteArray());
        QTRY_VERIFY_WITH_TIMEOUT(m_probe.selectionOwner("CLIPBOARD") != 0, 1000);
    }

private:
    XProbe m_probe;
};

QTEST_MAIN(TestX11Clipboard)
#include "tst_x11_clipboard.moc"
