// The desktop opened on its first use: the main window shows without it, a tick opens it once.
#include "app/Form1.h"
#include "platform/LazyDesktop.h"
#include "support/Controls.h"
#include "support/FakeDesktop.h"

#include <QTimer>

#include <QtTest>

using namespace inkvane;
using inkvane::test::control;
using inkvane::test::FakeDesktop;

// Checks that a LazyDesktop runs its factory at the first call that needs a backend, and just
// once. Each test hands it a lambda that counts its runs and keeps a raw pointer to the
// FakeDesktop it returns. LazyDesktop owns that fake, so the pointer is null before the opening
// and usable only while the desktop lives. One test goes through Form1 and its timers, the other
// calls the desktop directly.
class LazyDesktopTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowShowsBeforeTheDesktopOpens();
    void opensOnceAndPassesEveryCallOn();
};

void LazyDesktopTest::windowShowsBeforeTheDesktopOpens()
{
    int opened = 0;
    FakeDesktop *fake = nullptr;
    LazyDesktop desktop([&]() -> std::unique_ptr<Desktop> {
        ++opened;
        auto backend = std::make_unique<FakeDesktop>();
        fake = backend.get();
        return backend;
    });
    Form1 form(desktop);
    // The form is on the stack, so closing it must not delete it.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    // Held until the window shows, however slowly the platform shows it.
    QTimer *const timers[] = {control<QTimer>(form, "Timer1"), control<QTimer>(form, "Timer2")};
    for (QTimer *timer : timers)
        timer->stop();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Work queued by the showing runs here, so an opening it caused would be counted below.
    QCoreApplication::processEvents();
    QCOMPARE(opened, 0);

    // The timers' ticks ask the desktop for the foreground window.
    for (QTimer *timer : timers)
        timer->start();
    // The condition is tried again until it holds; fake is tested first because it is null until a
    // tick runs the factory.
    QTRY_VERIFY_WITH_TIMEOUT(fake && !fake->callsStartingWith(QStringLiteral("foregroundWindow")).isEmpty(), 5000);
    QCOMPARE(opened, 1);
}

void LazyDesktopTest::opensOnceAndPassesEveryCallOn()
{
    int opened = 0;
    FakeDesktop *fake = nullptr;
    LazyDesktop desktop([&]() -> std::unique_ptr<Desktop> {
        ++opened;
        auto backend = std::make_unique<FakeDesktop>();
        backend->addWindow(7, QStringLiteral("与 好友 聊天中"), QRectF(10, 20, 300, 200));
        backend->foreground = 7;
        fake = backend.get();
        return backend;
    });
    QVERIFY(!desktop.isOpen());
    // This first call runs the factory, so 7 can only come from the foreground set inside it.
    QCOMPARE(desktop.foregroundWindow(), std::optional<WindowId>(7));
    QCOMPARE(desktop.windowTitle(7), std::optional<QString>(QStringLiteral("与 好友 聊天中")));
    QCOMPARE(desktop.windowRect(7), std::optional<QRectF>(QRectF(10, 20, 300, 200)));
    QVERIFY(desktop.windowExists(7));
    QVERIFY(!desktop.windowExists(8));
    QVERIFY(desktop.requestActivation(7));
    QVERIFY(desktop.isActiveWindow(7));
    QVERIFY(desktop.typeKeysInto(7, KeyString::CtrlV));
    QVERIFY(desktop.offerPicture(QImage(4, 4, QImage::Format_RGB32)));
    QVERIFY(desktop.putImageOnClipboard(QImage(4, 4, QImage::Format_RGB32), QByteArray("png")));
    // Ten calls went through by now, and the factory still ran once.
    QCOMPARE(opened, 1);
    QVERIFY(desktop.isOpen());
    QCOMPARE(fake->typed, QStringList{QStringLiteral("^v")});
    QCOMPARE(fake->clipboardPng, QByteArray("png"));
}

QTEST_MAIN(LazyDesktopTest)
#include "test_lazy_desktop.moc"
