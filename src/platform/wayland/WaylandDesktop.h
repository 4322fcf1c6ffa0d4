// The native Wayland backend: the core's own connection and protocols, with one compositor family's adapter.
#pragma once

#include "platform/QtDesktopOps.h"

#include <memory>

class QWindow;

namespace inkvane::wayland {

class Clipboard;
class Compositor;
class Connection;
class Keys;
class WindowList;
class XWaylandFocus;
struct Toplevel;

// Windows are named by the ids the window list gives them, never reused; this
// program's own windows by their QWindow::winId(), as on every backend, so the
// program knows them as its own.
class WaylandDesktop final : public QtDesktopOps {
public:
    // What one compositor family gives the core. The adapter may refer to the
    // window list; the keys to the connection.
    struct Parts {
        std::unique_ptr<Connection> connection;
        std::unique_ptr<WindowList> windows;
        std::unique_ptr<Keys> keys;
        std::unique_ptr<Clipboard> clipboard;
        std::unique_ptr<Compositor> compositor;
    };

    // Connects to WAYLAND_DISPLAY as on wlroots compositors; empty when the
    // compositor cannot be reached or lacks what the backend needs
    // (foreign-toplevel, data-control, virtual keyboards). Without an adapter
    // for the compositor, windows have no rectangles and cannot be moved.
    static std::unique_ptr<WaylandDesktop> open();
    // The backend on the parts a family's opener made (KWin's, say); the family names it in the log.
    static std::unique_ptr<WaylandDesktop> assemble(Parts parts, const char *family);
    ~WaylandDesktop() override;

    WaylandDesktop(const WaylandDesktop &) = delete;
    WaylandDesktop &operator=(const WaylandDesktop &) = delete;

    std::optional<WindowId> foregroundWindow() override;
    std::optional<QString> windowTitle(WindowId window) override;
    std::optional<QStringList> windowClassNames(WindowId window) override;
    std::optional<QRectF> windowRect(WindowId window) override;
    bool windowExists(WindowId window) override;
    bool moveWindowFrame(WindowId window, QPointF topLeft) override;
    // sway raises a floating window only when it focuses it, KWin's scripts
    // only by activating it: never done so.
    bool stackAbove(WindowId window, WindowId sibling) override;
    std::vector<MonitorArea> monitorAreas() override;
    // The windows of the same process (as the compositor's adapter tells it) and
    // the dialogs of the window.
    std::vector<WindowId> programWindows(WindowId window) override;
    bool requestActivation(WindowId window) override;
    bool isActiveWindow(WindowId window) override;
    bool modifiersHeld() override;
    bool typeKeysInto(WindowId target, KeyString keys) override;
    void clearClipboard() override;
    bool putImageOnClipboard(const QImage &image, const QByteArray &png) override;
    bool offerPicture(const QImage &picture) override;
    void providePicturePng(const QByteArray &png) override;
    ClipboardPicture clipboardPicture(WindowId reader) override;
    void setClipboardWatcher(std::function<void()> changed) override;

private:
    WaylandDesktop(Parts parts, const char *family);
    // The window an id names, after taking in what the compositor said; null when none.
    const Toplevel *resolve(WindowId window);
    bool isOwn(const Toplevel &toplevel);
    // Our own QWindow showing as the toplevel; null when it is not ours.
    QWindow *ownWindowOf(const Toplevel &toplevel);
    // Active for the compositor and, for an X11 window, X's input focus inside it too.
    bool hasFocus(const Toplevel &toplevel);

    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<WindowList> m_toplevels;
    std::unique_ptr<Keys> m_keyboard;
    std::unique_ptr<Clipboard> m_clipboard;
    std::unique_ptr<Compositor> m_compositor;
    std::unique_ptr<XWaylandFocus> m_xfocus;
    std::function<void()> m_clipboardWatcher;
};

} // namespace inkvane::wayland
