// The main window at start-up: its state, lists, timers, layout, captions and focus.
#include "app/Form1.h"
#include "pad/Pad.h"
#include "support/FakeDesktop.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace inkvane;

namespace {

QStringList entries(const QComboBox *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startState();
    void sizeListClickSetsPenSize();
    void noTickBeforeStartupHasFinished();
    void layoutFollowsTheWindow_data();
    void layoutFollowsTheWindow();
    void minimiseAndRestoreKeepThePad();
    void captionsAndTooltips_data();
    void captionsAndTooltips();
    void tabOrderAndFocus();
    void stackingOrder();
    void enterAndEscapePressNothing();
};

void StartupTest::startState()
{
    test::FakeDesktop desktop;
    Form1 form(desktop);
    QCOMPARE(form.windowTitle(), QStringLiteral("Inkvane v1.1"));
    QCOMPARE(entries(form.cboPenSize), QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    QCOMPARE(entries(form.cboSendType), QStringList({"Enter", "Ctrl+Enter"}));
    QCOMPARE(entries(form.cboWndType), QStringList({"QQ", "QQ群", "TM", "RTX"}));
    QCOMPARE(form.cboPenSize->currentText(), QStringLiteral("1"));
    QCOMPARE(form.cboSendType->currentText(), QStringLiteral("Ctrl+Enter"));
    QCOMPARE(form.cboWndType->currentText(), QStringLiteral("QQ"));
    for (const QComboBox *list : {form.cboPenSize, form.cboSendType, form.cboWndType})
        QVERIFY(!list->isEditable());

    QCOMPARE(form.m_intPenSize, 1);
    QVERIFY(form.m_isDraw);
    QCOMPARE(form.m_strPenColor, QColor(Qt::black));
    QCOMPARE(form.m_current_x, 0);
    QCOMPARE(form.m_current_y, 0);
    QVERIFY(form.m_isPen);
    QCOMPARE(form.hand_wnd, WindowId{0});
    QVERIFY(!form.isQQwnd);
    QCOMPARE(form.btnEreaser->text(), QStringLiteral("橡皮"));
    QCOMPARE(form.pic1->drawWidth(), 1);

    QCOMPARE(form.Timer1->interval(), 300);
    QCOMPARE(form.Timer2->interval(), 300);
    QVERIFY(form.Timer1->isActive());
    QVERIFY(form.Timer2->isActive());

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage pad = form.pic1->persistentImage();
    QVERIFY(!pad.isNull());
    for (int y = 0; y < pad.height(); ++y)
        for (int x = 0; x < pad.width(); ++x)
            QCOMPARE(pad.pixel(x, y), qRgb(255, 255, 255));
    // The picture holders only store the pointer images.
    QVERIFY(!form.picPen->isVisible());
    QVERIFY(!form.picEreaser->isVisible());
    QCOMPARE(form.picPen->pixmap().size(), QSize(32, 32));
}

void StartupTest::sizeListClickSetsPenSize()
{
    test::FakeDesktop desktop;
    Form1 form(desktop);
    for (int index : {4, 9, 0}) {
        form.cboPenSize->setCurrentIndex(index);
        QCOMPARE(form.m_intPenSize, index + 1);
    }
}

void StartupTest::noTickBeforeStartupHasFinished()
{
    test::FakeDesktop desktop;
    desktop.foreground = WindowId{42};
    desktop.addWindow(42, QStringLiteral("与 好友 聊天中"));
    Form1 form(desktop);
    QVERIFY(desktop.calls.isEmpty());
    QCoreApplication::processEvents();
    QVERIFY(desktop.calls.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(form.isQQwnd, 2000);
    QCOMPARE(form.hand_wnd, WindowId{42});
}

void StartupTest::layoutFollowsTheWindow_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QRect>("pad");
    QTest::newRow("opening size") << QSize(475, 130) << QRect(0, 27, 475, 103);
    QTest::newRow("enlarged") << QSize(900, 500) << QRect(0, 27, 900, 473);
    QTest::newRow("narrow") << QSize(300, 130) << QRect(0, 27, 300, 103);
    QTest::newRow("exactly the strip") << QSize(475, 27) << QRect(0, 27, 475, 0);
    // Too short for the strip: the height stays, the top and width are set.
    QTest::newRow("too short") << QSize(420, 20) << QRect(0, 27, 420, 103);
}

void StartupTest::layoutFollowsTheWindow()
{
    QFETCH(QSize, client);
    QFETCH(QRect, pad);
    test::FakeDesktop desktop;
    Form1 form(desktop);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.geometry(), QRect(206, 222, 475, 130));
    QCOMPARE(form.pic1->geometry(), QRect(0, 27, 475, 103));

    form.setMinimumSize(1, 1);
    form.resize(client);
    QTRY_COMPARE(form.size(), client);
    QCOMPARE(form.pic1->geometry(), pad);
    // Nothing else moves or stretches.
    QCOMPARE(form.btnAbout->geometry(), QRect(456, 3, 17, 20));
    QCOMPARE(form.cboPenSize->geometry(), QRect(3, 3, 41, 20));
    QCOMPARE(form.picPen->geometry(), QRect(16, 96, 17, 17));
    // The pad's drawing matches what shows of it.
    if (!form.pic1->contentsRect().isEmpty())
        QCOMPARE(form.pic1->persistentImage().size(), form.pic1->contentsRect().size());
}

void StartupTest::minimiseAndRestoreKeepThePad()
{
    test::FakeDesktop desktop;
    Form1 form(desktop);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(600, 300);
    QTRY_COMPARE(form.pic1->geometry(), QRect(0, 27, 600, 273));
    form.showMinimized();
    QCoreApplication::processEvents();
    form.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_COMPARE(form.pic1->geometry(), QRect(0, 27, 600, 273));
}

void StartupTest::captionsAndTooltips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("cboPenSize") << "cboPenSize" << "" << "画笔/橡皮大小" << QRect(3, 3, 41, 20);
    QTest::newRow("cboSendType") << "cboSendType" << "" << "发送方式" << QRect(47, 3, 89, 20);
    QTest::newRow("cboWndType") << "cboWndType" << "" << "选择QQ/QQ群/TM/RTX窗体" << QRect(140, 3, 72, 20);
    QTest::newRow("btnColor") << "btnColor" << "颜色" << "画笔颜色" << QRect(216, 3, 41, 20);
    QTest::newRow("cmdClear") << "cmdClear" << "清除" << "清除画板所有内容" << QRect(256, 3, 41, 20);
    QTest::newRow("btnEreaser") << "btnEreaser" << "橡皮" << "橡皮/画笔转化" << QRect(296, 3, 41, 20);
    QTest::newRow("cmdResetWnd") << "cmdResetWnd" << "重置窗体" << "重新查找锁定QQ/QQ群/TM/RTX窗体"
                                 << QRect(336, 3, 65, 20);
    QTest::newRow("btnSend") << "btnSend" << "发送" << "拷贝手写板内容并发送" << QRect(400, 3, 57, 20);
    QTest::newRow("btnAbout") << "btnAbout" << "?" << "关于" << QRect(456, 3, 17, 20);
}

