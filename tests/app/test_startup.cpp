// The main window at start-up: its state, lists, timers, layout, captions and focus.
#include "app/Form1.h"
#include "pad/Pad.h"
#include "send/SendSequence.h"
#include "support/Controls.h"
#include "support/FakeDesktop.h"
#include "target/TargetLock.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <utility>

using namespace inkvane;
using inkvane::test::control;

namespace {

// Builds the main window on a FakeDesktop and checks it as constructed, as shown, and as its
// controls are worked. Controls are found by object name, and the effects are read back from the
// pad, the target lock, the send sequence or the calls the desktop recorded. The desktop is
// declared before the form in each test, so it is destroyed after the form that uses it. A slot
// ending in _data fills the rows for the test of the same name, which then runs once per row.
QStringList entries(const QComboBox *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

// The columns where two pictures of the same size differ; empty when they are the same.
std::pair<int, int> differingColumns(const QImage &a, const QImage &b)
{
    // -1 means that no column has differed yet, so equal pictures give {-1, -1}.
    int first = -1, last = -1;
    for (int x = 0; x < a.width(); ++x) {
        for (int y = 0; y < a.height(); ++y) {
            // One differing pixel settles a column, so the rest of it is skipped. Columns go left
            // to right, so last ends at the rightmost one: differences in columns 4 and 9 give {4,
            // 9}, even if those between are equal.
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

} // namespace

// Qt Test runs the slots in the order declared and calls the _data ones itself, just before the
// tests they feed.
class StartupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startState();
    void controlsReachTheirOwners();
    void sizeListClickSetsPenSize();
    void noTickBeforeStartupHasFinished();
    void layoutFollowsTheWindow_data();
    void layoutFollowsTheWindow();
    void minimiseAndRestoreKeepThePad();
    void captionsAndTooltips_data();
    void captionsAndTooltips();
    void listsShowTheirWidestEntryWhole_data();
    void listsShowTheirWidestEntryWhole();
    void tabOrderAndFocus();
    void toolbarClicksLeaveTheFocusInThePad_data();
    void toolbarClicksLeaveTheFocusInThePad();
    void stackingOrder();
    void enterAndEscapePressNothing();
};

// The first checks need no visible window and no event loop: they read what the constructor left.
// The drawing is checked after show, once the pad has its place on the screen.
void StartupTest::startState()
{
    test::FakeDesktop desktop;
    Form1 form(desktop);
    QCOMPARE(form.windowTitle(), QStringLiteral("Inkvane v1.1"));
    QCOMPARE(entries(control<QComboBox>(form, "cboPenSize")), QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    QCOMPARE(entries(control<QComboBox>(form, "cboSendType")), QStringList({"Enter", "Ctrl+Enter"}));
    QCOMPARE(entries(control<QComboBox>(form, "cboWndType")), QStringList({"QQ", "QQ群", "TM", "RTX"}));
    QCOMPARE(control<QComboBox>(form, "cboPenSize")->currentText(), QStringLiteral("1"));
    QCOMPARE(control<QComboBox>(form, "cboSendType")->currentText(), QStringLiteral("Ctrl+Enter"));
    QCOMPARE(control<QComboBox>(form, "cboWndType")->currentText(), QStringLiteral("QQ"));
    // The choices are fixed: a list that took typed text could hold a value with no matching size,
    // key or window type.
    for (const QComboBox *list : {control<QComboBox>(form, "cboPenSize"), control<QComboBox>(form, "cboSendType"), control<QComboBox>(form, "cboWndType")})
        QVERIFY(!list->isEditable());

    const Pad &pad = form.pad();
    QCOMPARE(pad.penSize(), 1);
    QVERIFY(pad.isDrawing());
    QCOMPARE(pad.penColour(), QColor(Qt::black));
    QCOMPARE(pad.currentPosition(), QPoint(0, 0));
    QVERIFY(pad.isPenMode());
    // Both timers are running by now, but no event loop has handled a tick, so nothing can have
    // been locked yet.
    QCOMPARE(form.lock().window(), WindowId{0});
    QVERIFY(!form.lock().isLocked());
    QCOMPARE(form.lock().windowType(), WindowType::QQ);
    QCOMPARE(form.sendSequence().sendKey(), KeyString::CtrlEnter);
    QCOMPARE(control<QPushButton>(form, "btnEreaser")->text(), QStringLiteral("橡皮"));

    QCOMPARE(control<QTimer>(form, "Timer1")->interval(), 300);
    QCOMPARE(control<QTimer>(form, "Timer2")->interval(), 300);
    QVERIFY(control<QTimer>(form, "Timer1")->isActive());
    QVERIFY(control<QTimer>(form, "Timer2")->isActive());

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage drawing = pad.persistentImage();
    // A null image has no pixels, and the loops below would then pass without comparing anything.
    QVERIFY(!drawing.isNull());
    for (int y = 0; y < drawing.height(); ++y)
        for (int x = 0; x < drawing.width(); ++x)
            QCOMPARE(drawing.pixel(x, y), qRgb(255, 255, 255));
    // The picture holders only store the pointer images.
    QVERIFY(!control<QLabel>(form, "picPen")->isVisible());
    QVERIFY(!control<QLabel>(form, "picEreaser")->isVisible());
    QCOMPARE(control<QLabel>(form, "picPen")->pixmap().size(), QSize(32, 32));
    // They hold the very images the pad shows.
    QCOMPARE(pad.penPointerImage().cacheKey(), control<QLabel>(form, "picPen")->pixmap().cacheKey());
    // Cache keys match when two pixmaps share the same data, which is stricter than comparing
    // pixels: an equal copy made separately would fail.
    QCOMPARE(pad.eraserPointerImage().cacheKey(), control<QLabel>(form, "picEreaser")->pixmap().cacheKey());
}

void StartupTest::controlsReachTheirOwners()
{
    // Each row works one control of a fresh window, its timers stopped, and
    // checks that the owner of the work saw it.
    struct Row {
        // Serves as the failure message, so a failed row names its control.
        const char *control;
        std::function<void(test::FakeDesktop &, Form1 &)> work;
        std::function<bool(const test::FakeDesktop &, Form1 &)> reached;
    };
    // One tick of a stopped timer, handled by the window before the spy sees it.
    static const auto tick = [](QTimer *timer) {
        // The spy connects after the window did, and direct connections run in the order they were
        // made. Once the spy has counted the tick, the window's handler has therefore finished.
        QSignalSpy ticked(timer, &QTimer::timeout);
        // Single shot keeps it to one tick; with an interval of 0 a repeating timer would go on
        // firing while events are handled.
        timer->setSingleShot(true);
        timer->start(0);
        (void)ticked.wait(2000);
    };
    // Puts a chat window in the foreground and has the lock detect it at once, without waiting for
    // a timer.
    const auto lockOn = [](test::FakeDesktop &desktop, Form1 &form) {
        desktop.addWindow(9, QStringLiteral("与 好友 聊天中"));
        desktop.foreground = WindowId{9};
        form.lock().detect();
        // Drops the calls made while locking, so a row sees just those its own control caused. The
        // btnSend row depends on this when it reads the first call.
        desktop.calls.clear();
    };
    const QList<Row> rows{
        {"cboPenSize", [](auto &, Form1 &form) { control<QComboBox>(form, "cboPenSize")->setCurrentIndex(6); },
         [](auto &, Form1 &form) { return form.pad().penSize() == 7; }},
        {"cboSendType", [](auto &, Form1 &form) { control<QComboBox>(form, "cboSendType")->setCurrentIndex(0); },
         [](auto &, Form1 &form) { return form.sendSequence().sendKey() == KeyString::Enter; }},
        {"cboWndType", [](auto &, Form1 &form) { control<QComboBox>(form, "cboWndType")->setCurrentIndex(2); },
         [](auto &, Form1 &form) { return form.lock().windowType() == WindowType::TM; }},
        {"btnColor",
         [](test::FakeDesktop &desktop, Form1 &form) {
             // The fake desktop answers the colour question with this value, so the click does not
             // wait for a user.
             desktop.colourChoice = QColor(Qt::red);
             control<QPushButton>(form, "btnColor")->click();
         },
         [](auto &, Form1 &form) { return form.pad().penColour() == QColor(Qt::red); }},
        {"btnEreaser", [](auto &, Form1 &form) { control<QPushButton>(form, "btnEreaser")->click(); },
         [](auto &, Form1 &form) { return !form.pad().isPenMode(); }},
        {"cmdClear",
         [](auto &, Form1 &form) {
             // The pad is given a picture to lose; with none set, the check for a null background
             // would pass even if the click did nothing.
             form.pad().setBackgroundPicture(QImage(QSize(10, 10), QImage::Format_RGB32));
             control<QPushButton>(form, "cmdClear")->click();
         },
         [](auto &, Form1 &form) { return form.pad().backgroundPicture().isNull(); }},
        {"cmdResetWnd",
         [lockOn](test::FakeDesktop &desktop, Form1 &form) {
             lockOn(desktop, form);
             control<QPushButton>(form, "cmdResetWnd")->click();
         },
         [](auto &, Form1 &form) { return !form.lock().isLocked(); }},
        {"btnSend",
         [lockOn](test::FakeDesktop &desktop, Form1 &form) {
             lockOn(desktop, form);
             control<QPushButton>(form, "btnSend")->click();
         },
         [](const test::FakeDesktop &desktop, Form1 &form) {
             // value(0) gives an empty string when no call was recorded, so that case fails the
             // comparison and does not index an empty list.
             return form.sendSequence().busy() && desktop.calls.value(0) == QLatin1String("requestActivation 9");
         }},
        {"btnAbout", [](auto &, Form1 &form) { control<QPushButton>(form, "btnAbout")->click(); },
         [](auto &, Form1 &form) { return form.aboutWindow() && form.aboutWindow()->isVisible(); }},
        {"Timer1",
         [](test::FakeDesktop &desktop, Form1 &form) {
             // The window is set up without lockOn, because locking onto it is the very work the
             // tick has to do.
             desktop.addWindow(9, QStringLiteral("与 好友 聊天中"));
             desktop.foreground = WindowId{9};
             tick(control<QTimer>(form, "Timer1"));
         },
         [](auto &, Form1 &form) { return form.lock().isLocked() && form.lock().window() == 9; }},
        {"Timer2",
         [lockOn](test::FakeDesktop &desktop, Form1 &form) {
             lockOn(desktop, form);
             tick(control<QTimer>(form, "Timer2"));
         },
         [](const test::FakeDesktop &desktop, Form1 &form) {
             // The desktop must have been asked for one move, and of this form: a second move or
             // another window makes the lists differ.
             return desktop.movedWindows == QList<WindowId>{form.winId()}
                 && desktop.moves == QList<QPointF>{QPointF(100, 400)};
         }},
        {"pic1",
         [](auto &, Form1 &form) {
             Pad *pad = control<Pad>(form, "pic1");
             // The press is in the pad's widget coordinates and the drawing starts one pixel in
             // from the edge each way, so (21, 11) marks pixel (20, 10) of the image.
             QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(21, 11));
             QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(21, 11));
         },
         [](auto &, Form1 &form) {
             // isDrawing is true in a new window, so finding it false shows that the pad handled
             // the mouse events.
             return form.pad().persistentImage().pixel(20, 10) == qRgb(0, 0, 0) && !form.pad().isDrawing();
         }},
    };
    for (const Row &row : rows) {
        test::FakeDesktop desktop;
        Form1 form(desktop);
        form.setAttribute(Qt::WA_DeleteOnClose, false);
        // The timers stop before the event loop first runs. A tick during the wait for exposure
        // could otherwise lock a window or move the form, and the row would see work its control
        // did not do.
        control<QTimer>(form, "Timer1")->stop();
        control<QTimer>(form, "Timer2")->stop();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        row.work(desktop, form);
        QVERIFY2(row.reached(desktop, form), row.control);
        // The About window has no parent, so it would not go away with the form at the end of the
        // round.
        if (form.aboutWindow())
            form.aboutWindow()->close();
        // A started send goes on after the click. Waiting lets it finish before the form and the
        // desktop it uses are destroyed.
        QTRY_VERIFY(!form.sendSequence().busy());
    }
}

// The list's index counts from 0 and the pen size from 1, so 4, 9 and 0 give 5, 10 and 1. Index 0
// comes last because it is the starting choice, and choosing the current entry again signals no
// change.
void StartupTest::sizeListClickSetsPenSize()
{
    test::FakeDesktop desktop;
    Form1 form(desktop);
    for (int index : {4, 9, 0}) {
        control<QComboBox>(form, "cboPenSize")->setCurrentIndex(index);
        QCOMPARE(form.pad().penSize(), index + 1);
    }
}

void StartupTest::noTickBeforeStartupHasFinished()
{
    test::FakeDesktop desktop;
    // The chat window is in place before the form exists, so a tick that came too early would find
    // it and leave a call in the record.
    desktop.foreground = WindowId{42};
    desktop.addWindow(42, QStringLiteral("与 好友 聊天中"));
    Form1 form(desktop);
    QVERIFY(desktop.calls.isEmpty());
    // Handles what is already waiting. The timers were started with 300 ms and are not due, so the
    // record must still be empty.
    QCoreApplication::processEvents();
    QVERIFY(desktop.calls.isEmpty());
    // Allows far more than the 300 ms interval, as a loaded machine may tick late.
    QTRY_VERIFY_WITH_TIMEOUT(form.lock().isLocked(), 2000);
    QCOMPARE(form.lock().window(), WindowId{42});
}

void StartupTest::layoutFollowsTheWindow_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QRect>("pad");
    // The pad starts below the 27 pixel strip and takes the rest: 130 - 27 = 103 here, and 500 -
    // 27 = 473 in the next row.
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
    // Pins the opening layout first. The "too short" row builds on it, since the height it expects
    // is the one left over from here.
    QCOMPARE(form.geometry(), QRect(206, 222, 475, 130));
    QCOMPARE(form.pad().geometry(), QRect(0, 27, 475, 103));

    // A minimum size would stop the smaller rows from reaching the size they ask for.
    form.setMinimumSize(1, 1);
    form.resize(client);
    // The window system may grant the size later, so the pad is compared after the form has really
    // reached it.
    QTRY_COMPARE(form.size(), client);
    QCOMPARE(form.pad().geometry(), pad);
    // Nothing else moves or stretches.
    QCOMPARE(control<QPushButton>(form, "btnAbout")->geometry(), QRect(456, 3, 17, 20));
    QCOMPARE(control<QComboBox>(form, "cboPenSize")->geometry(), QRect(3, 3, 41, 20));
    QCOMPARE(control<QLabel>(form, "picPen")->geometry(), QRect(16, 96, 17, 17));
    // The pad's drawing matches what shows of it.
    if (!form.pad().contentsRect().isEmpty())
        QCOMPARE(form.pad().persistentImage().size(), form.pad().contentsRect().size());
}

void StartupTest::minimiseAndRestoreKeepThePad()
{
    test::FakeDesktop desktop;
    Form1 form(desktop);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // A size other than the opening one, so falling back to the opening layout on restore would
    // show. The pad's height is 300 - 27 = 273.
    form.resize(600, 300);
    QTRY_COMPARE(form.pad().geometry(), QRect(0, 27, 600, 273));
    form.showMinimized();
    // Lets the events of the minimising reach the form before it is restored; otherwise the two
    // could pass without the layout being put to the test.
    QCoreApplication::processEvents();
    form.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_COMPARE(form.pad().geometry(), QRect(0, 27, 600, 273));
}

void StartupTest::captionsAndTooltips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QRect>("geometry");
    // The three lists leave the caption empty. The test compares captions for push buttons alone,
    // so nothing is checked against that text.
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
    // This variable hides the control helper inside the function, so the lookup goes through
    // findChild, which also suits a row whose widget type is not known in advance.
    auto *control = form.findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->toolTip(), tooltip);
    QCOMPARE(control->geometry(), geometry);
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(button->text(), caption);
        // A default or auto-default button can be pressed by Enter from elsewhere in a window;
        // enterAndEscapePressNothing checks the same rule with real keys.
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
}

