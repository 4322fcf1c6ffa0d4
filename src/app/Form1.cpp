#include "Form1.h"
#include "ListStyle.h"
#include "WindowTypeList.h"
#include "WindowTypesNotice.h"

#include "about/Version.h"
#include "pad/Pad.h"
#include "platform/UserText.h"
#include "resources/Images.h"
#include "send/SendSequence.h"
#include "target/TargetLock.h"
#include "target/WindowTypesFile.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace inkvane {

namespace {

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption,
                        const QString &tooltip, QRect geometry)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(tooltip);
    button->setGeometry(geometry);
    button->setAutoDefault(false);
    button->setDefault(false);
    // Reached by Tab, but a click leaves the focus where it was: the pad keeps it,
    // so Ctrl+Z right after "清除" takes the clear back.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QComboBox *makeList(QWidget *parent, const char *name, const QString &tooltip, QRect geometry)
{
    auto *list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->setEditable(false);
    list->setToolTip(tooltip);
    list->setGeometry(geometry);
    // Drawn with a narrow arrow: the laid-out width then holds the widest entry.
    list->setStyle(ListStyle::instance());
    // Like the buttons: a choice made with the mouse leaves the focus in the pad.
    list->setFocusPolicy(Qt::TabFocus);
    return list;
}

// True for a window of this program (the main window, the About window, the colour
// dialog): one of them has the window's handle, which the desktop's ids keep in their
// low 32 bits, and its title.
bool isOwnWindow(WindowId window, const QString &title)
{
    const auto handleOf = [](WindowId id) { return id & 0xFFFFFFFFu; };
    for (const QWindow *own : QGuiApplication::topLevelWindows()) {
        if (own->handle() && handleOf(WindowId(own->winId())) == handleOf(window) && own->title() == title)
            return true;
    }
    return false;
}

QLabel *makePictureHolder(QWidget *parent, const char *name, const QPixmap &image, QRect geometry)
{
    // It only stores a pointer image: never shown, never focused.
    auto *holder = new QLabel(parent);
    holder->setObjectName(QLatin1String(name));
    holder->setPixmap(image);
    holder->setGeometry(geometry);
    holder->setFocusPolicy(Qt::NoFocus);
    holder->hide();
    return holder;
}

} // namespace

Form1::Form1(Desktop &desktop, QWidget *parent)
    : Form1(desktop, std::future<WindowTypesFile>(), parent)
{
}

