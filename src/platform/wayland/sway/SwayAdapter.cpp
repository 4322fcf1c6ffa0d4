#include "SwayAdapter.h"

#include "platform/wayland/Log.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <set>

#include <unistd.h>

namespace inkvane::wayland::sway {

namespace {

// One tree serves every call of one tick (the rectangle, then the move).
constexpr int TreeFreshMs = 30;
// Outputs and bars change seldom; the docking tick asks every 300 ms.
constexpr int MonitorsFreshMs = 1000;

QRectF rectOf(const QJsonObject &node)
{
    const QJsonObject r = node.value(QLatin1String("rect")).toObject();
    return QRectF(r.value(QLatin1String("x")).toDouble(), r.value(QLatin1String("y")).toDouble(),
                  r.value(QLatin1String("width")).toDouble(), r.value(QLatin1String("height")).toDouble());
}

} // namespace

std::unique_ptr<SwayAdapter> SwayAdapter::open(const WindowList &toplevels)
{
    const QByteArray socket = qgetenv("SWAYSOCK");
    if (socket.isEmpty())
        return nullptr;
    auto ipc = std::make_unique<SwayIpc>(socket);
    if (!ipc->request(SwayIpc::Message::GetVersion))
        return nullptr;
    // Our windows open floating, at their own size: tiled first, the pad would
    // take a whole column before it floats.
    ipc->command("for_window [pid=" + QByteArray::number(getpid()) + " app_id=\"^inkvane$\"] floating enable");
    return std::unique_ptr<SwayAdapter>(new SwayAdapter(std::move(ipc), toplevels));
}

SwayAdapter::SwayAdapter(std::unique_ptr<SwayIpc> ipc, const WindowList &toplevels)
    : m_ipc(std::move(ipc))
    , m_toplevels(toplevels)
{
}

const std::vector<SwayView> &SwayAdapter::views()
{
    if (m_read.isValid() && !m_read.hasExpired(TreeFreshMs))
        return m_views;
    m_read.start();
    const auto tree = m_ipc->requestBytes(SwayIpc::Message::GetTree);
    if (!tree) {
        m_tree.clear();
        m_views.clear();
        match();
        return m_views;
    }
    // A tree as it was before (nothing moved, the docking tick's usual case) is not read again.
    const bool same = *tree == m_tree;
    if (!same) {
        m_tree = *tree;
        m_views = viewsOf(QJsonDocument::fromJson(m_tree));
    }
    std::size_t windows = 0;
    m_toplevels.forEach([&](const Toplevel &) { ++windows; });
    if (!same || m_matches.size() != windows)
        match();
    return m_views;
}

void SwayAdapter::match()
{
    // Matches whose container is gone, or whose window closed, go.
    std::set<std::int64_t> living;
    for (const SwayView &view : m_views)
        living.insert(view.conId);
    std::erase_if(m_matches, [&](const auto &m) { return !living.count(m.second) || !m_toplevels.find(m.first); });
    std::erase_if(m_processes, [&](const auto &p) { return !m_toplevels.find(p.first); });
    std::set<std::int64_t> taken;
    for (const auto &[id, con] : m_matches)
        taken.insert(con);

    // The windows still unmatched, by app id and title, in the order they appeared.
    std::map<std::pair<QString, QString>, std::vector<WindowId>> windows;
    m_toplevels.forEach([&](const Toplevel &t) {
        if (!m_matches.count(t.id))
            windows[{t.appId, t.title}].push_back(t.id);
    });
    std::map<std::pair<QString, QString>, std::vector<std::int64_t>> cons;
    for (const SwayView &view : m_views) {
        if (!taken.count(view.conId))
            cons[{view.appId, view.title}].push_back(view.conId);
    }
    for (auto &[key, ids] : windows) {
        auto found = cons.find(key);
        if (found == cons.end())
            continue;
        std::vector<std::int64_t> &candidates = found->second;
        std::sort(candidates.begin(), candidates.end());
        // Only where the counts agree is the order a safe guide.
        if (candidates.size() != ids.size())
            continue;
        for (std::size_t i = 0; i < ids.size(); ++i)
            m_matches[ids[i]] = candidates[i];
    }
}

const SwayView *SwayAdapter::viewOf(const Toplevel &window)
{
    const std::vector<SwayView> &all = views();
    const auto match = m_matches.find(window.id);
    if (match == m_matches.end())
        return nullptr;
    const auto view = std::find_if(all.begin(), all.end(), [&](const SwayView &v) { return v.conId == match->second; });
    if (view == all.end())
        return nullptr;
    m_processes[window.id] = {view->pid, view->xwayland};
    return &*view;
}

std::optional<QRectF> SwayAdapter::frame(const Toplevel &window)
{
    const SwayView *view = viewOf(window);
    if (!view || !view->visible)
        return std::nullopt;
    return view->frame;
}

pid_t SwayAdapter::pid(const Toplevel &window)
{
    const auto known = m_processes.find(window.id);
    if (known != m_processes.end())
        return known->second.first;
    const SwayView *view = viewOf(window);
    return view ? view->pid : 0;
}

bool SwayAdapter::isXWayland(const Toplevel &window)
{
    const auto known = m_processes.find(window.id);
    if (known != m_processes.end())
        return known->second.second;
    const SwayView *view = viewOf(window);
    return view && view->xwayland;
}

std::uint32_t SwayAdapter::xwaylandWindow(const Toplevel &window)
{
    const SwayView *view = viewOf(window);
    return view ? view->xwindow : 0;
}

bool SwayAdapter::moveFrame(const Toplevel &window, QPointF topLeft)
{
    const SwayView *view = viewOf(window);
    if (!view)
        return false;
    // sway places in whole logical pixels; a window already there is left alone.
    const QPoint to(int(std::lround(topLeft.x())), int(std::lround(topLeft.y())));
    if (view->frame.topLeft().toPoint() == to && view->visible)
        return true;
    // Only a floating window can be put at a point.
    const QByteArray command = "[con_id=" + QByteArray::number(view->conId) + "] floating enable, move position "
        + QByteArray::number(to.x()) + ' ' + QByteArray::number(to.y());
    m_read.invalidate();
    return m_ipc->command(command);
}

void SwayAdapter::ownWindowAppeared(const Toplevel &window)
{
    // A window shown before the rule above was made floats now.
    if (const SwayView *view = viewOf(window)) {
        qCDebug(lcWayland) << "floating our own window" << window.title << "con_id" << view->conId;
        m_ipc->command("[con_id=" + QByteArray::number(view->conId) + "] floating enable");
        m_read.invalidate();
    }
}

} // namespace inkvane::wayland::sway

namespace inkvane::wayland::sway {

std::vector<MonitorArea> SwayAdapter::monitorAreas()
{
    if (m_monitorsRead.isValid() && !m_monitorsRead.hasExpired(MonitorsFreshMs))
        return m_monitors;
    m_monitorsRead.start();
    m_monitors.clear();
    const auto outputs = m_ipc->request(SwayIpc::Message::GetOutputs);
    const auto workspaces = m_ipc->request(SwayIpc::Message::GetWorkspaces);
    if (!outputs || !workspaces)
        return m_monitors;
    const QJsonArray shown = workspaces->array();
    for (const QJsonValue &value : outputs->array()) {
        const QJsonObject output = value.toObject();
        if (!output.value(QLatin1String("active")).toBool())
            continue;
        const QString name = output.value(QLatin1String("name")).toString();
        MonitorArea area{rectOf(output), rectOf(output)};
        for (const QJsonValue &workspace : shown) {
            const QJsonObject w = workspace.toObject();
            if (w.value(QLatin1String("visible")).toBool() && w.value(QLatin1String("output")).toString() == name)
                area.workArea = rectOf(w).intersected(area.monitor);
        }
        m_monitors.push_back(area);
    }
    return m_monitors;
}

} // namespace inkvane::wayland::sway
