// The send against a fake desktop: the sequence alone with short deadlines, and the send button on the main window.
#include "../pad/PadFixture.h"
#include "send/PadPng.h"
#include "send/SendSequence.h"

#include <QComboBox>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

#include <optional>
#include <utility>

using namespace inkvane;
using inkvane::test::control;
using inkvane::test::FakeDesktop;
using inkvane::test::FormFixture;

Q_DECLARE_METATYPE(inkvane::test::FakeDesktop::Activation)

namespace {

constexpr WindowId target = 77;

// Short enough that no test waits long, long enough for the fake's polls.
const SendSequence::Deadlines shortDeadlines{200, 200, 300, 50, 5, 60};

QImage whitePad()
{
    QImage picture(473, 101, QImage::Format_RGB32);
    picture.fill(Qt::white);
    return picture;
}

// How a send ended; empty, with the test failed, when it never ended.
std::optional<SendSequence::Outcome> outcomeOf(QSignalSpy &done)
{
    if (done.isEmpty() && !done.wait(5000)) {
        QTest::qFail("the send did not end", __FILE__, __LINE__);
        return std::nullopt;
    }
    return done.first().first().value<SendSequence::Outcome>();
}

// Qt's pool of workers narrowed to one, kept busy until finish(): what the code
// starts there meanwhile waits. The pool is as it was once it ends.
class BusyWorker {
public:
    BusyWorker()
    {
        m_pool->setMaxThreadCount(1);
        m_pool->start([this] { m_gate.acquire(); });
    }
    ~BusyWorker()
    {
        finish();
        m_pool->waitForDone();
        m_pool->setMaxThreadCount(m_threads);
    }
    void finish()
    {
        if (!std::exchange(m_finished, true))
            m_gate.release();
    }

private:
    QThreadPool *m_pool = QThreadPool::globalInstance();
    const int m_threads = m_pool->maxThreadCount();
    QSemaphore m_gate;
    bool m_finished = false;
};

// The sequence alone, on a desktop with one conversation window.
struct Sequence {
    FakeDesktop desktop;
    SendSequence send;
    explicit Sequence(SendSequence::Deadlines deadlines = shortDeadlines) : send(desktop, deadlines)
    {
        desktop.addWindow(target, QStringLiteral("与 好友 聊天中"));
    }

    std::optional<SendSequence::Outcome> run(const QImage &picture = whitePad())
    {
        QSignalSpy done(&send, &SendSequence::finished);
        if (!send.start(target, picture)) {
            QTest::qFail("the send did not start", __FILE__, __LINE__);
            return std::nullopt;
        }
        return outcomeOf(done);
    }
};

// A main window locked onto a conversation window, timers stopped.
struct Locked : FormFixture {
    Locked()
    {
        control<QTimer>(form, "Timer1")->stop();
        control<QTimer>(form, "Timer2")->stop();
        desktop.addWindow(target, QStringLiteral("与 好友 聊天中"));
        desktop.foreground = target;
        form.Timer1_Timer();
        desktop.calls.clear();
    }
    // Clicks send and waits for the sequence to end.
    std::optional<SendSequence::Outcome> send()
    {
        QSignalSpy done(&form.sendSequence(), &SendSequence::finished);
        control<QPushButton>(form, "btnSend")->click();
        return outcomeOf(done);
    }
};

} // namespace

class SendTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void whichKeysGoOut_data();
    void whichKeysGoOut();
    void pictureNeverReadyIsNeverSent();
    void aConfirmationWindowTakesTheSendKey_data();
    void aConfirmationWindowTakesTheSendKey();
    void pasteOnlyTypesCtrlVAlone();
    void sendKeyIsReadWhenItIsTyped();
    void secondStartWhileWaitingTypesOnce();
    void aDrawingThatChangesWhileItsPngIsMadeIsReadOnceItIsDone();
    void pngHoldsExactlyThePixels_data();
    void pngHoldsExactlyThePixels();

    void noLockNoCall();
    void callOrder_data();
    void callOrder();
    void secondClickWhileWaitingTypesOnce();
    void sendFromASmallerPadKeepsOnlyWhatShowed();
    void undoAfterASend();
    void undoAfterASendFromASmallerPad();
    void padKeepsTheDrawingAndTheClipboardItsOwnCopy();
};

