// Detection and docking of the main window on a real window manager.
#include "X11TestKit.h"
#include "app/Form1.h"
#include "target/TargetLock.h"
#include "support/Controls.h"
#include "platform/X11Desktop.h"

#include <QComboBox>
#include <QTimer>
#include <QProcess>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace inkvane;
using namespace inkvane::test;

namespace {

// Where our frame must stand: on the target frame's bottom-left corner.
QPoint dockPoint(const QRect &frame)
{
    return QPoint(frame.left(), frame.top() + frame.height());
}

void xdotool(const QStringList &arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

} // namespace

class TestDocking : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_desktop = X11Desktop::open();
        QVERIFY(m_desktop);
    }

    void locksAndDocksBeneathTheTarget()
    {
        Form1 form(*m_desktop);
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const WindowId own = form.winId();
        TestWindow chat({"--utf8", "与 好友 聊天中", "--geometry", "400x300+301+97"});
        QVERIFY(chat.id());

        QVERIFY(m_desktop->requestActivation(chat.id()));
        QTRY_VERIFY_WITH_TIMEOUT(form.lock().isLocked(), 5000);
        QCOMPARE(numberOf(form.lock().window()), chat.id());
        QVERIFY(docksBeneath(own, chat.id()));
        const QSize ownSize = m_probe.frameRect(own)->size();

        // It follows the target when the target moves or changes height.
        xdotool({"windowmove", QString::number(chat.id()), "153", "211"});
        QTRY_COMPARE_WITH_TIMEOUT(m_probe.frameRect(chat.id())->topLeft().x(), 153, 5000);
        QVERIFY(docksBeneath(own, chat.id()));
        // The resize must show before the dock point is compared: until then the
        // old height gives the point the main window stands on already.
        const QSize chatSize = m_probe.frameRect(chat.id())->size();
        xdotool({"windowsize", QString::number(chat.id()), "520", "177"});
        QTRY_VERIFY_WITH_TIMEOUT(m_probe.frameRect(chat.id())->size() != chatSize, 5000);
        QVERIFY(docksBeneath(own, chat.id()));
        QCOMPARE(m_probe.frameRect(own)->size(), ownSize);

        // Dragged away, it comes back at a docking tick.
        test::control<QTimer>(form, "Timer2")->stop();
        QVERIFY(m_desktop->moveWindowFrame(own, QPointF(20, 20)));
        // The probe sees device pixels.
        const QPoint away = (QPointF(20, 20) * form.devicePixelRatioF()).toPoint();
        QTRY_COMPARE_WITH_TIMEOUT(m_probe.frameRect(own)->topLeft(), away, 1000);
        test::control<QTimer>(form, "Timer2")->start();
        QVERIFY(docksBeneath(own, chat.id()));

        // After the reset it stays where it is. (Another window type is chosen
        // first, so the chat window, still in front, is not taken again.)
        test::control<QComboBox>(form, "cboWndType")->setCurrentText(QStringLiteral("RTX"));
        test::control<QPushButton>(form, "cmdResetWnd")->click();
        const QPoint released = m_probe.frameRect(own)->topLeft();
        xdotool({"windowmove", QString::number(chat.id()), "400", "300"});
        QTest::qWait(900);
        QCOMPARE(m_probe.frameRect(own)->topLeft(), released);
    }

    // A window type of the user's own, by class alone: a window titled with just
    // a name, which no built-in type would take, locks and is docked beneath.
    void userTypeByClassLocksAndDocks()
    {
        QTemporaryDir config;
        QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("inkvane"))));
        QFile file(config.filePath(QStringLiteral("inkvane/window-types.conf")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Signal]\nclass = signal\nsend = Enter\n");
        file.close();
        const QByteArray before = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        Form1 form(*m_desktop);
        qputenv("XDG_CONFIG_HOME", before);
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        auto *types = test::control<QComboBox>(form, "cboWndType");
        QCOMPARE(types->count(), 5);
        types->setCurrentText(QStringLiteral("Signal"));
        QCOMPARE(test::control<QComboBox>(form, "cboSendType")->currentText(), QStringLiteral("Enter"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const WindowId own = form.winId();

        // Another program's window with a title of the same kind comes first: not taken.
        TestWindow other({"--utf8", "Alice", "--wm-class", "firefox\\x00Firefox\\x00", "--geometry", "300x200+40+40"});
        TestWindow chat({"--utf8", "Alice", "--wm-class", "signal\\x00Signal\\x00", "--geometry", "400x300+301+97"});
        QVERIFY(other.id() && chat.id());
        // The window manager may still be placing and focusing the new windows: had it
        // focused chat after other was activated, the lock would be taken too early.
        const QString unsettled = m_probe.settleNewWindows({other.id(), chat.id()});
        QVERIFY2(unsettled.isEmpty(), qPrintable(unsettled));
        QVERIFY(m_desktop->requestActivation(other.id()));
        QTRY_COMPARE_WITH_TIMEOUT(numberOf(form.lock().window()), other.id(), 5000);
        QTest::qWait(400);
        QVERIFY(!form.lock().isLocked());

        QVERIFY(m_desktop->requestActivation(chat.id()));
        QTRY_VERIFY_WITH_TIMEOUT(form.lock().isLocked(), 5000);
        QCOMPARE(numberOf(form.lock().window()), chat.id());
        QVERIFY(docksBeneath(own, chat.id()));
        xdotool({"windowmove", QString::number(chat.id()), "153", "211"});
        QTRY_COMPARE_WITH_TIMEOUT(m_probe.frameRect(chat.id())->topLeft().x(), 153, 5000);
        QVERIFY(docksBeneath(own, chat.id()));
    }

    // The user resizes the docked window (its corner, or a tool): it stays with its
    // frame on the dock point, whatever the window manager makes of its gravity.
    void resizedWhileDockedStaysBeneath()
    {
        Form1 form(*m_desktop);
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const WindowId own = form.winId();
        TestWindow chat({"--utf8", "与 好友 聊天中", "--geometry", "400x300+301+97"});
        QVERIFY(chat.id());
        QVERIFY(m_desktop->requestActivation(chat.id()));
        QTRY_VERIFY_WITH_TIMEOUT(form.lock().isLocked(), 5000);
        QVERIFY(docksBeneath(own, chat.id()));
        const QSize before = m_probe.frameRect(own)->size();

        xdotool({"windowsize", QString::number(own), "460", "380"});
        QTRY_VERIFY_WITH_TIMEOUT(m_probe.frameRect(own)->size() != before, 5000);
        QVERIFY(docksBeneath(own, chat.id()));
        // And it keeps following the target after the resize.
        xdotool({"windowmove", QString::number(chat.id()), "153", "211"});
        QTRY_COMPARE_WITH_TIMEOUT(m_probe.frameRect(chat.id())->topLeft().x(), 153, 5000);
        QVERIFY(docksBeneath(own, chat.id()));
        QTest::qWait(600);
        QCOMPARE(m_probe.frameRect(own)->topLeft(), dockPoint(*m_probe.frameRect(chat.id())));
    }

    void closedTargetLeavesTheWindowWhereItIs()
    {
        Form1 form(*m_desktop);
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        test::control<QComboBox>(form, "cboWndType")->setCurrentText(QStringLiteral("RTX"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const WindowId own = form.winId();
        auto chat = std::make_unique<TestWindow>(QStringList{"--utf8", "与李四对话中", "--geometry", "300x200+150+60"});
        QVERIFY(chat->id());
        QVERIFY(m_desktop->requestActivation(chat->id()));
        QTRY_VERIFY_WITH_TIMEOUT(form.lock().isLocked(), 5000);
        QVERIFY(docksBeneath(own, chat->id()));
        const QPoint docked = m_probe.frameRect(own)->topLeft();

        StderrCapture errors;
        chat->kill();
        QTest::qWait(1200);
        QCOMPARE(m_probe.frameRect(own)->topLeft(), docked);
        QVERIFY(form.lock().isLocked());
        const QByteArray printed = errors.take();
        QVERIFY2(printed.isEmpty(), printed.constData());
    }

private:
    // Waits until the main window's frame stands on the target's dock point, and
    // says whether it did. The two frames are read one after the other while the
    // window manager may act between the reads, so a match counts when first
    // seen: a second read, as QTRY_COMPARE makes after its wait, may find the
    // target changed and the main window not yet moved after it (a tick later).
    bool docksBeneath(WindowId own, WindowId target, int timeout = 5000)
    {
        std::optional<QRect> ownFrame, targetFrame;
        const bool docked = QTest::qWaitFor(
            [&] {
                ownFrame = m_probe.frameRect(own);
                targetFrame = m_probe.frameRect(target);
                return ownFrame && targetFrame && ownFrame->topLeft() == dockPoint(*targetFrame);
            },
            timeout);
        if (!docked)
            qWarning() << "not docked: own frame" << ownFrame.value_or(QRect()) << "target frame"
                       << targetFrame.value_or(QRect());
        return docked;
    }

    std::unique_ptr<X11Desktop> m_desktop;
    XProbe m_probe;
};

QTEST_MAIN(TestDocking)
#include "tst_docking.moc"
