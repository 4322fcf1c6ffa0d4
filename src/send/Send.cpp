// The send button: raise the target, put the pad on the clipboard, type the paste and send keys.
#include "app/Form1.h"
#include "pad/Pad.h"
#include "send/SendSequence.h"

#include <QBuffer>
#include <QComboBox>
#include <QImageWriter>

namespace inkvane {

void Form1::btnSend_Click()
{
    if (!isQQwnd)
        return;
    // A second click while a send still waits does not type the keys twice.
    if (m_send->busy())
        return;
    const bool asked = m_desktop.requestActivation(hand_wnd);
    const bool placed = CopyPadToClipboard();
    m_send->start(hand_wnd, asked, placed, [this] {
        return cboSendType->currentText() == QLatin1String("Enter") ? KeyString::Enter : KeyString::CtrlEnter;
    });
}

bool Form1::CopyPadToClipboard()
{
    m_desktop.clearClipboard();
    pic1->setBackgroundPicture(pic1->persistentImage());

    // The clipboard gets its own copy, encoded once here, before any key goes out.
    QImage picture = pic1->backgroundPicture();
    picture.setDevicePixelRatio(1.0);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(1);
    if (!writer.write(picture))
        png.clear();
    return m_desktop.putImageOnClipboard(picture, png);
}

} // namespace inkvane
