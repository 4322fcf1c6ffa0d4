// Windows conversation programs under Wine (no virtual desktop) beside the Linux build: the lock by
// title, the dock beneath, the picture read by the program's Wine and then the send key; a read by
// another Wine prefix does not let the send key out early.
#include "FormSend.h"
#include "X11TestKit.h"
#include "app/Form1.h"
#include "pad/Pad.h"
#include "platform/X11Desktop.h"
#include "send/SendSequence.h"
#include "support/Controls.h"
#include "target/TargetLock.h"

#include <QComboBox>
#include <QDir>
#include <QMetaEnum>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace inkvane;
using namespace inkvane::test;

Q_DECLARE_METATYPE(inkvane::SendSequence::Outcome)

namespace {

const char *nameOf(SendSequence::Outcome outcome)
{
    return QMetaEnum::fromType<SendSequence::Outcome>().valueToKey(int(outcome));
}

QPoint dockPoint(const QRect &frame)
{
    return QPoint(frame.left(), frame.top() + frame.height());
}

QImage loadBmp(const QString &path)
{
    QImage image;
    image.load(path, "BMP");
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestSendWine : public X11TestCase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!qEnvironmentVariableIsSet("INKVANE_WINE_TESTWIN"))
            QSKIP(qPrintable(qEnvironmentVariable("INKVANE_WINE_MISSING",
                                                  QStringLiteral("no Win32 conversation program built"))));
        if (qEnvironmentVariable("WINEPREFIX").isEmpty() || qEnvironmentVariable("INKVANE_WINEPREFIX2").isEmpty())
            QSKIP("not run in a Wine session with two prefixes (tests/harness/winesession.sh --second-prefix)");
        QVERIFY(openDesktop());
    }

    // The whole road, as a user of a Windows messenger goes it: lock, dock, draw, send.
    // The program reads the picture at once, or a while after the Ctrl+V while a
    // program of another Wine prefix has read it already.
    void thePictureThenTheSendKey_data()
    {
        QTest::addColumn<QString>("sendKey");
        QTest::addColumn<bool>("otherPrefixReadsFirst");
        QTest::addRow("Enter") << QStringLiteral("Enter") << false;
        QTest::addRow("Ctrl+Enter") << QStringLiteral("Ctrl+Enter") << false;
        QTest::addRow("Enter, another prefix reads first") << QStringLiteral("Enter") << true;
        QTest::addRow("Ctrl+Enter, another prefix reads first") << QStringLiteral("Ctrl+Enter") << true;
    }

    void thePictureThenTheSendKey()
    {
        QFETCH(QString, sendKey);
        QFETCH(bool, otherPrefixReadsFirst);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString paste = m_dir.filePath(tag);
        const QString otherPaste = m_dir.filePath(tag + "-other");

        // A clipboard tool in another prefix reads every new clipboard at once.
        std::unique_ptr<WineWindow> other;
        if (otherPrefixReadsFirst) {
            other = std::make_unique<WineWindow>(
                qEnvironmentVariable("INKVANE_WINEPREFIX2"), otherPaste + ".log",
                QStringList{"--title", "剪贴板", "--rect", "760,600,300,200", "--paste", onDriveZ(otherPaste),
                            "--watch", "1"});
            QVERIFY(other->shown());
        }

        Form1 form(*m_desktop);
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        control<QComboBox>(form, "cboSendType")->setCurrentText(sendKey);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Late enough that a send key let out by the other prefix's read would come before it.
        QStringList readDelay;
        if (otherPrefixReadsFirst)
            readDelay = QStringList{"--read-delay", "1200"};
        WineWindow chat(qEnvironmentVariable("WINEPREFIX"), paste + ".log",
                        QStringList{"--title", "与 好友 聊天中", "--rect", "300,80,420,260", "--paste", onDriveZ(paste)}
                            + readDelay);
        QVERIFY(chat.shown());
        // Wine's window takes the focus when it maps; the lock follows at a detection tick.
        QTRY_VERIFY_WITH_TIMEOUT(form.lock().isLocked(), 10000);
        const WindowId target = form.lock().window();
        QCOMPARE(m_desktop->windowTitle(target).value_or(QString()), QStringLiteral("与 好友 聊天中"));
        QVERIFY(docksBeneath(form.winId(), target));

        const QImage drawn = drawAcross(form);
        const auto ended = clickSend(form, 10000);
        QVERIFY(ended);
        const SendSequence::Outcome outcome = *ended;
        if (outcome == SendSequence::Outcome::NotActivated)
            QSKIP("the window manager did not activate the target");
        QCOMPARE(nameOf(outcome), nameOf(SendSequence::Outcome::Typed));

        // Ctrl+V, the picture read, then the send key: Ctrl (11) and Enter (0D).
        QStringList expected = {"down 11", "down 56", "pasted bitmap=1 dib=1 png=1"};
        if (sendKey == QLatin1String("Ctrl+Enter"))
            expected << "down 11";
        expected << "down 0D";
        QTRY_COMPARE_WITH_TIMEOUT(chat.keysAndReads(), expected, 5000);
        QCOMPARE(loadBmp(paste + "-dib.bmp"), drawn);
        if (other) {
            // The other prefix did read it, before the target did, and got no key.
            const QStringList read = other->keysAndReads();
            QVERIFY2(read.contains(QStringLiteral("pasted bitmap=1 dib=1 png=1")), qPrintable(read.join('|')));
            QVERIFY(read.filter(QStringLiteral("down")).isEmpty());
            QCOMPARE(loadBmp(otherPaste + "-dib.bmp"), drawn);
        }
    }

private:
    // The main window's frame on the target frame's bottom-left corner, when first seen.
    bool docksBeneath(WindowId own, WindowId target)
    {
        std::optional<QRect> ownFrame, targetFrame;
        const bool docked = QTest::qWaitFor(
            [&] {
                ownFrame = m_probe.frameRect(own);
                targetFrame = m_probe.frameRect(target);
                return ownFrame && targetFrame && ownFrame->topLeft() == dockPoint(*targetFrame);
            },
            5000);
        if (!docked)
            qWarning() << "not docked: own frame" << ownFrame.value_or(QRect()) << "target frame"
                       << targetFrame.value_or(QRect());
        return docked;
    }

    XProbe m_probe;
};

QTEST_MAIN(TestSendWine)
#include "tst_send_wine.moc"