void SendTest::whichKeysGoOut_data()
{
    QTest::addColumn<FakeDesktop::Activation>("activation");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("vanishAfterMs"); // -1: never; 0: gone before the start
    QTest::addColumn<bool>("clipboardAccepts");
    QTest::addColumn<int>("modifierPolls");
    QTest::addColumn<int>("readAfterMs");      // after Ctrl+V and the PNG; -1: never read
    QTest::addColumn<int>("takenOverAfterMs"); // after the offer; -1: never
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<SendSequence::Outcome>("outcome");
    using A = FakeDesktop::Activation;
    using O = SendSequence::Outcome;
    const QStringList both{"^v", "^{enter}"};
    const QStringList pasteOnly{"^v"};
    QTest::newRow("active at once") << A::Immediate << 0 << -1 << true << 0 << 0 << -1 << both << O::Typed;
    QTest::newRow("active late, within the deadline") << A::Late << 60 << -1 << true << 0 << 0 << -1 << both << O::Typed;
    QTest::newRow("active too late") << A::Late << 600 << -1 << true << 0 << 0 << -1 << QStringList() << O::NotActivated;
    QTest::newRow("refuses activation") << A::Never << 0 << -1 << true << 0 << 0 << -1 << QStringList() << O::NotActivated;
    QTest::newRow("gone before the start") << A::Immediate << 0 << 0 << true << 0 << 0 << -1 << QStringList() << O::TargetGone;
    QTest::newRow("gone while waiting") << A::Never << 0 << 50 << true << 0 << 0 << -1 << QStringList() << O::TargetGone;
    QTest::newRow("clipboard refuses the picture")
        << A::Immediate << 0 << -1 << false << 0 << 0 << -1 << QStringList() << O::ClipboardRefused;
    QTest::newRow("a modifier let go soon") << A::Immediate << 0 << -1 << true << 5 << 0 << -1 << both << O::Typed;
    QTest::newRow("a modifier held on") << A::Immediate << 0 << -1 << true << 100000 << 0 << -1 << QStringList()
                                        << O::ModifiersHeld;
    QTest::newRow("read late, within the deadline") << A::Immediate << 0 << -1 << true << 0 << 150 << -1 << both << O::Typed;
    QTest::newRow("read after the deadline") << A::Immediate << 0 << -1 << true << 0 << 600 << -1 << pasteOnly << O::NotRead;
    QTest::newRow("never read") << A::Immediate << 0 << -1 << true << 0 << -1 << -1 << pasteOnly << O::NotRead;
    QTest::newRow("gone between the paste and the read")
        << A::Immediate << 0 << 100 << true << 0 << -1 << -1 << pasteOnly << O::TargetGone;
    QTest::newRow("taken over before the read")
        << A::Immediate << 0 << -1 << true << 0 << -1 << 60 << both << O::TypedAfterTakeOver;
    QTest::newRow("taken over, then gone")
        << A::Immediate << 0 << 80 << true << 0 << -1 << 40 << pasteOnly << O::TargetGone;
    QTest::newRow("read, then taken over") << A::Immediate << 0 << -1 << true << 0 << 0 << 100 << both << O::Typed;
}

void SendTest::whichKeysGoOut()
{
    QFETCH(FakeDesktop::Activation, activation);
    QFETCH(int, lateMs);
    QFETCH(int, vanishAfterMs);
    QFETCH(bool, clipboardAccepts);
    QFETCH(int, modifierPolls);
    QFETCH(int, readAfterMs);
    QFETCH(int, takenOverAfterMs);
    QFETCH(QStringList, typed);
    QFETCH(SendSequence::Outcome, outcome);
    Sequence f;
    f.desktop.windows[target].activation = activation;
    f.desktop.windows[target].lateMs = lateMs;
    f.desktop.clipboardAccepts = clipboardAccepts;
    f.desktop.modifiersHeldPolls = modifierPolls;
    f.desktop.readAfterMs = readAfterMs < 0 ? std::nullopt : std::optional<int>(readAfterMs);
    f.desktop.takenOverAfterMs = takenOverAfterMs < 0 ? std::nullopt : std::optional<int>(takenOverAfterMs);
    if (vanishAfterMs == 0)
        f.desktop.removeWindow(target);
    else if (vanishAfterMs > 0)
        QTimer::singleShot(vanishAfterMs, [&] { f.desktop.removeWindow(target); });
    const auto ended = f.run();
    QVERIFY(ended);
    QCOMPARE(*ended, outcome);
    QCOMPARE(f.desktop.typed, typed);
    QVERIFY(!f.send.busy());
    // Nothing more goes out after the end.
    QTest::qWait(100);
    QCOMPARE(f.desktop.typed, typed);
    // The clipboard gets the picture even when no key may go out.
    if (clipboardAccepts)
        QTRY_VERIFY(f.desktop.clipboardHoldsImage);
}

