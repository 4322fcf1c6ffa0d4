/*
 * Builds a small fixed-size window and makes one of its labels behave like a web link. An event
 * filter on that label sees its mouse events first: a move turns it blue and underlined with a
 * hand pointer, and a left release on it opens the address through the Desktop reference. A move
 * over the bare surface of the window turns it black again, so the link's look depends on which of
 * the two places the pointer was seen in last. The button ends the application's event loop
 * instead of just closing the window.
 */
#include "Form2.h"

#include "about/Version.h"
#include "resources/Images.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

namespace inkvane {

namespace {

// The parent owns the label and deletes it with itself; the geometry is in the parent's
// coordinates.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, QRect geometry)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

} // namespace

Form2::Form2(Desktop &desktop)
    : QWidget(nullptr)
    , m_desktop(desktop)
{
    // Closing deletes the object, so a pointer kept to it must be one that clears itself, such as
    // QPointer. The next opening builds a new window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("关于"));
    setWindowIcon(pencilIcon());
    // A close box alone: the frame offers neither minimise nor maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setGeometry(306, 321, 311, 93);
    setFixedSize(311, 93);
    // Without tracking, Qt reports moves only while a button is held. The window and the link
    // label each need it, as the setting isn't inherited by children.
    setMouseTracking(true);

    Label1 = makeLabel(this, "Label1", QStringLiteral("Inkvane "), QRect(8, 8, 81, 25));
    QFont title;
    title.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    title.setPointSize(12);
    title.setWeight(QFont::Bold);
    title.setItalic(false);
    title.setUnderline(false);
    Label1->setFont(title);

    Command1 = new QPushButton(QStringLiteral("确定(&O)"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(240, 64, 65, 25);
    Command1->setAutoDefault(false);
    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);

    Label2 = makeLabel(this, "Label2", QStringLiteral("本软件为免费软件"), QRect(8, 40, 225, 17));
    Label3 = makeLabel(this, "Label3", versionText(), QRect(95, 12, 41, 17));
    Label4 = makeLabel(this, "Label4", QStringLiteral(INKVANE_MAKER_URL), QRect(70, 69, 167, 17));
    Label4->setMouseTracking(true);
    // A plain QLabel has no signal for being clicked, so its mouse events are caught by the filter
    // instead.
    Label4->installEventFilter(this);

    // Holds the hand pointer's image; it lies below the client area and never shows.
    Picture1 = new QLabel(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    // Label4_MouseMove reads the image back from this label to build the cursor, so the pixmap
    // must stay set although the label is hidden.
    Picture1->setPixmap(handPointerImage());
    Picture1->setGeometry(192, 112, 20, 20);
    Picture1->hide();

    Command1->setFocus(Qt::OtherFocusReason);
}

void Form2::setLinkLook(const QColor &colour, bool underline)
{
    // Palette and font are changed as copies and set back, which leaves their other properties as
    // they were.
    QPalette palette = Label4->palette();
    palette.setColor(QPalette::WindowText, colour);
    Label4->setPalette(palette);
    QFont font = Label4->font();
    font.setUnderline(underline);
    Label4->setFont(font);
}

void Form2::Label4_MouseMove()
{
    Label4->setCursor(QCursor(Picture1->pixmap(), handHotSpotX, handHotSpotY));
    setLinkLook(QColor(0, 0, 255), true);
}

void Form2::Form_MouseMove()
{
    setLinkLook(QColor(0, 0, 0), false);
}

void Form2::Label4_Click()
{
    m_desktop.openUrl(QUrl(QStringLiteral(INKVANE_MAKER_URL)));
}

void Form2::Command1_Click()
{
    // Ends the whole program at once; nothing is asked and nothing is sent.
    QCoreApplication::exit(0);
}

// Returning true keeps the event from the label and from the window behind it; events of other
// kinds take the normal path.
bool Form2::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Label4) {
        if (event->type() == QEvent::MouseMove) {
            Label4_MouseMove();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The label that got the press also gets the release, even when the pointer has since
            // left it. The test on the rectangle lets the user cancel by dragging away: at x = 170
            // in the 167 pixel wide label nothing opens.
            if (mouse->button() == Qt::LeftButton && Label4->rect().contains(mouse->position().toPoint()))
                Label4_Click();
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A point such as (20, 45) lies on Label2 and leaves the link as it is, while (5, 60) hits no
// child and resets it.
void Form2::mouseMoveEvent(QMouseEvent *event)
{
    // Moves over the other labels reach the window too; only the bare surface counts.
    if (!childAt(event->position().toPoint()))
        Form_MouseMove();
    QWidget::mouseMoveEvent(event);
}

} // namespace inkvane