void StartupTest::listsShowTheirWidestEntryWhole_data()
{
    // Qt's own default font on an X11 desktop (9 pt Sans Serif), and KDE's 10 pt.
    QTest::addColumn<QString>("name");
    // 0 means that the application's font is left as it is.
    QTest::addColumn<int>("pointSize");
    for (const char *name : {"cboPenSize", "cboSendType", "cboWndType"}) {
        QTest::addRow("%s, default font", name) << name << 0;
        QTest::addRow("%s, 10 pt", name) << name << 10;
    }
}

void StartupTest::listsShowTheirWidestEntryWhole()
{
    QFETCH(QString, name);
    QFETCH(int, pointSize);
    const QFont original = QApplication::font();
    // A failed check returns from the function at once. The guard restores the font on that way
    // out too, so later tests do not inherit it.
    const auto restoreFont = qScopeGuard([&original] { QApplication::setFont(original); });
    // The font has to be in force before the form is built, because the controls take it over as
    // they are created.
    if (pointSize > 0) {
        QFont font = original;
        font.setPointSize(pointSize);
        QApplication::setFont(font);
    }
    test::FakeDesktop desktop;
    Form1 form(desktop);
    auto *list = form.findChild<QComboBox *>(name);
    QVERIFY(list);
    // Kept for the last check: the text must fit in the given place, not by making the list
    // larger.
    const QRect laidOut = list->geometry();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    const QFontMetrics metrics(list->font());
    // Holds an index, not a width. Entry 0 is the first candidate, so the loop starts at 1, and of
    // two equally wide entries the earlier stays.
    int widest = 0;
    for (int i = 1; i < list->count(); ++i) {
        if (metrics.horizontalAdvance(list->itemText(i)) > metrics.horizontalAdvance(list->itemText(widest)))
            widest = i;
    }
    const QString entry = list->itemText(widest);
    list->setCurrentIndex(widest);
    // The two grabs differ in the entry's text alone, so the columns where they differ are those
    // its letters cover. Frame, background and arrow cancel out.
    const QImage shown = list->grab().toImage();
    list->setItemText(widest, QString());
    const QImage blank = list->grab().toImage();
    // Puts the text back before the geometry is compared at the end.
    list->setItemText(widest, entry);

    // Everything the entry's letters cover is drawn, and none of it under the arrow.
    const auto [first, last] = differingColumns(shown, blank);
    // first is -1 when both grabs are alike, which means that no letter showed at all.
    QVERIFY2(first >= 0, qPrintable(entry + QStringLiteral(" is not drawn")));
    const qreal ratio = shown.devicePixelRatio();
    // Grabs are in device pixels and font metrics in logical ones. At a ratio of 2, columns 10 to
    // 69 are 60 device pixels and count as 30.
    const int inked = qRound((last - first + 1) / ratio);
    // The tight box is the space the letters themselves fill, without side bearings. Up to one
    // pixel less is accepted, which leaves room for rounding.
    QVERIFY2(inked >= metrics.tightBoundingRect(entry).width() - 1,
             qPrintable(QStringLiteral("%1 is cut: %2 of its %3 pixels drawn")
                            .arg(entry).arg(inked).arg(metrics.tightBoundingRect(entry).width())));
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.rect = list->rect();
    // The style decides where the arrow goes, so its place is asked for and not assumed. The
    // answer is in the list's logical coordinates, hence the division of last in the next check.
    const QRect arrow = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, list);
    QVERIFY2(last / ratio < arrow.left(), qPrintable(entry + QStringLiteral(" runs into the arrow")));
    QCOMPARE(list->geometry(), laidOut);
}

