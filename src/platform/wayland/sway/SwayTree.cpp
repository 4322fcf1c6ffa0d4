/*
 * Flattens sway's layout tree into a list of windows. viewsOf starts collect at the root object,
 * and collect calls itself on the children, adding each view to the one vector passed down. A
 * parent therefore comes before its children, and tiled children before floating ones.
 */
#include "SwayTree.h"

#include <QJsonArray>
#include <QJsonObject>

namespace inkvane::wayland::sway {

namespace {

QRectF rectOf(const QJsonValue &value)
{
    const QJsonObject r = value.toObject();
    return QRectF(r.value(QLatin1String("x")).toDouble(), r.value(QLatin1String("y")).toDouble(),
                  r.value(QLatin1String("width")).toDouble(), r.value(QLatin1String("height")).toDouble());
}

void collect(const QJsonObject &node, std::vector<SwayView> &views)
{
    const QJsonValue pid = node.value(QLatin1String("pid"));
    // A node without a numeric pid adds no view itself, but its children are still searched.
    if (pid.isDouble()) {
        SwayView view;
        view.conId = node.value(QLatin1String("id")).toInteger();
        view.pid = pid_t(pid.toInteger());
        view.title = node.value(QLatin1String("name")).toString();
        view.xwayland = node.value(QLatin1String("shell")).toString() == QLatin1String("xwayland");
        view.appId = view.xwayland
            ? node.value(QLatin1String("window_properties")).toObject().value(QLatin1String("class")).toString()
            : node.value(QLatin1String("app_id")).toString();
        view.visible = node.value(QLatin1String("visible")).toBool();
        if (view.xwayland)
            view.xwindow = std::uint32_t(node.value(QLatin1String("window")).toInteger());
        // sway's rectangle leaves out the title bar, which deco_rect gives.
        const QRectF rect = rectOf(node.value(QLatin1String("rect")));
        const qreal title = rectOf(node.value(QLatin1String("deco_rect"))).height();
        // With a rect of (0, 30, 800, 570) and a title bar 30 high, the frame becomes (0, 0, 800,
        // 600).
        view.frame = QRectF(rect.x(), rect.y() - title, rect.width(), rect.height() + title);
        // window_rect counts from the node's own corner, so it is shifted by rect's top-left.
        view.content = rectOf(node.value(QLatin1String("window_rect"))).translated(rect.topLeft());
        views.push_back(view);
    }
    // A missing list reads as an empty array, which ends the recursion.
    for (const char *children : {"nodes", "floating_nodes"}) {
        const QJsonArray list = node.value(QLatin1String(children)).toArray();
        for (const QJsonValue &child : list)
            collect(child.toObject(), views);
    }
}

} // namespace

std::vector<SwayView> viewsOf(const QJsonDocument &tree)
{
    std::vector<SwayView> views;
    if (tree.isObject())
        collect(tree.object(), views);
    return views;
}

} // namespace inkvane::wayland::sway
