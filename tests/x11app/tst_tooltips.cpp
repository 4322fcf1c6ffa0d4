// Tooltips of the main window while another window is the active one, on a real X server.
#include "X11TestKit.h"
#include "app/Form1.h"
#include "support/Controls.h"
#include "support/FakeDesktop.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QToolTip>

using namespace inkvane;
using namespace inkvane::test;

namespace {

void xdotool(const QStringList &arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

// The point on the X screen at the middle of a control.
QPoint screenMiddle(const QWidget &control)
{
    return (QPointF(control.mapToGlobal(control.rect().center())) * control.devicePixelRatioF()).toPoint();
}

// Counts the Enter and ToolTip events a widget gets, for the message of a failure.
class EventCounter : public QObject {
public:
    explicit EventCounter(QWidget &widget) : m_widget(widget) { widget.installEventFilter(this); }
    ~EventCounter() override { m_widget.removeEventFilter(this); }

    int enters = 0;
    int tooltips = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_widget && event->type() == QEvent::Enter)
            ++enters;
        if (watched == &m_widget && event->type() == QEvent::ToolTip)
            ++tooltips;
        return false;
    }

private:
    QWidget &m_widget;
};

} // namespace

class TestTooltips : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showWhileAnotherWindowIsActive_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("btnSend") << "btnSend" << "拷贝手写板内容并发送";
        QTest::newRow("cmdResetWnd") << "cmdResetWnd" << "重新查找锁定QQ/QQ群/TM/RTX窗体";
        QTest::newRow("cboSendType") << "cboSendType" << "发送方式";
    }

    void showWhileAnotherWindowIsActive()
    {
        QFETCH(QString, name);
        QFETCH(QString, tooltip);
        FakeDesktop desktop;
        Form1 form(desktop);
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // The conversation window is the active one, as after a send.
        TestWindow other({"--utf8", "与 好友 聊天中", "--geometry", "300x200+700+500"});
        QVERIFY(other.id());
        const QString unsettled = m_probe.settleNewWindows({WindowId(form.winId()), other.id()});
        QVERIFY2(unsettled.isEmpty(), qPrintable(unsettled));
        xdotool({"windowactivate", "--sync", QString::number(other.id())});
        QTRY_COMPARE_WITH_TIMEOUT(m_probe.activeWindow(), other.id(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!form.isActiveWindow(), 5000);

        // The pointer comes to rest on the control. Qt shows a tooltip only for a
        // motion followed by a rest, and a wake-up that comes while the previous row's
        // tooltip is still falling asleep ends that instead: so the pointer moves by a
        // pixel and rests again until the tooltip shows, every move after Qt has seen
        // the pointer inside the control.
        auto *control = form.findChild<QWidget *>(name);
        QVERIFY(control);
        EventCounter seen(*control);
        QPoint middle = screenMiddle(*control);
        xdotool({"mousemove", QString::number(middle.x() - 3), QString::number(middle.y())});
        QElapsedTimer clock;
        clock.start();
        bool shown = false;
        for (int step = 0; !shown && clock.elapsed() < 30000; ++step) {
            // Where Qt has the window may lag behind where the window manager put it.
            middle = screenMiddle(*control);
            xdotool({"mousemove", QString::number(middle.x() + step % 2), QString::number(middle.y())});
            if (!QTest::qWaitFor([&] { return control->underMouse(); }, 3000))
                continue;
            shown = QTest::qWaitFor([&] { return QToolTip::isVisible(); }, 3000);
        }
        QVERIFY2(shown,
                 qPrintable(QStringLiteral("waited 30 s for the tooltip of %1 with the pointer resting at %2,%3: "
                                           "the control got %4 enter and %5 tooltip events, under the mouse: %6")
                                .arg(name)
                                .arg(middle.x())
                                .arg(middle.y())
                                .arg(seen.enters)
                                .arg(seen.tooltips)
                                .arg(control->underMouse() ? "yes" : "no")));
        QCOMPARE(QToolTip::text(), tooltip);
        QVERIFY(!form.isActiveWindow());
        QCOMPARE(m_probe.activeWindow(), other.id());

        QToolTip::hideText();
        xdotool({"mousemove", "1200", "1000"});
    }

private:
    XProbe m_probe;
};

QTEST_MAIN(TestTooltips)
#include "tst_tooltips.moc"