void StartupTest::tabOrderAndFocus()
{
    test::FakeDesktop desktop;
    Form1 form(desktop);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The walk below starts from the pad, so the first Tab has to lead to the size list.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>((&form.pad())));
    // Ends with the pad, so the tenth Tab also proves that the order closes into a ring.
    const QList<QWidget *> expected{control<QComboBox>(form, "cboPenSize"), control<QPushButton>(form, "btnSend"),     control<QPushButton>(form, "cmdClear"),   control<QComboBox>(form, "cboSendType"),
                                    control<QPushButton>(form, "btnColor"),   control<QPushButton>(form, "btnEreaser"),  control<QPushButton>(form, "cmdResetWnd"), control<QComboBox>(form, "cboWndType"),
                                    control<QPushButton>(form, "btnAbout"),   (&form.pad())};
    for (QWidget *next : expected) {
        // The key goes to whichever widget has the focus at that moment, so the walk follows the
        // real chain and fails at its first wrong step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void StartupTest::toolbarClicksLeaveTheFocusInThePad_data()
{
    // The control clicked after a stroke, and whether Ctrl+Z then brings the stroke back
    // (it takes back the clear) or takes it away (it takes back the stroke).
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("strokeBack");
    QTest::newRow("清除, then the clear is taken back") << "cmdClear" << true;
    QTest::newRow("橡皮") << "btnEreaser" << false;
    QTest::newRow("颜色") << "btnColor" << false;
    QTest::newRow("重置窗体") << "cmdResetWnd" << false;
    QTest::newRow("发送 while unlocked") << "btnSend" << false;
    QTest::newRow("pen size list") << "cboPenSize" << false;
    QTest::newRow("send key list") << "cboSendType" << false;
    QTest::newRow("window type list") << "cboWndType" << false;
}

void StartupTest::toolbarClicksLeaveTheFocusInThePad()
{
    QFETCH(QString, control);
    QFETCH(bool, strokeBack);
    test::FakeDesktop desktop;
    Form1 form(desktop);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    Pad &pad = form.pad();
    // Taken before the stroke, as the picture that undoing the stroke must bring back.
    const QImage blank = pad.persistentImage();
    QTest::mousePress(&pad, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&pad, QPoint(80, 40));
    QTest::mouseRelease(&pad, Qt::LeftButton, {}, QPoint(80, 40));
    const QImage stroke = pad.persistentImage();
    // Without a visible stroke the two pictures would be equal, and the final comparison could not
    // tell undo from no undo.
    QVERIFY(stroke != blank);

    auto *clicked = form.findChild<QWidget *>(control);
    QVERIFY(clicked);
    // A real mouse press can move the focus, according to the widget's focus policy. Calling
    // click() would leave it alone and prove nothing here.
    QTest::mouseClick(clicked, Qt::LeftButton, {}, clicked->rect().center());
    // Pressing a list opens its popup, which would catch the keys that follow, so it is closed
    // first.
    if (auto *list = qobject_cast<QComboBox *>(clicked))
        list->hidePopup();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(&pad));
    // Sent to the focused widget and not straight to the pad, so the undo works only if the focus
    // is truly there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    // After 清除 the clear is the latest change, so one undo gives the stroke. The other controls
    // leave the drawing alone, so the stroke is the latest change and one undo gives the blank
    // pad.
    QCOMPARE(pad.persistentImage(), strokeBack ? stroke : blank);
}

