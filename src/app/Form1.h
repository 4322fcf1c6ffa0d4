// The main window: its state shared by all handlers, its controls and its timers.
#pragma once

#include "about/Form2.h"
#include "platform/Desktop.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace inkvane {

class Pad;
class ClipboardPicture;
class SendSequence;

class Form1 final : public QWidget {
    Q_OBJECT
public:
    explicit Form1(Desktop &desktop, QWidget *parent = nullptr);
    ~Form1() override;

    // The main window state; only the handlers of this window write it.
    int m_intPenSize = 0;        // draw width in pixels of every dot and segment
    bool m_isDraw = false;       // DrawPoint draws only while it is set
    QColor m_strPenColor{0, 0, 0};
    int m_current_x = 0;         // the point last taken from the pad
    int m_current_y = 0;
    bool m_isPen = false;        // pen mode, else eraser mode
    WindowId hand_wnd = 0;       // the foreground window sampled last, or the locked target
    bool isQQwnd = false;        // a target window is locked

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

    SendSequence &sendSequence() { return *m_send; }
    Form2 *aboutWindow() const { return m_about; }

    // Event handlers.
    void btnAbout_Click();
    void btnColor_Click();
    void btnEreaser_Click();
    void btnSend_Click();
    void cboPenSize_Click();
    void cmdClear_Click();
    void cmdResetWnd_Click();
    void Form_Load();
    void Form_Resize();
    void pic1_MouseDown(int button, int shift, double x, double y);
    void pic1_MouseMove(int button, int shift, double x, double y);
    void pic1_MouseUp(int button, int shift, double x, double y);
    void Timer1_Timer();
    void Timer2_Timer();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void createControls();
    void DrawPoint(bool isDot);
    void CopyPadToClipboard();
    void DockToTargetWnd();

    Desktop &m_desktop;
    ClipboardPicture *m_clipboardPicture = nullptr;
    SendSequence *m_send = nullptr;
    QPointer<Form2> m_about;
};

} // namespace inkvane
