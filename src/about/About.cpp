// The "?" button: one About window for the program's life, opened on demand.
#include "about/Form2.h"
#include "app/Form1.h"

namespace inkvane {

void Form1::btnAbout_Click()
{
    if (!m_about) {
        // No owner: it stays when the main window closes, and is modeless.
        m_about = new Form2(m_desktop);
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

} // namespace inkvane
