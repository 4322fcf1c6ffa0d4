// The X11 backend of the desktop operations, over its own xcb connection.
#pragma once

#include "QtDesktopOps.h"
#include "x11/WindowCache.h"

#include <QRect>

#include <cstdint>
#include <memory>

namespace inkvane {

namespace x11 {
class ClipboardOwner;
class Keyboard;
class Monitors;
} // namespace x11

class X11Desktop final : public QtDesktopOps {
public:
    // Connects to the display named by DISPLAY; empty when it cannot be reached.
    static std::unique_ptr<X11Desktop> open();
    ~X11Desktop() override;

    X11Desktop(const X11Desktop &) = delete;
    X11Desktop &operator=(const X11Desktop &) = delete;

    std::optional<WindowId> foregroundWindow() override;
    std::optional<QString> windowTitle(WindowId window) override;
    std::optional<QStringList> windowClassNames(WindowId window) override;
    std::optional<QRectF> windowRect(WindowId window) override;
    bool windowExists(WindowId window) override;
    bool moveWindowFrame(WindowId window, QPointF topLeft) override;
    bool stackAbove(WindowId window, WindowId sibling) override;
    std::vector<MonitorArea> monitorAreas() override;
    std::vector<WindowId> programWindows(WindowId window) override;
    bool requestActivation(WindowId window) override;
    bool isActiveWindow(WindowId window) override;
    bool modifiersHeld() override;
    bool typeKeysInto(WindowId target, KeyString keys) override;
    // The clipboard is held by an owner of our own, on its own connection.
    bool putImageOnClipboard(const QImage &image, const QByteArray &png) override;
    bool offerPicture(const QImage &picture) override;
    void providePicturePng(const QByteArray &png) override;
    ClipboardPicture clipboardPicture(WindowId reader) override;
    void setClipboardWatcher(std::function<void()> changed) override;

    // How many times a call waited for the server's replies; for the benchmarks.
    std::uint64_t roundTrips() const;

private:
    explicit X11Desktop(std::unique_ptr<x11::Connection> connection);
    // Takes in what the server sent since the last call; then the window's id as
    // the server knows it, empty when it names no window.
    std::optional<std::uint32_t> catchUp(WindowId window);
    void catchUp();
    void refreshSupported();
    std::optional<std::uint32_t> focusClient();
    bool isActive(std::uint32_t xid);
    std::optional<QString> readTitle(std::uint32_t xid);
    // The window's outer rectangle in the server's pixels and whether it is shown.
    std::optional<x11::WindowCache::Placement> readPlacement(std::uint32_t xid);

    std::unique_ptr<x11::Connection> m_x;
    std::unique_ptr<x11::WindowCache> m_cache;
    std::unique_ptr<x11::Keyboard> m_keyboard;
    std::unique_ptr<x11::Monitors> m_monitors;
    std::unique_ptr<x11::ClipboardOwner> m_clipboard;
    std::function<void()> m_clipboardWatcher;
};

} // namespace inkvane
