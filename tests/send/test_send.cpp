// The send sequence against a fake desktop: call order, which keys go out, the clipboard picture.
#include "../pad/PadFixture.h"
#include "send/ClipboardPicture.h"
#include "send/SendSequence.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using namespace inkvane;
using inkvane::test::FakeDesktop;
using inkvane::test::PadFixture;

Q_DECLARE_METATYPE(inkvane::test::FakeDesktop::Activation)

namespace {

constexpr WindowId target = 77;

// A main window locked onto a conversation window, timers stopped.
struct Locked : PadFixture {
    Locked()
    {
        form.Timer1->stop();
        form.Timer2->stop();
        desktop.addWindow(target, QStringLiteral("与 好友 聊天中"));
        form.hand_wnd = target;
        form.isQQwnd = true;
    }
    // Clicks send and waits for the sequence to end.
    SendSequence::Outcome send()
    {
        QSignalSpy done(&form.sendSequence(), &SendSequence::finished);
        form.btnSend->click();
        if (done.isEmpty())
            (void)done.wait(4000);
        return done.isEmpty() ? SendSequence::Outcome::NotActivated
                              : done.first().first().value<SendSequence::Outcome>();
    }
};

} // namespace

class SendTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noLockNoCall();
    void callOrder_data();
    void callOrder();
    void whichKeysGoOut_data();
    void whichKeysGoOut();
    void secondClickWhileWaitingTypesOnce();
    void sendFromASmallerPadKeepsOnlyWhatShowed();
    void pngHoldsExactlyThePixels_data();
    void pngHoldsExactlyThePixels();
    void padKeepsTheDrawingAndTheClipboardItsOwnCopy();
};

void SendTest::noLockNoCall()
{
    PadFixture pad;
    pad.form.Timer1->stop();
    pad.form.Timer2->stop();
    pad.desktop.addWindow(target, QStringLiteral("与 好友 聊天中"));
    pad.form.hand_wnd = target;
    pad.form.btnSend->click();
    QTest::qWait(50);
    QVERIFY(pad.desktop.calls.isEmpty());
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
    f.form.cboSendType->setCurrentText(sendType);
    QCOMPARE(f.send(), SendSequence::Outcome::Typed);
    const QSize pad = f.form.pic1->persistentImage().size();
    QCOMPARE(f.desktop.calls, QStringList({
                                  QStringLiteral("requestActivation 77"),
                                  QStringLiteral("clearClipboard"),
                                  QStringLiteral("putImageOnClipboard %1x%2").arg(pad.width()).arg(pad.height()),
                                  QStringLiteral("typeKeys 77 ^v"),
                                  QStringLiteral("typeKeys 77 %1").arg(sendKey),
                              }));
    // The lock and the send key stay.
    QVERIFY(f.form.isQQwnd);
    QCOMPARE(f.form.hand_wnd, target);
    QCOMPARE(f.form.cboSendType->currentText(), sendType);
}

void SendTest::whichKeysGoOut_data()
{
    QTest::addColumn<FakeDesktop::Activation>("activation");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("vanishAfterMs"); // -1: never; 0: gone before the click
    QTest::addColumn<bool>("clipboardAccepts");
    QTest::addColumn<int>("modifierPolls");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<SendSequence::Outcome>("outcome");
    using A = FakeDesktop::Activation;
    using O = SendSequence::Outcome;
    const QStringList both{"^v", "^{enter}"};
    QTest::newRow("active at once") << A::Immediate << 0 << -1 << true << 0 << both << O::Typed;
    QTest::newRow("active late, within the deadline") << A::Late << 400 << -1 << true << 0 << both << O::Typed;
    QTest::newRow("active too late") << A::Late << 1500 << -1 << true << 0 << QStringList() << O::NotActivated;
    QTest::newRow("refuses activation") << A::Never << 0 << -1 << true << 0 << QStringList() << O::NotActivated;
    QTest::newRow("gone before the click") << A::Immediate << 0 << 0 << true << 0 << QStringList() << O::TargetGone;
    QTest::newRow("gone while waiting") << A::Late << 500 << 100 << true << 0 << QStringList() << O::TargetGone;
    QTest::newRow("clipboard refuses the picture")
        << A::Immediate << 0 << -1 << false << 0 << QStringList() << O::ClipboardRefused;
    QTest::newRow("a modifier let go soon") << A::Immediate << 0 << -1 << true << 5 << both << O::Typed;
    QTest::newRow("a modifier held on") << A::Immediate << 0 << -1 << true << 100000 << QStringList()
                                        << O::ModifiersHeld;
}

