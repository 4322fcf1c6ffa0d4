#include "KWinAdapter.h"

#include "FakeInput.h"
#include "KWinScript.h"
#include "platform/wayland/Clipboard.h"
#include "platform/wayland/Connection.h"
#include "platform/wayland/Log.h"
#include "platform/wayland/WaylandDesktop.h"

#include <unistd.h>

namespace inkvane::wayland::kwin {

namespace {

// How long the script may take to load and report the windows there are.
constexpr int ScriptStartMs = 5000;

} // namespace

KWinAdapter::KWinAdapter(KWinScript &script)
    : m_script(script)
{
}

std::optional<QRectF> KWinAdapter::frame(const Toplevel &window)
{
    const KWinWindow *known = m_script.window(window.id);
    if (!known)
        return std::nullopt;
    // Docking reads our own frame too, after the target's.
    if (known->pid != getpid())
        m_lastRead = window.id;
    return known->frame;
}

pid_t KWinAdapter::pid(const Toplevel &window)
{
    const KWinWindow *known = m_script.window(window.id);
    return known ? known->pid : 0;
}

bool KWinAdapter::isXWayland(const Toplevel &window)
{
    const KWinWindow *known = m_script.window(window.id);
    return known && known->x11;
}

std::uint32_t KWinAdapter::xwaylandWindow(const Toplevel &window)
{
    const KWinWindow *known = m_script.window(window.id);
    return known && known->x11 ? known->xwindow : 0;
}

bool KWinAdapter::moveFrame(const Toplevel &window, QPointF topLeft)
{
    const KWinWindow *known = m_script.window(window.id);
    if (!known)
        return false;
    const WindowId anchor = m_lastRead != window.id ? m_lastRead : 0;
    // Docking asks at every tick: where nothing would change, KWin is not asked.
    const Dock dock{window.id, anchor, topLeft};
    if (dock == m_lastDock && known->frame.topLeft() == topLeft)
        return true;
    m_lastDock = dock;
    return m_script.dock(window.id, anchor, topLeft);
}

bool KWinAdapter::stackAbove(const Toplevel &window, const Toplevel &sibling)
{
    // Docking asks at every tick while our window covers the active target: the
    // script is asked again only once another window has been active meanwhile.
    const Above above{window.id, sibling.id, m_script.activations()};
    if (above == m_lastAbove)
        return true;
    if (!m_script.keepAbove(window.id, sibling.id))
        return false;
    m_lastAbove = above;
    return true;
}

std::vector<MonitorArea> KWinAdapter::monitorAreas()
{
    return m_script.monitors();
}

std::unique_ptr<WaylandDesktop> openKWinDesktop()
{
    auto connection = Connection::open();
    if (!connection)
        return nullptr;
    auto keys = FakeInput::open(*connection);
    auto clipboard = Clipboard::open(*connection);
    if (!keys || !clipboard) {
        qCDebug(lcWayland) << "KWin offers us no fake input or no data-control";
        return nullptr;
    }
    auto script = KWinScript::open(KWinScript::installedScript(), ScriptStartMs);
    if (!script) {
        qCDebug(lcWayland) << "our KWin script" << KWinScript::installedScript() << "does not run";
        return nullptr;
    }
    auto adapter = std::make_unique<KWinAdapter>(*script);
    return WaylandDesktop::assemble(
        {std::move(connection), std::move(script), std::move(keys), std::move(clipboard), std::move(adapter)}, "KWin");
}

} // namespace inkvane::wayland::kwin
