/*
 * Tells whether X's input focus lies in a given window by walking from the focused window up
 * through its parents. The connection is made at the first question and kept; a failed attempt is
 * made anew at the next one.
 */
#include "XWaylandFocus.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace inkvane::wayland {

namespace {

// xcb hands its replies over as malloc'ed memory that the caller must free.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

} // namespace

XWaylandFocus::~XWaylandFocus()
{
    if (m_c)
        xcb_disconnect(m_c);
}

std::optional<bool> XWaylandFocus::focusInside(std::uint32_t window)
{
    if (!m_c) {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c)) {
            // xcb_connect() returns an object even on failure, and it still has to be released.
            xcb_disconnect(m_c);
            m_c = nullptr;
            return std::nullopt;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr),
                                             &std::free);
    if (!focus)
        return std::nullopt;
    // Up from the focus window to the root's child, the top-level window.
    xcb_window_t at = focus->focus;
    // Each step is a round trip to the X server, so the climb is bounded at 64.
    for (int depth = 0; depth < 64 && at != XCB_NONE && at != m_root; ++depth) {
        if (at == window)
            return true;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_c, xcb_query_tree(m_c, at), nullptr), &std::free);
        // The window vanished meanwhile, or the focus value names no real window: this counts as
        // not focused, unlike the empty result, which hasFocus() takes as focused.
        if (!tree)
            return false;
        at = tree->parent;
    }
    return false;
}

} // namespace inkvane::wayland
