/*
 * Finds the windows that belong to the same program as a given one. The candidates come from the
 * window manager's client list or, when that gives none, from the root's viewable children. The
 * questions about all candidates are sent before the first answer is awaited, and vectors indexed
 * like the candidate list tie each answer to its window. The choice is made in a second pass, as
 * the program's process id is known only once the given window's own answer has been read.
 */
#include "ProgramWindows.h"

#include <xcb/res.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace inkvane::x11 {

namespace {

std::optional<std::uint32_t> pidOf(const xcb_res_query_client_ids_reply_t *reply)
{
    if (!reply)
        return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem; xcb_res_client_id_value_next(&it)) {
        // The length counts bytes: fewer than four cannot hold the 32-bit process id read here.
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) && it.data->length >= 4)
            return *xcb_res_client_id_value_value(it.data);
    }
    return std::nullopt;
}

std::vector<xcb_window_t> windowsOf(const xcb_get_property_reply_t *reply)
{
    // A property that is not set comes back with type None, so it ends here as an empty list, like
    // a failed request.
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32)
        return {};
    const auto *values = static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    // The length is in bytes and a window takes four: 12 bytes give 3 windows.
    return std::vector<xcb_window_t>(values, values + xcb_get_property_value_length(reply) / 4);
}

// The root's children that are shown, for a desktop without a window manager.
std::vector<xcb_window_t> mappedChildrenOfRoot(Connection &x)
{
    xcb_connection_t *c = x.xcb();
    Connection::Batch batch(x);
    const auto tree = batch.get("QueryTree", xcb_query_tree_reply, xcb_query_tree(c, x.root()));
    if (!tree)
        return {};
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(c, children[i]));
    std::vector<xcb_window_t> shown;
    Connection::Batch attributes(x);
    for (int i = 0; i < count; ++i) {
        const auto reply = attributes.get("GetWindowAttributes", xcb_get_window_attributes_reply, cookies[std::size_t(i)]);
        // A window destroyed since the tree was read gives no reply and is skipped.
        // Override-redirect windows, such as menus and tooltips, are ones a window manager leaves
        // alone.
        if (reply && reply->map_state == XCB_MAP_STATE_VIEWABLE && !reply->override_redirect)
            shown.push_back(children[i]);
    }
    return shown;
}

} // namespace

std::vector<xcb_window_t> programWindows(Connection &x, xcb_window_t window)
{
    xcb_connection_t *c = x.xcb();
    std::vector<xcb_window_t> listed;
    {
        Connection::Batch batch(x);
        const auto list = batch.get("GetProperty", xcb_get_property_reply,
                                    getProperty(c, x.root(), x.atom(Atom::NetClientList), XCB_ATOM_WINDOW, 4096));
        listed = windowsOf(list.get());
    }
    if (listed.empty())
        listed = mappedChildrenOfRoot(x);
    // The given window must be among the candidates, or programPid below would stay empty and the
    // result would lack it.
    if (std::find(listed.begin(), listed.end(), window) == listed.end())
        listed.push_back(window);

    // Every question at once: each window's process and what it is transient for.
    const xcb_query_extension_reply_t *res = xcb_get_extension_data(c, &xcb_res_id);
    const bool hasRes = res && res->present;
    std::vector<xcb_res_query_client_ids_cookie_t> pids;
    std::vector<xcb_get_property_cookie_t> transients;
    for (const xcb_window_t w : listed) {
        // Without the extension pids stays empty, so it is indexed below only under the same
        // condition.
        if (hasRes) {
            const xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            pids.push_back(xcb_res_query_client_ids(c, 1, &spec));
        }
        transients.push_back(getProperty(c, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1));
    }
    Connection::Batch batch(x);
    std::vector<std::optional<std::uint32_t>> pidOfWindow(listed.size());
    std::vector<xcb_window_t> transientFor(listed.size(), XCB_NONE);
    std::optional<std::uint32_t> programPid;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (hasRes)
            pidOfWindow[i] = pidOf(batch.get("XResQueryClientIds", xcb_res_query_client_ids_reply, pids[i]).get());
        const auto transient = batch.get("GetProperty", xcb_get_property_reply, transients[i]);
        if (const auto of = windowsOf(transient.get()); !of.empty())
            transientFor[i] = of.front();
        if (listed[i] == window)
            programPid = pidOfWindow[i];
    }
    // Windows of one connection share the bits above the server's id mask.
    const std::uint32_t mask = xcb_get_setup(c)->resource_id_mask;
    std::vector<xcb_window_t> own;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const xcb_window_t w = listed[i];
        // With a mask of 0x1FFFFF, 0x2400007 and 0x2400010 both leave 0x2400000 and so share a
        // connection. programPid is tested first because two unknown process ids compare equal and
        // would match unrelated windows.
        if (w == window || (w & ~mask) == (window & ~mask) || transientFor[i] == window
            || (programPid && pidOfWindow[i] == programPid))
            own.push_back(w);
    }
    return own;
}

} // namespace inkvane::x11
