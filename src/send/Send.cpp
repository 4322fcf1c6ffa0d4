// The send button: raise the target, put the pad on the clipboard, type the paste and send keys.
#include "app/Form1.h"
#include "pad/Pad.h"
#include "send/SendSequence.h"

#include <QComboBox>

namespace inkvane {

void Form1::btnSend_Click()
{
    if (!isQQwnd)
        return;
    // A second click while a send still waits does not type the keys twice.
    if (m_send->busy())
        return;
    const bool asked = m_desktop.requestActivation(hand_wnd);
    CopyPadToClipboard();
    m_send->start(hand_wnd, asked, [this] {
        return cboSendType->currentText() == QLatin1String("Enter") ? KeyString::Enter : KeyString::CtrlEnter;
    });
}

void Form1::CopyPadToClipboard()
{
    m_desktop.clearClipboard();
    pic1->takeDrawingAsBackground();
    // The clipboard gets its own copy; strokes drawn after the send do not change it.
    QImage picture = pic1->backgroundPicture();
    picture.setDevicePixelRatio(1.0);
    m_clipboardPicture->put(picture);
}

} // namespace inkvane
