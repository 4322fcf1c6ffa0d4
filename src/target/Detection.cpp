// Target detection and the lock: the detection tick and the reset button.
#include "app/Form1.h"
#include "target/TitleRules.h"

#include <QComboBox>

namespace inkvane {

void Form1::Timer1_Timer()
{
    if (isQQwnd)
        return;

    // A failed query keeps the window sampled before.
    if (const auto foreground = m_desktop.foregroundWindow())
        hand_wnd = *foreground;

    // A title that cannot be read matches no rule.
    QString title;
    if (hand_wnd != 0) {
        if (const auto read = m_desktop.windowTitle(hand_wnd))
            title = *read;
    }

    // Four separate tests in order, each reading the chosen type afresh; only
    // the chosen type's test touches the lock.
    for (const TitleRule &rule : titleRules()) {
        if (cboWndType->currentText() == rule.windowType)
            isQQwnd = titleSatisfies(rule, title);
    }
}

void Form1::cmdResetWnd_Click()
{
    isQQwnd = false;
}

} // namespace inkvane