// The target's program opens a window of its own after it read the picture
// (confirmationMs 400 here, so that a window 100 ms late is within it on a busy
// machine and one 1 s late is not): the send key goes there, once it is active, or nowhere.
void SendTest::aConfirmationWindowTakesTheSendKey_data()
{
    QTest::addColumn<int>("afterReadMs");
    QTest::addColumn<bool>("activates");
    QTest::addColumn<bool>("ownProgram");   // of the target's process
    QTest::addColumn<bool>("transient");    // transient for the target
    QTest::addColumn<QStringList>("keys");  // "window key", as they went out
    QTest::addColumn<SendSequence::Outcome>("outcome");
    using O = SendSequence::Outcome;
    const QStringList intoDialog{"77 ^v", "88 ^{enter}"};
    const QStringList intoTarget{"77 ^v", "77 ^{enter}"};
    QTest::newRow("its dialog, at once") << 0 << true << true << true << intoDialog << O::TypedIntoConfirmation;
    QTest::newRow("its dialog, a moment later") << 100 << true << true << true << intoDialog << O::TypedIntoConfirmation;
    QTest::newRow("a window of its process, not transient")
        << 0 << true << true << false << intoDialog << O::TypedIntoConfirmation;
    QTest::newRow("a window transient for it, of another process")
        << 0 << true << false << true << intoDialog << O::TypedIntoConfirmation;
    QTest::newRow("its dialog, never active")
        << 0 << false << true << true << QStringList{"77 ^v"} << O::ConfirmationNotActive;
    QTest::newRow("its dialog, after the deadline") << 1000 << true << true << true << intoTarget << O::Typed;
    QTest::newRow("another program's window") << 0 << true << false << false << QStringList{"77 ^v"} << O::NotActivated;
}

void SendTest::aConfirmationWindowTakesTheSendKey()
{
    QFETCH(int, afterReadMs);
    QFETCH(bool, activates);
    QFETCH(bool, ownProgram);
    QFETCH(bool, transient);
    QFETCH(QStringList, keys);
    QFETCH(SendSequence::Outcome, outcome);
    constexpr WindowId dialog = 88;
    SendSequence::Deadlines deadlines = shortDeadlines;
    deadlines.confirmationMs = 400;
    Sequence f(deadlines);
    f.desktop.windows[target].program = 5;
    // Another window of the same program was there before: it is no confirmation.
    f.desktop.addWindow(66, QStringLiteral("与 别人 聊天中"));
    f.desktop.windows[66].program = 5;
    f.desktop.opensAfterRead = FakeDesktop::Opening{dialog, afterReadMs, activates, ownProgram ? WindowId(5) : WindowId(9),
                                                    transient ? target : WindowId(0)};
    const auto ended = f.run();
    QVERIFY(ended);
    QCOMPARE(*ended, outcome);
    // Nothing more goes out after the end, into any window, the late dialog's included.
    QTest::qWait(afterReadMs + 300);
    QStringList typed;
    for (const QString &call : f.desktop.callsStartingWith(QStringLiteral("typeKeys ")))
        typed << call.mid(9);
    QCOMPARE(typed, keys);
}

void SendTest::pasteOnlyTypesCtrlVAlone()
{
    Sequence f;
    f.send.setPasteOnly(true);
    const auto ended = f.run();
    QVERIFY(ended);
    QCOMPARE(*ended, SendSequence::Outcome::Pasted);
    QTest::qWait(200);
    QCOMPARE(f.desktop.typed, QStringList({"^v"}));
    // The picture is still served to the window that pastes it.
    QTRY_VERIFY(f.desktop.clipboardPicture(target) == ClipboardPicture::Read);
}

