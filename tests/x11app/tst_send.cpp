// The send on a real window manager: a real client pastes the picture through the X11 clipboard.
#include "X11TestKit.h"
#include "app/Form1.h"
#include "target/TargetLock.h"
#include "support/Controls.h"
#include "pad/Pad.h"
#include "platform/X11Desktop.h"
#include "send/SendSequence.h"

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace inkvane;
using namespace inkvane::test;

// Drives whole sends against a separate client window and judges them by what that window leaves
// on disk: a log of the keys it got and a PNG of the picture pasted into it. Activating the client
// makes the form lock onto it, and clicking the form's send button then starts the SendSequence,
// whose finished signal carries the outcome. The lock must stand before the click, so each test
// waits for it first.
Q_DECLARE_METATYPE(inkvane::SendSequence::Outcome)

namespace {

// Returns the formats the clipboard owner offers, as xclip lists them; the list is empty when
// xclip cannot start.
QStringList clipboardTargets()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o", "-t", "TARGETS"});
    // The clipboard owner is this process: keep answering while xclip asks.
    QElapsedTimer clock;
    clock.start();
    // qWait() runs the event loop, which a blocking waitForFinished() would not, and xclip would
    // wait for an answer in vain.
    while (xclip.state() != QProcess::NotRunning && clock.elapsed() < 5000)
        QTest::qWait(10);
    return QString::fromLatin1(xclip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Calls the form's mouse handlers directly, so no pointer events pass through the server.
void stroke(Form1 &form, QPoint from, QPoint to)
{
    form.pic1_MouseDown(Qt::LeftButton, QPointF(from.x(), from.y()));
    form.pic1_MouseMove(Qt::LeftButton, QPointF(to.x(), to.y()));
    form.pic1_MouseUp(Qt::LeftButton);
}

} // namespace

class TestSend : public X11TestCase {
    Q_OBJECT

private Q_SLOTS:
    // When this check fails, Qt Test runs none of the test functions, so they can use m_desktop
    // unchecked.
    void initTestCase()
    {
        QVERIFY(openDesktop());
    }

    void pasteAndSendKeysReachTheTarget()
    {
        Form1 form(*m_desktop);
        // The form lives on the stack, so closing it must not delete it.
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString keys = m_dir.filePath(QStringLiteral("keys"));
        const QString png = m_dir.filePath(QStringLiteral("paste.png"));
        TestWindow chat({"--utf8", "与 好友 聊天中", "--geometry", "420x260+300+80", "--keylog", keys, "--paste-to", png});
        QVERIFY(chat.id());
        // Text put here first shows later that the send replaces the clipboard's content instead
        // of adding to it.
        QGuiApplication::clipboard()->setText(QStringLiteral("text copied earlier"));
        QVERIFY(m_desktop->requestActivation(chat.id()));
        QTRY_VERIFY_WITH_TIMEOUT(form.lock().isLocked(), 1500);

        // An untouched pad goes out as the white pad at its full size.
        const QSize padSize = form.pad().persistentImage().size();
        // qSkip() and qFail() only record the result, so the caller has to leave the test itself.
        if (!sendAndWait(form))
            return;
        // The key log grows over the whole test: two lines after this send, four after the next.
        QTRY_COMPARE_WITH_TIMEOUT(readLines(keys), QStringList({"ctrl+v", "ctrl+Return"}), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!loadPng(png).isNull(), 3000);
        QImage pasted = loadPng(png);
        QCOMPARE(pasted.size(), padSize);
        QImage white(padSize, QImage::Format_RGB32);
        white.fill(Qt::white);
        QCOMPARE(pasted, white);
        const QStringList targets = clipboardTargets();
        QVERIFY(targets.contains(QStringLiteral("image/png")));
        QVERIFY(!targets.contains(QStringLiteral("UTF8_STRING")));
        QVERIFY(!targets.contains(QStringLiteral("text/plain")));
        QVERIFY(!m_probe.netWmState(chat.id()).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));

