// Tooltips of the main window while another window is the active one, on a real X server.
#include "X11TestKit.h"
#include "app/Form1.h"
#include "support/Controls.h"
#include "support/FakeDesktop.h"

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
        xdotool({"windowactivate", "--sync", QString::number(other.id())});
        QTRY_COMPARE_WITH_TIMEOUT(m_probe.activeWindow(), other.id(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!form.isActiveWindow(), 5000);

        // The pointer comes to rest on the control.
        auto *control = form.findChild<QWidget *>(name);
        QVERIFY(control);
        const QPoint middle = screenMiddle(*control);
        xdotool({"mousemove", QString::number(middle.x() - 3), QString::number(middle.y())});
        xdotool({"mousemove", QString::number(middle.x()), QString::number(middle.y())});
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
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