void SendTest::pictureNeverReadyIsNeverSent()
{
    // The only worker is kept busy, so the picture's PNG is never made in time:
    // the paste goes out, but with nothing read the send key does not.
    BusyWorker worker;
    FakeDesktop desktop;
    desktop.addWindow(target, QStringLiteral("与 好友 聊天中"));
    SendSequence send(desktop, {200, 200, 100, 50, 5});
    QSignalSpy done(&send, &SendSequence::finished);
    QVERIFY(send.start(target, whitePad()));
    const auto ended = outcomeOf(done);
    worker.finish();
    QVERIFY(ended);
    QCOMPARE(*ended, SendSequence::Outcome::NotRead);
    QCOMPARE(desktop.typed, QStringList({"^v"}));
}

void SendTest::sendKeyIsReadWhenItIsTyped()
{
    Sequence f;
    f.desktop.windows[target].activation = FakeDesktop::Activation::Late;
    f.desktop.windows[target].lateMs = 60;
    QTimer::singleShot(10, [&] { f.send.setSendKey(KeyString::Enter); });
    const auto ended = f.run();
    QVERIFY(ended);
    QCOMPARE(*ended, SendSequence::Outcome::Typed);
    QCOMPARE(f.desktop.typed, QStringList({"^v", "{enter}"}));
}

void SendTest::secondStartWhileWaitingTypesOnce()
{
    Sequence f;
    f.desktop.windows[target].activation = FakeDesktop::Activation::Late;
    f.desktop.windows[target].lateMs = 60;
    QSignalSpy done(&f.send, &SendSequence::finished);
    QVERIFY(f.send.start(target, whitePad()));
    QVERIFY(!f.send.start(target, whitePad()));
    QTest::qWait(20);
    QVERIFY(!f.send.start(target, whitePad()));
    QVERIFY(done.wait(3000));
    QTest::qWait(50);
    QCOMPARE(done.size(), 1);
    QCOMPARE(f.desktop.typed, QStringList({"^v", "^{enter}"}));
    QCOMPARE(f.desktop.callsStartingWith(QStringLiteral("requestActivation")).size(), 1);
    QCOMPARE(f.desktop.callsStartingWith(QStringLiteral("offerPicture")).size(), 1);
}

void SendTest::pngHoldsExactlyThePixels_data()
{
    QTest::addColumn<int>("colours");
    QTest::newRow("white pad") << 1;
    QTest::newRow("one pen colour") << 2;
    QTest::newRow("three colours") << 3;
    QTest::newRow("a few pen colours") << 5;
    QTest::newRow("exactly 256") << 256;
    QTest::newRow("more than a palette holds") << 700;
}

void SendTest::aDrawingThatChangesWhileItsPngIsMadeIsReadOnceItIsDone()
{
    // The only worker is kept busy, so the first PNG made ahead waits while the
    // drawing changes twice: neither change is read (nor copied) meanwhile, and
    // once the first is done only the latest drawing is read, once.
    BusyWorker worker;
    Sequence s;
    QStringList read;
    const auto drawing = [&read](const QString &name) {
        return [&read, name] {
            read << name;
            return whitePad();
        };
    };
    s.send.preparePng(drawing(QStringLiteral("first")));
    s.send.preparePng(drawing(QStringLiteral("second")));
    s.send.preparePng(drawing(QStringLiteral("third")));
    QCOMPARE(read, QStringList{"first"});
    worker.finish();
    QTRY_COMPARE_WITH_TIMEOUT(read, (QStringList{"first", "third"}), 10000);
    // Nothing more is asked for once the latest is made.
    QCoreApplication::processEvents();
    QCOMPARE(read, (QStringList{"first", "third"}));
}

void SendTest::pngHoldsExactlyThePixels()
{
    QFETCH(int, colours);
    QImage picture = whitePad();
    for (int i = 1; i < colours; ++i)
        picture.setPixel(i % 473, i / 473, qRgb(i % 256, (i * 7) % 256, i / 256));
    QImage decoded;
    QVERIFY(decoded.loadFromData(encodePadPng(picture), "PNG"));
    QCOMPARE(decoded.convertToFormat(QImage::Format_RGB32), picture);
}

