// Docking: while locked, the main window keeps itself beneath the target window.
#include "app/Form1.h"

namespace inkvane {

void Form1::Timer2_Timer()
{
    if (isQQwnd)
        DockToTargetWnd();
}

void Form1::DockToTargetWnd()
{
    if (hand_wnd == 0 || !isQQwnd)
        return;
    // A target that no longer exists has no rectangle: the main window stays
    // where it is, and the lock stays until the reset button.
    const auto target = m_desktop.windowRect(hand_wnd);
    if (!target)
        return;
    // Our outer top-left on the target's outer bottom-left.
    m_desktop.moveWindowFrame(winId(), QPointF(target->left(), target->top() + target->height()));
}

} // namespace inkvane