void StartupTest::captionsAndTooltips()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, tooltip);
    QFETCH(QRect, geometry);
    test::FakeDesktop desktop;
    Form1 form(desktop);
    auto *control = form.findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->toolTip(), tooltip);
    QCOMPARE(control->geometry(), geometry);
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(button->text(), caption);
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
}

void StartupTest::tabOrderAndFocus()
{
    test::FakeDesktop desktop;
    Form1 form(desktop);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form.pic1));
    const QList<QWidget *> expected{form.cboPenSize, form.btnSend,     form.cmdClear,   form.cboSendType,
                                    form.btnColor,   form.btnEreaser,  form.cmdResetWnd, form.cboWndType,
                                    form.btnAbout,   form.pic1};
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void StartupTest::stackingOrder()
{
    test::FakeDesktop desktop;
    Form1 form(desktop);
    // Children are painted in this order, later ones in front.
    QList<QWidget *> painted;
    for (QObject *child : form.children()) {
        if (auto *widget = qobject_cast<QWidget *>(child))
            painted << widget;
    }
    const QList<QWidget *> backToFront{form.imgTools,  form.picEreaser, form.picPen,      form.pic1,
                                       form.cboPenSize, form.cboSendType, form.btnColor,  form.cmdClear,
                                       form.btnEreaser, form.cmdResetWnd, form.btnSend,   form.cboWndType,
                                       form.btnAbout};
    QCOMPARE(painted, backToFront);
}

void StartupTest::enterAndEscapePressNothing()
{
    test::FakeDesktop desktop;
    Form1 form(desktop);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QList<QSignalSpy *> spies;
    for (QPushButton *button : form.findChildren<QPushButton *>())
        spies << new QSignalSpy(button, &QPushButton::clicked);
    for (QWidget *focus : {static_cast<QWidget *>(form.pic1), static_cast<QWidget *>(form.btnSend)}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        QTest::keyClick(focus, Qt::Key_Enter);
        QTest::keyClick(focus, Qt::Key_Escape);
    }
    for (QSignalSpy *spy : spies)
        QCOMPARE(spy->count(), 0);
    qDeleteAll(spies);
}

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