Form1::Form1(Desktop &desktop, std::future<WindowTypesFile> userTypes, QWidget *parent)
    : QWidget(parent)
    , m_desktop(desktop)
    , m_userTypesRead(std::move(userTypes))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Docked, the window is used while the conversation window is the active one:
    // its tooltips show whenever the pointer rests on a control.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setWindowTitle(QStringLiteral("Inkvane ") + versionText());
    setWindowIcon(pencilIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setGeometry(206, 222, 475, 130);

    m_lock = std::make_unique<TargetLock>(m_desktop);
    m_lock->setOwnWindows(isOwnWindow);
    m_send = new SendSequence(m_desktop, this);
    createControls();
    // The PNG of the drawing is made while the user looks, ready for the send.
    connect(pic1, &Pad::drawingSettled, this,
            [this] { m_send->preparePng([pad = pic1] { return pad->persistentImage(); }); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(300);
    connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(300);
    connect(Timer2, &QTimer::timeout, this, &Form1::Timer2_Timer);
    // Counting from creation on; its ticks are handled from the event loop,
    // so never before the start-up handler below has finished.
    Timer2->start();

    Form_Load();
}

Form1::~Form1() = default;

void Form1::createControls()
{
    imgTools = new QLabel(this);
    imgTools->setObjectName(QStringLiteral("imgTools"));
    imgTools->setGeometry(0, 0, 481, 27);
    imgTools->lower();

    picEreaser = makePictureHolder(this, "picEreaser", eraserCursorImage(), QRect(40, 96, 17, 17));
    picPen = makePictureHolder(this, "picPen", penCursorImage(), QRect(16, 96, 17, 17));

    pic1 = new Pad(this);
    pic1->setObjectName(QStringLiteral("pic1"));
    pic1->setGeometry(0, 24, 473, 105);
    pic1->setPointerImages(picPen->pixmap(), picEreaser->pixmap());

    cboPenSize = makeList(this, "cboPenSize", QStringLiteral("画笔/橡皮大小"), QRect(3, 3, 41, 20));
    cboSendType = makeList(this, "cboSendType", QStringLiteral("发送方式"), QRect(47, 3, 89, 20));
    btnColor = makeButton(this, "btnColor", QStringLiteral("颜色"), QStringLiteral("画笔颜色"),
                          QRect(216, 3, 41, 20));
    cmdClear = makeButton(this, "cmdClear", QStringLiteral("清除"), QStringLiteral("清除画板所有内容"),
                          QRect(256, 3, 41, 20));
    btnEreaser = makeButton(this, "btnEreaser", QStringLiteral("橡皮"), QStringLiteral("橡皮/画笔转化"),
                            QRect(296, 3, 41, 20));
    cmdResetWnd = makeButton(this, "cmdResetWnd", QStringLiteral("重置窗体"),
                             QStringLiteral("重新查找锁定QQ/QQ群/TM/RTX窗体"), QRect(336, 3, 65, 20));
    btnSend = makeButton(this, "btnSend", QStringLiteral("发送"), QStringLiteral("拷贝手写板内容并发送"),
                         QRect(400, 3, 57, 20));
    cboWndType = makeList(this, "cboWndType", QStringLiteral("选择QQ/QQ群/TM/RTX窗体"), QRect(140, 3, 72, 20));
    btnAbout = makeButton(this, "btnAbout", QStringLiteral("?"), QStringLiteral("关于"), QRect(456, 3, 17, 20));

    connect(btnAbout, &QPushButton::clicked, this, &Form1::btnAbout_Click);
    connect(btnColor, &QPushButton::clicked, this, &Form1::btnColor_Click);
    connect(btnEreaser, &QPushButton::clicked, this, &Form1::btnEreaser_Click);
    connect(btnSend, &QPushButton::clicked, this, &Form1::btnSend_Click);
    connect(cmdClear, &QPushButton::clicked, this, &Form1::cmdClear_Click);
    connect(cmdResetWnd, &QPushButton::clicked, this, &Form1::cmdResetWnd_Click);
    connect(cboPenSize, &QComboBox::currentIndexChanged, this, &Form1::cboPenSize_Click);
    connect(cboSendType, &QComboBox::currentIndexChanged, this, &Form1::cboSendType_Click);
    connect(cboWndType, &QComboBox::currentIndexChanged, this, &Form1::cboWndType_Click);

    const QList<QWidget *> tabOrder{pic1,       cboPenSize,  btnSend,     cmdClear,   cboSendType,
                                    btnColor,   btnEreaser,  cmdResetWnd, cboWndType, btnAbout};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    pic1->setFocus(Qt::OtherFocusReason);
}

void Form1::Form_Load()
{
    m_lock->reset();
    pic1->setPenMode(true);

    // Filled quietly and left without a selection, so that selecting the first
    // size below is what runs the size list's Click handler.
    {
        const QSignalBlocker quiet(cboPenSize);
        for (int n = 1; n <= 10; ++n)
            cboPenSize->addItem(QString::number(n));
        cboPenSize->setCurrentIndex(-1);
    }
    cboPenSize->setCurrentIndex(0);

    cboSendType->addItem(QStringLiteral("Enter"), QVariant::fromValue(KeyString::Enter));
    cboSendType->addItem(QStringLiteral("Ctrl+Enter"), QVariant::fromValue(KeyString::CtrlEnter));
    cboSendType->setCurrentIndex(1);

    addUserWindowTypes();
    cboWndType->setCurrentIndex(0);

    pic1->setBackgroundPicture(QImage());
    pic1->setPenColour(QColor(0, 0, 0));

    Timer1->start();
}

void Form1::cboPenSize_Click()
{
    pic1->setPenSize(cboPenSize->currentText().toShort());
}

void Form1::cboSendType_Click()
{
    m_send->setSendKey(cboSendType->currentData().value<KeyString>());
}

void Form1::cboWndType_Click()
{
    const qsizetype user = cboWndType->currentIndex() - qsizetype(allWindowTypes.size());
    const std::optional<UserWindowType> type =
        user >= 0 && user < m_userTypes.size() ? std::optional(m_userTypes.at(user)) : std::nullopt;
    const bool pasteOnly = type && type->pasteOnly;
    // A type that sends nothing after the paste shows the send key list unused.
    m_send->setPasteOnly(pasteOnly);
    cboSendType->setEnabled(!pasteOnly);
    if (!type) {
        if (const int index = cboWndType->currentIndex(); index >= 0 && index < int(allWindowTypes.size()))
            m_lock->setWindowType(allWindowTypes[index]);
        return;
    }
    m_lock->setUserWindowType(*type);
    if (!type->sendKey)
        return;
    for (int i = 0; i < cboSendType->count(); ++i) {
        if (cboSendType->itemData(i).value<KeyString>() == *type->sendKey)
            cboSendType->setCurrentIndex(i);
    }
}

void Form1::addUserWindowTypes()
{
    QStringList builtIn;
    for (WindowType type : allWindowTypes)
        builtIn << windowTypeName(type);
    const WindowTypesFile file =
        m_userTypesRead.valid() ? m_userTypesRead.get() : readUserWindowTypes(windowTypesPath());
    // Only a faulty file says anything: on stderr, and once the window shows in a
    // message box too, as a program started from the desktop's menu has no stderr anyone reads.
    for (const QString &problem : file.problems)
        writeUtf8Line(stderr, problem);
    noticeWindowTypeProblems(*this, file.problems);
    m_userTypes = file.types;
    // A file may hold tens of thousands of types: the list makes each entry's text when it is shown.
    cboWndType->setModel(new WindowTypeList(builtIn, m_userTypes, cboWndType));
}

void Form1::btnColor_Click()
{
    // The dialog is modal to this window; the timers keep ticking meanwhile.
    if (const auto colour = m_desktop.chooseColor(this))
        pic1->setPenColour(*colour);
}

void Form1::btnEreaser_Click()
{
    pic1->setPenMode(!pic1->isPenMode());
    btnEreaser->setText(pic1->isPenMode() ? QStringLiteral("橡皮") : QStringLiteral("画笔"));
}

void Form1::cmdClear_Click()
{
    pic1->clear();
}

void Form1::pic1_MouseDown(Qt::MouseButton button, QPointF at)
{
    pic1->press(button, at);
}

void Form1::pic1_MouseMove(Qt::MouseButtons held, QPointF at)
{
    pic1->moveTo(held, at);
}

void Form1::pic1_MouseUp(Qt::MouseButton button)
{
    pic1->release(button);
}

void Form1::Timer1_Timer()
{
    m_lock->detect();
}

void Form1::cmdResetWnd_Click()
{
    m_lock->reset();
}

void Form1::Timer2_Timer()
{
    if (m_lock->isLocked())
        DockToTargetWnd();
}

void Form1::DockToTargetWnd()
{
    m_lock->dock(winId());
}

void Form1::btnSend_Click()
{
    if (!m_lock->isLocked() || m_send->busy())
        return;
    // The clipboard gets its own copy; strokes drawn after the send do not change it.
    m_send->start(m_lock->window(), pic1->takeDrawingAsBackground());
}

void Form1::btnAbout_Click()
{
    if (!m_about) {
        // No owner: it stays when the main window closes, and is modeless.
        m_about = new Form2(m_desktop);
    }
    // Brought back whatever state it is in: a window manager may have given it a
    // minimise button after all, and a minimised About window stays hidden by show().
    if (m_about->isMinimized())
        m_about->setWindowState(m_about->windowState() & ~Qt::WindowMinimized);
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void Form1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void Form1::Form_Resize()
{
    // The pad fills the client area below the toolbar strip; a height that
    // would be negative is skipped and the pad keeps the height it had.
    const int strip = imgTools->height();
    QRect pad = pic1->geometry();
    pad.moveTop(strip);
    pad.moveLeft(0);
    pad.setWidth(width());
    const int height = this->height() - strip;
    if (height >= 0)
        pad.setHeight(height);
    pic1->setGeometry(pad);
}

} // namespace inkvane
