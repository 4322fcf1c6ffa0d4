// The X11 backend of the desktop operations, over its own xcb connection.
#pragma once

#include "QtDesktopOps.h"

#include <QRect>

#include <cstdint>
#include <memory>

namespace inkvane {

class X11Desktop final : public QtDesktopOps {
public:
    // Connects to the display named by DISPLAY; empty when it cannot be reached.
    static std::unique_ptr<X11Desktop> open();
    ~X11Desktop() override;

    X11Desktop(const X11Desktop &) = delete;
    X11Desktop &operator=(const X11Desktop &) = delete;

    std::optional<WindowId> foregroundWindow() override;
    std::optional<QString> windowTitle(WindowId window) override;
    std::optional<QRectF> windowRect(WindowId window) override;
    bool windowExists(WindowId window) override;
    bool moveWindowFrame(WindowId window, QPointF topLeft) override;
    bool requestActivation(WindowId window) override;
    bool isActiveWindow(WindowId window) override;
    bool modifiersHeld() override;
    bool typeKeysInto(WindowId target, KeyString keys) override;

    // How many times a call waited for the server's replies; for the benchmarks.
    std::uint64_t roundTrips() const;

private:
    struct Connection;
    std::optional<QString> readTitle(std::uint32_t xid);
    // The outer rectangle in the server's pixels.
    std::optional<QRect> deviceRect(std::uint32_t xid);
    explicit X11Desktop(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> m_x;
};

} // namespace inkvane
