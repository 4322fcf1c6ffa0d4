// The main window: its controls and timers, each handler handing its event to the class that owns the work.
#pragma once

#include "about/Form2.h"
#include "platform/Desktop.h"
#include "target/UserWindowTypes.h"
#include "target/WindowTypesFile.h"

#include <QPointer>
#include <QWidget>

#include <future>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace inkvane {

class Pad;
class SendSequence;
class TargetLock;

class Form1 final : public QWidget {
    Q_OBJECT
public:
    explicit Form1(Desktop &desktop, QWidget *parent = nullptr);
    // The same, with the user's window types from a read begun before (see main):
    // the window waits for it where it fills the window type list.
    Form1(Desktop &desktop, std::future<WindowTypesFile> userTypes, QWidget *parent = nullptr);
    ~Form1() override;

    // The owners of the work.
    Pad &pad() const { return *pic1; }
    TargetLock &lock() const { return *m_lock; }
    SendSequence &sendSequence() const { return *m_send; }
    Form2 *aboutWindow() const { return m_about; }

    // Event handlers.
    void btnAbout_Click();
    void btnColor_Click();
    void btnEreaser_Click();
    void btnSend_Click();
    void cboPenSize_Click();
    void cboSendType_Click();
    void cboWndType_Click();
    void cmdClear_Click();
    void cmdResetWnd_Click();
    void Form_Load();
    void Form_Resize();
    // The pad's pointer events in its drawing coordinates; the pad takes its
    // own mouse events through the same calls.
    void pic1_MouseDown(Qt::MouseButton button, QPointF at);
    void pic1_MouseMove(Qt::MouseButtons held, QPointF at);
    void pic1_MouseUp(Qt::MouseButton button);
    void Timer1_Timer();
    void Timer2_Timer();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void createControls();
    // The types of the user's settings file, after the built-in ones.
    void addUserWindowTypes();
    void DockToTargetWnd();

    Desktop &m_desktop;
    std::unique_ptr<TargetLock> m_lock;
    SendSequence *m_send = nullptr;
    QPointer<Form2> m_about;
    std::future<WindowTypesFile> m_userTypesRead; // when begun before; else read at the start-up
    UserWindowTypes m_userTypes; // in the order of the window type list, after the built-in types

    // The controls, in the order they are created: each lies in front of those before it.
    QLabel *imgTools = nullptr;
    QLabel *picEreaser = nullptr;
    QLabel *picPen = nullptr;
    Pad *pic1 = nullptr;
    QComboBox *cboPenSize = nullptr;
    QComboBox *cboSendType = nullptr;
    QPushButton *btnColor = nullptr;
    QPushButton *cmdClear = nullptr;
    QPushButton *btnEreaser = nullptr;
    QPushButton *cmdResetWnd = nullptr;
    QPushButton *btnSend = nullptr;
    QComboBox *cboWndType = nullptr;
    QPushButton *btnAbout = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;
};

} // namespace inkvane