void SendTest::noLockNoCall()
{
    FormFixture pad;
    control<QTimer>(pad.form, "Timer1")->stop();
    control<QTimer>(pad.form, "Timer2")->stop();
    // A tick may have come while the window was being shown (a real platform takes its time).
    pad.desktop.calls.clear();
    pad.desktop.addWindow(target, QStringLiteral("与 好友 聊天中"));
    control<QPushButton>(pad.form, "btnSend")->click();
    QTest::qWait(50);
    QVERIFY2(pad.desktop.calls.isEmpty(), qPrintable(pad.desktop.calls.join(QLatin1String(", "))));
    QVERIFY(!pad.form.sendSequence().busy());
}

void SendTest::callOrder_data()
{
    QTest::addColumn<QString>("sendType");
    QTest::addColumn<QString>("sendKey");
    QTest::newRow("Ctrl+Enter") << "Ctrl+Enter" << "^{enter}";
    QTest::newRow("Enter") << "Enter" << "{enter}";
}

void SendTest::callOrder()
{
    QFETCH(QString, sendType);
    QFETCH(QString, sendKey);
    Locked f;
    auto *sendTypes = control<QComboBox>(f.form, "cboSendType");
    sendTypes->setCurrentText(sendType);
    const auto ended = f.send();
    QVERIFY(ended);
    QCOMPARE(*ended, SendSequence::Outcome::Typed);
    const QSize pad = f.image().size();
    // The PNG comes from the worker, before or after the paste, but always before the send key.
    QStringList calls = f.desktop.calls;
    // Looks at the target program's windows come in between; they change nothing.
    calls.removeIf([](const QString &call) { return call.startsWith(QLatin1String("programWindows")); });
    const qsizetype png = calls.indexOf(QStringLiteral("providePicturePng bytes"));
    QVERIFY(png >= 0 && png < calls.indexOf(QStringLiteral("typeKeys 77 %1").arg(sendKey)));
    calls.removeAt(png);
    QCOMPARE(calls, QStringList({
                        QStringLiteral("requestActivation 77"),
                        QStringLiteral("offerPicture %1x%2").arg(pad.width()).arg(pad.height()),
                        QStringLiteral("typeKeys 77 ^v"),
                        QStringLiteral("typeKeys 77 %1").arg(sendKey),
                    }));
    // The lock and the send key stay.
    QVERIFY(f.form.lock().isLocked());
    QCOMPARE(f.form.lock().window(), target);
    QCOMPARE(sendTypes->currentText(), sendType);
}

void SendTest::secondClickWhileWaitingTypesOnce()
{
    Locked f;
    f.desktop.windows[target].activation = FakeDesktop::Activation::Late;
    f.desktop.windows[target].lateMs = 100;
    auto *button = control<QPushButton>(f.form, "btnSend");
    f.play("press L 10,10; release L 10,10");
    QSignalSpy done(&f.form.sendSequence(), &SendSequence::finished);
    button->click();
    const QImage sent = f.form.pad().backgroundPicture();
    // Strokes while the send waits are not taken into the background by a second click.
    f.play("press L 30,30; release L 30,30");
    button->click();
    QTest::qWait(20);
    button->click();
    QVERIFY(done.wait(3000));
    QTest::qWait(50);
    QCOMPARE(done.size(), 1);
    QCOMPARE(f.desktop.typed, QStringList({"^v", "^{enter}"}));
    QCOMPARE(f.desktop.callsStartingWith(QStringLiteral("requestActivation")).size(), 1);
    QCOMPARE(f.form.pad().backgroundPicture(), sent);
}

void SendTest::sendFromASmallerPadKeepsOnlyWhatShowed()
{
    Locked f;
    f.play("size 3; press L 20,20; move 400,80; release L 400,80");
    f.form.setMinimumSize(1, 1);
    f.form.resize(200, 130);
    QTRY_COMPARE(f.image().width(), f.form.pad().contentsRect().width());
    const auto ended = f.send();
    QVERIFY(ended);
    QCOMPARE(*ended, SendSequence::Outcome::Typed);
    QCOMPARE(f.desktop.clipboardImage.width(), f.form.pad().contentsRect().width());
    // The picture became the background: beyond it the pad is white again.
    f.form.resize(475, 130);
    QTRY_COMPARE(f.image().width(), f.form.pad().contentsRect().width());
    QCOMPARE(f.image().pixel(30, 22), 0xff000000u);
    QCOMPARE(f.image().pixel(400, 80), 0xffffffffu);
    QCOMPARE(f.image().copy(0, 0, 197, 101),
             f.desktop.clipboardImage.convertToFormat(QImage::Format_RGB32).copy(0, 0, 197, 101));
}