        // A drawing, then more strokes: the second send holds both.
        test::control<QComboBox>(form, "cboSendType")->setCurrentText(QStringLiteral("Enter"));
        stroke(form, {20, 20}, {200, 60});
        const QImage first = form.pad().persistentImage();
        // With the old file gone, the wait below can only end on the picture of the new send.
        QFile::remove(png);
        if (!sendAndWait(form))
            return;
        // Sending leaves the drawing on the pad.
        QCOMPARE(form.pad().persistentImage(), first);
        QTRY_COMPARE_WITH_TIMEOUT(readLines(keys), QStringList({"ctrl+v", "ctrl+Return", "ctrl+v", "Return"}), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!loadPng(png).isNull(), 3000);
        // Images of different formats compare unequal, hence the conversion.
        QCOMPARE(loadPng(png), first.convertToFormat(QImage::Format_RGB32));

        stroke(form, {20, 80}, {300, 30});
        const QImage second = form.pad().persistentImage();
        QFile::remove(png);
        if (!sendAndWait(form))
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!loadPng(png).isNull(), 3000);
        QCOMPARE(loadPng(png), second.convertToFormat(QImage::Format_RGB32));
        // (110, 40) is the middle of the first stroke; the second passes x = 110 at about y = 64,
        // so this pixel shows that the first stroke is still there.
        QCOMPARE(second.pixel(110, 40), first.pixel(110, 40));
    }

    // The target dies at some moment of a send: no crash, no key anywhere else.
    void targetKilledDuringASend_data()
    {
        QTest::addColumn<int>("killAfterMs"); // -1: before the click
        // 0 kills the client right after click() returns; the larger values kill it from a timer
        // while the test waits.
        for (int ms : {-1, 0, 2, 10, 40})
            QTest::addRow("%d ms", ms) << ms;
    }

    void targetKilledDuringASend()
    {
        QFETCH(int, killAfterMs);
        Form1 form(*m_desktop);
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // One log per row, as the rows share the directory.
        const QString bystanderKeys = m_dir.filePath(QStringLiteral("bystander-%1").arg(killAfterMs));
        TestWindow bystander({"--utf8", "记事本", "--geometry", "300x200+700+400", "--keylog", bystanderKeys});
        TestWindow chat({"--utf8", "与 好友 聊天中", "--geometry", "420x260+300+80"});
        QVERIFY(bystander.id() && chat.id());
        QVERIFY(m_desktop->requestActivation(chat.id()));
        QTRY_VERIFY_WITH_TIMEOUT(form.lock().isLocked(), 1500);

        QSignalSpy done(&form.sendSequence(), &SendSequence::finished);
        if (killAfterMs < 0)
            chat.kill();
        test::control<QPushButton>(form, "btnSend")->click();
        if (killAfterMs == 0)
            chat.kill();
        else if (killAfterMs > 0)
            QTimer::singleShot(killAfterMs, [&chat] { chat.kill(); });
        // Looks at the signals already caught, because done.wait() would miss one emitted before
        // it was called.
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 3000);
        // Whatever has the focus now, nothing more is typed; the bystander got nothing.
        m_desktop->requestActivation(bystander.id());
        // This also outlasts the longest timer, 40 ms, whose lambda refers to the local chat.
        QTest::qWait(300);
        QCOMPARE(readLines(bystanderKeys), QStringList());
        QVERIFY(form.isVisible());
        // The lock outlives its window.
        QVERIFY(form.lock().isLocked());
    }

private:
    // Clicks send; false, with the test skipped, when the window manager refused the activation.
    bool sendAndWait(Form1 &form)
    {
        QSignalSpy done(&form.sendSequence(), &SendSequence::finished);
        test::control<QPushButton>(form, "btnSend")->click();
        if (!done.wait(4000)) {
            // QFAIL and QSKIP contain a bare return, which a function returning bool cannot use,
            // so the functions behind them are called.
            QTest::qFail("the send did not end", __FILE__, __LINE__);
            return false;
        }
        const auto outcome = done.first().first().value<SendSequence::Outcome>();
        if (outcome == SendSequence::Outcome::NotActivated) {
            // Nothing more can be checked of this send; no key was typed.
            QTest::qSkip("the window manager did not activate the target", __FILE__, __LINE__);
            return false;
        }
        // Other outcomes in which a key was typed, such as TypedAfterTakeOver, fail here too.
        if (outcome != SendSequence::Outcome::Typed) {
            QTest::qFail(QMetaEnum::fromType<SendSequence::Outcome>().valueToKey(int(outcome)), __FILE__, __LINE__);
            return false;
        }
        return true;
    }

    XProbe m_probe;
};

QTEST_MAIN(TestSend)
#include "tst_send.moc"
