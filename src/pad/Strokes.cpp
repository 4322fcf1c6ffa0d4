// Stroke capture: the pad's press, move and release handlers and DrawPoint.
#include "app/Form1.h"
#include "pad/Pad.h"
#include "pad/PadPoint.h"

#include <QLabel>

namespace inkvane {

void Form1::pic1_MouseDown(int button, int /*shift*/, double x, double y)
{
    // Set before the button test, so the pointer also follows the tool while nothing is being
    // drawn.
    if (button != 1)
        return;
    m_current_x = roundPadCoordinate(x);
    m_current_y = roundPadCoordinate(y);
    m_isDraw = true;
    DrawPoint(true);
}

void Form1::pic1_MouseMove(int button, int /*shift*/, double x, double y)
{
    pic1->setPointerImage(m_isPen ? picPen->pixmap() : picEreaser->pixmap());
    if (button != 1)
        return;
    m_current_x = roundPadCoordinate(x);
    m_current_y = roundPadCoordinate(y);
    m_isDraw = true;
    DrawPoint(false);
}

void Form1::pic1_MouseUp(int button, int /*shift*/, double /*x*/, double /*y*/)
{
    // Letting go of another button leaves a running stroke alone.
    if (button == 1)
        m_isDraw = false;
}

void Form1::DrawPoint(bool isDot)
{
    if (!m_isDraw)
        return;
    // Size and colour are read at every point, so a change shows from the next one. The eraser
    // draws the same way, with the white ink that btnEreaser_Click sets.
    pic1->setDrawWidth(m_intPenSize);
    const QPoint point(m_current_x, m_current_y);
    if (isDot)
        pic1->drawDot(point, m_strPenColor);
    else
        pic1->drawLineTo(point, m_strPenColor);
}

} // namespace inkvane