void StartupTest::stackingOrder()
{
    test::FakeDesktop desktop;
    Form1 form(desktop);
    // Children are painted in this order, later ones in front.
    QList<QWidget *> painted;
    // The children also include objects that are not widgets, such as the timers, and the cast
    // leaves those out.
    for (QObject *child : form.children()) {
        if (auto *widget = qobject_cast<QWidget *>(child))
            painted << widget;
    }
    // The picture labels lie behind the pad, and the lists and buttons in front of it. Since the
    // order of the children is the painting order, creating or raising a control at another point
    // changes this list.
    const QList<QWidget *> backToFront{control<QLabel>(form, "imgTools"),  control<QLabel>(form, "picEreaser"), control<QLabel>(form, "picPen"),      (&form.pad()),
                                       control<QComboBox>(form, "cboPenSize"), control<QComboBox>(form, "cboSendType"), control<QPushButton>(form, "btnColor"),  control<QPushButton>(form, "cmdClear"),
                                       control<QPushButton>(form, "btnEreaser"), control<QPushButton>(form, "cmdResetWnd"), control<QPushButton>(form, "btnSend"),   control<QComboBox>(form, "cboWndType"),
                                       control<QPushButton>(form, "btnAbout")};
    QCOMPARE(painted, backToFront);
}

void StartupTest::enterAndEscapePressNothing()
{
    test::FakeDesktop desktop;
    Form1 form(desktop);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QList<QSignalSpy *> spies;
    // Each spy is made on the heap because a QSignalSpy cannot be copied into a list. Every push
    // button gets one, so a press on any of them is noticed, not just on the focused one.
    for (QPushButton *button : form.findChildren<QPushButton *>())
        spies << new QSignalSpy(button, &QPushButton::clicked);
    // Tries the keys from the pad and from a button, since a focused button is where Enter would
    // be most likely to press something.
    for (QWidget *focus : {static_cast<QWidget *>((&form.pad())), static_cast<QWidget *>(control<QPushButton>(form, "btnSend"))}) {
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        // Key_Return is the main key and Key_Enter the one on the number pad; Qt reports them
        // separately, so both are tried.
        QTest::keyClick(focus, Qt::Key_Enter);
        QTest::keyClick(focus, Qt::Key_Escape);
    }
    for (QSignalSpy *spy : spies)
        QCOMPARE(spy->count(), 0);
    qDeleteAll(spies);
}

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