void SendTest::undoAfterASend()
{
    // A send is no step: undo takes back the stroke drawn before it, and the
    // next send carries the pad as it then shows.
    Locked f;
    f.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    f.form.pad().setFocus();
    f.play("size 3; press L 20,20; move 200,60; release L 200,60");
    const QImage first = f.image();
    f.play("press L 30,80; move 300,20; release L 300,20");
    const QImage both = f.image();
    QCOMPARE(f.send(), std::optional(SendSequence::Outcome::Typed));
    QCOMPARE(f.desktop.clipboardImage.convertToFormat(QImage::Format_RGB32), both);

    QTest::keyClick(&f.form.pad(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.image(), first);
    QCOMPARE(f.send(), std::optional(SendSequence::Outcome::Typed));
    QCOMPARE(f.desktop.clipboardImage.convertToFormat(QImage::Format_RGB32), first);
    QTest::keyClick(&f.form.pad(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f.image(), both);
}

void SendTest::undoAfterASendFromASmallerPad()
{
    // What lay beyond a smaller pad's picture turned white at its send; undo
    // and redo do not bring it back.
    Locked f;
    f.play("size 3; press L 20,20; move 400,80; release L 400,80");
    f.play("press L 20,60; move 420,30; release L 420,30");
    f.form.setMinimumSize(1, 1);
    f.form.resize(200, 130);
    QTRY_COMPARE(f.image().width(), f.form.pad().contentsRect().width());
    QCOMPARE(f.send(), std::optional(SendSequence::Outcome::Typed));
    f.form.resize(475, 130);
    QTRY_COMPARE(f.image().width(), f.form.pad().contentsRect().width());
    const QImage sent = f.image();
    const QRect beyond(200, 0, sent.width() - 200, sent.height());
    const auto whiteBeyond = [&] { return test::countPixels(f.image().copy(beyond), 0xffffffff) == beyond.width() * beyond.height(); };
    QVERIFY(whiteBeyond());
    QVERIFY(f.form.pad().undo());
    QVERIFY(whiteBeyond());
    QVERIFY(f.form.pad().redo());
    QCOMPARE(f.image(), sent);
    QVERIFY(f.form.pad().undo());
    QVERIFY(f.form.pad().undo());
    QCOMPARE(test::countPixels(f.image(), 0xffffffff), sent.width() * sent.height());
}

void SendTest::padKeepsTheDrawingAndTheClipboardItsOwnCopy()
{
    Locked f;
    // An untouched pad goes out as the white pad at its full size.
    QCOMPARE(f.send(), std::optional(SendSequence::Outcome::Typed));
    const QSize size = f.form.pad().contentsRect().size();
    QCOMPARE(f.desktop.clipboardImage.size(), size);
    QCOMPARE(test::countPixels(f.desktop.clipboardImage, 0xffffffff), size.width() * size.height());

    f.play("size 3; press L 20,20; move 80,20; release L 80,20");
    const QImage before = f.image();
    QCOMPARE(f.send(), std::optional(SendSequence::Outcome::Typed));
    // The pad looks the same, and the drawing is now its background picture.
    QCOMPARE(f.image(), before);
    QCOMPARE(f.form.pad().backgroundPicture(), before);
    QCOMPARE(f.desktop.clipboardImage.convertToFormat(QImage::Format_RGB32), before);
    QImage png;
    QVERIFY(png.loadFromData(f.desktop.clipboardPng, "PNG"));
    QCOMPARE(png.convertToFormat(QImage::Format_RGB32), before);

    // Later strokes add to it and leave the first clipboard copy alone.
    const QImage first = f.desktop.clipboardImage;
    f.play("press L 20,60; move 80,60; release L 80,60");
    QCOMPARE(f.desktop.clipboardImage, first);
    QCOMPARE(f.send(), std::optional(SendSequence::Outcome::Typed));
    const QImage second = f.desktop.clipboardImage.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(second.pixel(50, 20), 0xff000000);
    QCOMPARE(second.pixel(50, 60), 0xff000000);
    QCOMPARE(f.desktop.typed.size(), 6);
}

QTEST_MAIN(SendTest)
#include "test_send.moc"
