// The clipboard beside a real clipboard manager (xfce4-clipman): it may take the picture over, and it keeps it after we go.
#include "X11TestKit.h"
#include "platform/X11Desktop.h"
#include "send/PadPng.h"
#include "send/SendSequence.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace inkvane;
using namespace inkvane::test;

namespace {

QImage drawing(QColor ink)
{
    QImage image(200, 90, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(ink, 7));
    painter.drawLine(10, 10, 190, 80);
    return image;
}

QImage xclipImage()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "image/png", "-o"});
    QElapsedTimer clock;
    clock.start();
    while (xclip.state() != QProcess::NotRunning && clock.elapsed() < 10000)
        QTest::qWait(5);
    if (xclip.state() != QProcess::NotRunning) {
        xclip.kill();
        xclip.waitForFinished();
        return {};
    }
    return QImage::fromData(xclip.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestX11Clipman : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString clipman = QStandardPaths::findExecutable(QStringLiteral("xfce4-clipman"));
        if (clipman.isEmpty())
            QSKIP("xfce4-clipman is not installed");
        m_manager.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        m_manager.setStandardErrorFile(QProcess::nullDevice());
        m_manager.start(clipman, {});
        QVERIFY(m_manager.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(m_probe.selectionOwner("CLIPBOARD_MANAGER") != 0, 10000);
    }

    void cleanupTestCase()
    {
        if (m_manager.state() == QProcess::NotRunning)
            return;
        m_manager.terminate();
        if (!m_manager.waitForFinished(5000)) {
            m_manager.kill();
            m_manager.waitForFinished(5000);
        }
    }

    // The manager reads every new picture; its read is not the conversation window's,
    // so the send key still waits for the window's own read.
    void aSendStillPastesBeforeTheSendKey()
    {
        QTemporaryDir dir;
        const QString keys = dir.filePath(QStringLiteral("keys"));
        const QString png = dir.filePath(QStringLiteral("pasted.png"));
        TestWindow chat({"--utf8", "与 好友 聊天中", "--geometry", "420x260+300+80", "--keylog", keys, "--paste-to",
                         png, "--log-picture"});
        QVERIFY(chat.id());
        auto desktop = X11Desktop::open();
        QVERIFY(desktop);
        const QImage picture = drawing(Qt::blue);
        SendSequence send(*desktop);
        QSignalSpy done(&send, &SendSequence::finished);
        QVERIFY(send.start(chat.id(), picture));
        QVERIFY(done.wait(6000));
        const auto outcome = done.first().first().value<SendSequence::Outcome>();
        if (outcome == SendSequence::Outcome::NotActivated)
            QSKIP("the window manager did not activate the target");
        QVERIFY(outcome == SendSequence::Outcome::Typed || outcome == SendSequence::Outcome::TypedAfterTakeOver);
        QTRY_COMPARE_WITH_TIMEOUT(readEvents(keys), QStringList({"ctrl+v", "picture", "ctrl+Return"}), 3000);
        QImage pasted(png, "PNG");
        QCOMPARE(pasted.convertToFormat(QImage::Format_RGB32), picture);
    }

    // The backend hands the picture over as it goes, as the program does at its exit.
    void theManagerKeepsThePictureAfterWeGo()
    {
        const QImage picture = drawing(Qt::magenta);
        {
            auto desktop = X11Desktop::open();
            QVERIFY(desktop);
            QVERIFY(desktop->offerPicture(picture));
            desktop->providePicturePng(encodePadPng(picture));
            QTest::qWait(50);
        }
        // Our window is gone with the backend; the manager takes the clipboard up again
        // only once it has seen that, which may come after we are back here.
        if (!QTest::qWaitFor([&] { return m_probe.selectionOwner("CLIPBOARD") != 0; }, 10000)) {
            // Some managers keep no picture that a program hands over as it goes
            // (xfce4-clipman 1.6.6 of Debian 13 answers no SAVE_TARGETS request while
            // the clipboard holds only a picture). A GTK program's own hand-over tells.
            if (!managerKeepsGtkPicture(picture))
                QSKIP("this clipboard manager keeps no picture handed over at a program's end, not even a GTK "
                      "program's (gtk_clipboard_store)");
            QFAIL("no owner of CLIPBOARD 10 s after we went, though the manager keeps a GTK program's picture");
        }
        QCOMPARE(xclipImage(), picture);
    }

private:
    // Whether the manager still offers the picture after a GTK program (gtkstore.py) has
    // put it on the clipboard, handed it over and ended.
    bool managerKeepsGtkPicture(const QImage &picture)
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("picture.png"));
        if (!picture.save(file, "PNG"))
            return false;
        QProcess gtk;
        gtk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        gtk.start(QStringLiteral("python3"), {QFileInfo(gtkClient()).dir().filePath(QStringLiteral("gtkstore.py")), file});
        // GTK waits up to 10 s for the manager's answer.
        if (!QTest::qWaitFor([&] { return gtk.state() == QProcess::NotRunning; }, 30000)) {
            gtk.kill();
            gtk.waitForFinished(5000);
            return false;
        }
        if (gtk.exitCode() != 0)
            return false;
        return QTest::qWaitFor([&] { return m_probe.selectionOwner("CLIPBOARD") != 0; }, 10000)
            && xclipImage() == picture;
    }

    QProcess m_manager;
    XProbe m_probe;
};

QTEST_MAIN(TestX11Clipman)
#include "tst_x11_clipman.moc"
