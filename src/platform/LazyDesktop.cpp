/*
 * Runs the opener on first use and keeps its backend.
 */
#include "LazyDesktop.h"

namespace inkvane {

Desktop &LazyDesktop::backend()
{
    if (!m_backend)
        m_backend = m_open();
    return *m_backend;
}

} // namespace inkvane
