// A backend without a window system: sees no foreign windows and types no keys.
#pragma once

#include "QtDesktopOps.h"

namespace inkvane {

// Only foreign windows and keys are cut off here; the colour dialog, web addresses and the
// clipboard still go through the Qt base class.
class NullDesktop final : public QtDesktopOps {
public:
    // Zero means that no window is in front; an empty optional would report a failed query
    // instead.
    std::optional<WindowId> foregroundWindow() override { return WindowId{0}; }
    std::optional<QString> windowTitle(WindowId) override { return std::nullopt; }
    std::optional<QStringList> windowClassNames(WindowId) override { return std::nullopt; }
    std::optional<QRectF> windowRect(WindowId) override { return std::nullopt; }
    bool windowExists(WindowId) override { return false; }
    bool moveWindowFrame(WindowId, QPointF) override { return false; }
    bool stackAbove(WindowId, WindowId) override { return false; }
    // An empty list tells the caller that the monitors are not known.
    std::vector<MonitorArea> monitorAreas() override { return {}; }
    std::vector<WindowId> programWindows(WindowId) override { return {}; }
    bool requestActivation(WindowId) override { return false; }
    bool isActiveWindow(WindowId) override { return false; }
    bool modifiersHeld() override { return false; }
    bool typeKeysInto(WindowId, KeyString) override { return false; }
};

} // namespace inkvane
