// The clipboard image read back by another X client, pixel for pixel.
#include "X11TestKit.h"
#include "platform/X11Desktop.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace inkvane;
using namespace inkvane::test;

namespace {

QImage drawing()
{
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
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

QImage asRgb32(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestX11Clipboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_desktop = X11Desktop::open();
        QVERIFY(m_desktop);
        QVERIFY(m_dir.isValid());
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
        const QImage image = drawing().mirrored();
        QVERIFY(m_desktop->putImageOnClipboard(image, pngOf(image)));
        QVERIFY(m_desktop->requestActivation(window.id()));
        QTRY_VERIFY(m_desktop->isActiveWindow(window.id()));

        QVERIFY(m_desktop->typeKeysInto(window.id(), KeyString::CtrlV));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pasteFile), 10000);
        QCOMPARE(asRgb32(QImage(pasteFile, "PNG")), asRgb32(image));
    }

private:
    std::unique_ptr<X11Desktop> m_desktop;
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestX11Clipboard)
#include "tst_x11_clipboard.moc"
