// The pen tools: pen size, colour, the pen/eraser switch and Clear.
#include "app/Form1.h"
#include "pad/Pad.h"

#include <QComboBox>
#include <QPushButton>

namespace inkvane {

void Form1::cboPenSize_Click()
{
    m_intPenSize = static_cast<qint16>(cboPenSize->currentText().toShort());
}

void Form1::btnColor_Click()
{
    // The dialog is modal to this window; the timers keep ticking meanwhile.
    if (const auto colour = m_desktop.chooseColor(this))
        m_strPenColor = *colour;
}

void Form1::btnEreaser_Click()
{
    m_isPen = !m_isPen;
    if (!m_isPen) {
        btnEreaser->setText(QStringLiteral("画笔"));
        m_strPenColor = QColor(255, 255, 255);
    } else {
        btnEreaser->setText(QStringLiteral("橡皮"));
        m_strPenColor = QColor(0, 0, 0);
    }
}

void Form1::cmdClear_Click()
{
    pic1->setBackgroundPicture(QImage());
}

} // namespace inkvane