void SendTest::whichKeysGoOut()
{
    QFETCH(FakeDesktop::Activation, activation);
    QFETCH(int, lateMs);
    QFETCH(int, vanishAfterMs);
    QFETCH(bool, clipboardAccepts);
    QFETCH(int, modifierPolls);
    QFETCH(QStringList, typed);
    QFETCH(SendSequence::Outcome, outcome);
    Locked f;
    f.desktop.windows[target].activation = activation;
    f.desktop.windows[target].lateMs = lateMs;
    f.desktop.clipboardAccepts = clipboardAccepts;
    f.desktop.modifiersHeldPolls = modifierPolls;
    if (vanishAfterMs == 0)
        f.desktop.removeWindow(target);
    else if (vanishAfterMs > 0)
        QTimer::singleShot(vanishAfterMs, [&] { f.desktop.removeWindow(target); });
    QCOMPARE(f.send(), outcome);
    QCOMPARE(f.desktop.typed, typed);
    // The clipboard gets the picture even when no key may go out.
    if (clipboardAccepts)
        QTRY_VERIFY(f.desktop.clipboardHoldsImage);
}

void SendTest::secondClickWhileWaitingTypesOnce()
{
    Locked f;
    f.desktop.windows[target].activation = FakeDesktop::Activation::Late;
    f.desktop.windows[target].lateMs = 200;
    QSignalSpy done(&f.form.sendSequence(), &SendSequence::finished);
    f.form.btnSend->click();
    f.form.btnSend->click();
    QTest::qWait(50);
    f.form.btnSend->click();
    QVERIFY(done.wait(3000));
    QTest::qWait(100);
    QCOMPARE(done.size(), 1);
    QCOMPARE(f.desktop.typed, QStringList({"^v", "^{enter}"}));
    QCOMPARE(f.desktop.callsStartingWith(QStringLiteral("requestActivation")).size(), 1);
}

void SendTest::sendFromASmallerPadKeepsOnlyWhatShowed()
{
    Locked f;
    f.play("size 3; press L 20,20; move 400,80; release L 400,80");
    f.form.setMinimumSize(1, 1);
    f.form.resize(200, 130);
    QTRY_COMPARE(f.image().width(), f.form.pic1->contentsRect().width());
    QCOMPARE(f.send(), SendSequence::Outcome::Typed);
    QCOMPARE(f.desktop.clipboardImage.width(), f.form.pic1->contentsRect().width());
    // The picture became the background: beyond it the pad is white again.
    f.form.resize(475, 130);
    QTRY_COMPARE(f.image().width(), f.form.pic1->contentsRect().width());
    QCOMPARE(f.image().pixel(30, 22), 0xff000000u);
    QCOMPARE(f.image().pixel(400, 80), 0xffffffffu);
    QCOMPARE(f.image().copy(0, 0, 197, 101), f.desktop.clipboardImage.convertToFormat(QImage::Format_RGB32).copy(0, 0, 197, 101));
}

void SendTest::pngHoldsExactlyThePixels_data()
{
    QTest::addColumn<int>("colours");
    QTest::newRow("white pad") << 1;
    QTest::newRow("a few pen colours") << 5;
    QTest::newRow("exactly 256") << 256;
    QTest::newRow("more than a palette holds") << 700;
}

void SendTest::pngHoldsExactlyThePixels()
{
    QFETCH(int, colours);
    QImage picture(473, 101, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int i = 1; i < colours; ++i)
        picture.setPixel(i % 473, i / 473, qRgb(i % 256, (i * 7) % 256, i / 256));
    QImage decoded;
    QVERIFY(decoded.loadFromData(ClipboardPicture::encodePng(picture), "PNG"));
    QCOMPARE(decoded.convertToFormat(QImage::Format_RGB32), picture);
}

void SendTest::padKeepsTheDrawingAndTheClipboardItsOwnCopy()
{
    Locked f;
    // An untouched pad goes out as the white pad at its full size.
    QCOMPARE(f.send(), SendSequence::Outcome::Typed);
    const QSize size = f.form.pic1->contentsRect().size();
    QCOMPARE(f.desktop.clipboardImage.size(), size);
    QCOMPARE(test::countPixels(f.desktop.clipboardImage, 0xffffffff), size.width() * size.height());

    f.play("size 3; press L 20,20; move 80,20; release L 80,20");
    const QImage before = f.image();
    QCOMPARE(f.send(), SendSequence::Outcome::Typed);
    // The pad looks the same, and the drawing is now its background picture.
    QCOMPARE(f.image(), before);
    QCOMPARE(f.form.pic1->backgroundPicture(), before);
    QCOMPARE(f.desktop.clipboardImage.convertToFormat(QImage::Format_RGB32), before);
    QImage png;
    QVERIFY(png.loadFromData(f.desktop.clipboardPng, "PNG"));
    QCOMPARE(png.convertToFormat(QImage::Format_RGB32), before);

    // Later strokes add to it and leave the first clipboard copy alone.
    const QImage first = f.desktop.clipboardImage;
    f.play("press L 20,60; move 80,60; release L 80,60");
    QCOMPARE(f.desktop.clipboardImage, first);
    QCOMPARE(f.send(), SendSequence::Outcome::Typed);
    const QImage second = f.desktop.clipboardImage.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(second.pixel(50, 20), 0xff000000);
    QCOMPARE(second.pixel(50, 60), 0xff000000);
    QCOMPARE(f.desktop.typed.size(), 6);
}

QTEST_MAIN(SendTest)
#include "test_send.moc"
