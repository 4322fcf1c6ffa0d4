// The About window: its controls, the link's looks, the single instance, the link and OK.
#include "about/Form2.h"
#include "app/Form1.h"
#include "support/Controls.h"
#include "support/FakeDesktop.h"
#include "target/TargetLock.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace inkvane;
using inkvane::test::control;

namespace {

// Shows the About window, alone or from the main window, and checks what a user would see and set
// off there. moveOver plays the mouse and lookOf turns the link's font, colour and cursor back
// into one of three looks, so a test compares a single value after each move. The desktop is a
// FakeDesktop, whose records show what a click opened or typed. Start is the look before the mouse
// has touched the link, Hover the one over it, and Rest the one after leaving it, which differs
// from Start.
enum class Look { Start, Hover, Rest };

// Start and Rest both lack the underline, so colour and the cursor attribute tell them apart.
// startColour has to be read from the link before the first move, since afterwards the palette may
// hold another colour.
Look lookOf(const QLabel *link, const QColor &startColour)
{
    const QColor colour = link->palette().color(QPalette::WindowText);
    // A cursor built from a picture reports BitmapCursor as its shape, so a stock pointing hand
    // would not count as Hover.
    if (link->font().underline() && colour == QColor(0, 0, 255) && link->cursor().shape() == Qt::BitmapCursor)
        return Look::Hover;
    // Qt sets WA_SetCursor when a widget is given a cursor and clears it on unsetCursor. Rest
    // therefore means the link still has a cursor of its own, while Start means it has had none.
    if (!link->font().underline() && colour == QColor(0, 0, 0) && link->testAttribute(Qt::WA_SetCursor))
        return Look::Rest;
    if (!link->font().underline() && colour == startColour && !link->testAttribute(Qt::WA_SetCursor))
        return Look::Start;
    // A mixture, such as underlined but not blue, lands here. The value equals none of the
    // enumerators, so a comparison with any look fails.
    return Look(-1);
}

// Delivers the move at once, without moving the real pointer, so no enter or leave event comes
// with it. The point is in the widget's own coordinates. Qt drops a move with no button held for a
// widget without mouse tracking, so the looks also depend on tracking being on.
void moveOver(QWidget *widget, QPoint at)
{
    QMouseEvent event(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// Qt Test runs the slots in the order declared. Each builds its own desktop and windows, so none
// relies on what an earlier one left behind.
class AboutTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowAndControls();
    void linkLooksFollowTheMouse();
    void oneWindowReopenedInItsStartLook();
    void clickOpensTheAddressAndKeepsTheWindow();
    void handPointerMatchesItsTable();
    void okEndsTheProgram();
};

void AboutTest::windowAndControls()
{
    test::FakeDesktop desktop;
    Form2 about(desktop);
    // The window is a local variable, so a close that deleted it would free memory that did not
    // come from new.
    about.setAttribute(Qt::WA_DeleteOnClose, false);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(about.windowTitle(), QStringLiteral("关于"));
    QCOMPARE(about.geometry(), QRect(306, 321, 311, 93));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(about.minimumSize(), about.maximumSize());
    QVERIFY(!(about.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(about.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(about.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(control<QLabel>(about, "Label1")->text(), QStringLiteral("Inkvane "));
    QVERIFY(control<QLabel>(about, "Label1")->font().bold());
    QCOMPARE(control<QLabel>(about, "Label1")->font().pointSize(), 12);
    QCOMPARE(control<QLabel>(about, "Label3")->text(), QStringLiteral("v1.1"));
    QCOMPARE(control<QLabel>(about, "Label2")->text(), QStringLiteral("本软件为免费软件"));
    QCOMPARE(control<QLabel>(about, "Label4")->text(), QStringLiteral(INKVANE_MAKER_URL));
    QCOMPARE(control<QPushButton>(about, "Command1")->text(), QStringLiteral("确定(&O)"));
    QVERIFY(!control<QLabel>(about, "Picture1")->isVisible());
    about.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    // Focus may arrive a little after activation, so the comparison is retried.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(control<QPushButton>(about, "Command1")));
    // The visible controls overlap nothing.
    const QList<QWidget *> shown{control<QLabel>(about, "Label1"), control<QLabel>(about, "Label2"), control<QLabel>(about, "Label3"), control<QLabel>(about, "Label4"), control<QPushButton>(about, "Command1")};
    // Every pair is compared both ways and a control is skipped against itself. Controls that
    // merely touch do not intersect: one covering columns 0 to 9 and one starting at column 10
    // pass.
    for (QWidget *a : shown) {
        QVERIFY(about.rect().contains(a->geometry()));
        for (QWidget *b : shown)
            QVERIFY(a == b || !a->geometry().intersects(b->geometry()));
    }
    // Alt+O presses OK.
    bool pressed = false;
    // Cuts every connection from the button to the window, so the key press below sets the flag
    // without also running the window's own handling of OK.
    QObject::disconnect(control<QPushButton>(about, "Command1"), nullptr, &about, nullptr);
    QObject::connect(control<QPushButton>(about, "Command1"), &QPushButton::clicked, [&] { pressed = true; });
    // The key goes to the window's handle, not to the button, so it has to find the button through
    // the shortcut that "&O" in its text declares. Such a press is an animated click that finishes
    // later, hence the wait.
    QTest::keyClick(about.windowHandle(), Qt::Key_O, Qt::AltModifier);
    QTRY_VERIFY(pressed);
}

void AboutTest::linkLooksFollowTheMouse()
{
    test::FakeDesktop desktop;
    Form2 about(desktop);
    about.setAttribute(Qt::WA_DeleteOnClose, false);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // Read before any move, while the link still has its first colour.
    const QColor start = control<QLabel>(about, "Label4")->palette().color(QPalette::WindowText);
    QCOMPARE(lookOf(control<QLabel>(about, "Label4"), start), Look::Start);
    // Over other labels or the button the look stays as it was.
    moveOver(control<QLabel>(about, "Label1"), {5, 5});
    QCOMPARE(lookOf(control<QLabel>(about, "Label4"), start), Look::Start);
    moveOver(control<QLabel>(about, "Label4"), {5, 5});
    QCOMPARE(lookOf(control<QLabel>(about, "Label4"), start), Look::Hover);
    // The hot spot is the fingertip: the topmost drawn pixel of the hand.
    const QCursor hand = control<QLabel>(about, "Label4")->cursor();
    // With an alpha channel guaranteed, the scan goes row by row and both loops stop once tip has
    // a row. An image whose first drawn pixels are columns 6 and 7 of row 0 gives (6, 0).
    const QImage handImage = hand.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QPoint tip(-1, -1);
    for (int y = 0; y < handImage.height() && tip.y() < 0; ++y)
        for (int x = 0; x < handImage.width() && tip.y() < 0; ++x)
            if (qAlpha(handImage.pixel(x, y)) != 0)
                tip = QPoint(x, y);
    QCOMPARE(hand.hotSpot(), tip);
    moveOver(control<QLabel>(about, "Label2"), {5, 5});
    moveOver(control<QPushButton>(about, "Command1"), {5, 5});
    QCOMPARE(lookOf(control<QLabel>(about, "Label4"), start), Look::Hover);
    // This point is on the window itself, right of the labels and the button, and it is what ends
    // the hover; the moves over other controls just before did not.
    moveOver(&about, {300, 5});
    QCOMPARE(lookOf(control<QLabel>(about, "Label4"), start), Look::Rest);
    moveOver(control<QLabel>(about, "Label4"), {20, 5});
    QCOMPARE(lookOf(control<QLabel>(about, "Label4"), start), Look::Hover);
}

void AboutTest::oneWindowReopenedInItsStartLook()
{
    test::FakeDesktop desktop;
    Form1 form(desktop);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.show();
    control<QPushButton>(form, "btnAbout")->click();
    // A QPointer turns null when its window is deleted, which the wait after the close relies on.
    QPointer<Form2> first = form.aboutWindow();
    QVERIFY(first);
    QVERIFY(QTest::qWaitForWindowExposed(first));
    QVERIFY(!first->parentWidget());
    const QColor start = control<QLabel>(*first, "Label4")->palette().color(QPalette::WindowText);
    moveOver(control<QLabel>(*first, "Label4"), {5, 5});
    // The link is in its hover look by now, and a second click while the window is open must give
    // back the same object.
    control<QPushButton>(form, "btnAbout")->click();
    QCOMPARE(form.aboutWindow(), first.data());
    int abouts = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        abouts += qobject_cast<Form2 *>(w) != nullptr;
    QCOMPARE(abouts, 1);

    // The close box closes it alone; the next click opens it afresh.
    first->close();
    // Deletion on close is left to the event loop, so the pointer clears a little later.
    QTRY_VERIFY(!first);
    QVERIFY(form.isVisible());
    QVERIFY(control<QTimer>(form, "Timer1")->isActive());
    control<QPushButton>(form, "btnAbout")->click();
    QVERIFY(form.aboutWindow());
    // The first window was closed while hovering; a reused window would still show that look here.
    // The colour comes from the first window's start.
    QCOMPARE(lookOf(control<QLabel>(*form.aboutWindow(), "Label4"), start), Look::Start);
    form.aboutWindow()->close();
}

void AboutTest::clickOpensTheAddressAndKeepsTheWindow()
{
    test::FakeDesktop desktop;
    Form2 about(desktop);
    about.setAttribute(Qt::WA_DeleteOnClose, false);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    moveOver(control<QLabel>(about, "Label4"), {5, 5});
    QTest::mouseClick(control<QLabel>(about, "Label4"), Qt::LeftButton, {}, QPoint(10, 8));
    // Comparing the whole list also rejects a second opening of the same address.
    QCOMPARE(desktop.opened, QList<QUrl>{QUrl(QStringLiteral(INKVANE_MAKER_URL))});
    QVERIFY(about.isVisible());
    QVERIFY(control<QLabel>(about, "Label4")->font().underline());
}

void AboutTest::handPointerMatchesItsTable()
{
    // Row: black columns, white columns.
    const QList<std::pair<QList<int>, QList<int>>> table{
        {{6, 7}, {}},
        {{5, 8}, {6, 7}},
        {{5, 8}, {6, 7}},
        {{5, 8}, {6, 7}},
        {{5, 8, 9, 10}, {6, 7}},
        {{5, 8, 10, 11, 12}, {6, 7, 9}},
        {{1, 2, 5, 8, 10, 12, 13, 14}, {6, 7, 9, 11}},
        {{0, 3, 5, 8, 10, 12, 14}, {1, 2, 6, 7, 9, 11, 13}},
        {{0, 4, 5, 12, 14}, {1, 2, 3, 6, 7, 8, 9, 10, 11, 13}},
        {{1, 5, 14}, {2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}},
        {{2, 5, 14}, {3, 4, 6, 7, 8, 9, 10, 11, 12, 13}},
        {{2, 14}, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {{3, 13}, {4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {{4, 13}, {5, 6, 7, 8, 9, 10, 11, 12}},
        {{5, 12}, {6, 7, 8, 9, 10, 11}},
        {{5, 12}, {6, 7, 8, 9, 10, 11}},
    };
    test::FakeDesktop desktop;
    Form2 about(desktop);
    const QImage hand = control<QLabel>(about, "Picture1")->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(hand.size(), QSize(32, 32));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Zero is fully transparent and stands for each pixel the table does not list. In row
            // 1, column 5 is black, column 6 white and column 9 transparent.
            QRgb expected = 0;
            // The table has 16 rows and the image 32, so rows 16 to 31 must not index it and are
            // expected to be transparent.
            if (y < table.size()) {
                if (table[y].first.contains(x))
                    expected = 0xff000000;
                else if (table[y].second.contains(x))
                    expected = 0xffffffff;
            }
            const QRgb actual = hand.pixel(x, y);
            // Two transparent pixels match whatever colour they carry, since it cannot be seen;
            // drawn pixels must match in all four channels.
            QVERIFY2((qAlpha(expected) == 0 && qAlpha(actual) == 0) || actual == expected,
                     qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
        }
    }
}

void AboutTest::okEndsTheProgram()
{
    test::FakeDesktop desktop;
    Form1 form(desktop);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.show();
    // Locks onto a chat window first, so a target for sending exists and the empty records at the
    // end mean that OK sent nothing.
    desktop.addWindow(5, QStringLiteral("与 好友 聊天中"));
    desktop.foreground = WindowId{5};
    form.lock().detect();
    QVERIFY(form.lock().isLocked());
    control<QPushButton>(form, "btnAbout")->click();
    // The zero timer fires once exec runs. A click made before that would ask for the end of a
    // loop that had not started.
    QTimer::singleShot(0, control<QPushButton>(*form.aboutWindow(), "Command1"), &QPushButton::click);
    // Should OK not end the program, the loop ends with another status and the test fails.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    guard.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(desktop.typed.isEmpty());
    QVERIFY(desktop.callsStartingWith(QStringLiteral("putImage")).isEmpty());
}

QTEST_MAIN(AboutTest)
#include "test_about.moc"
