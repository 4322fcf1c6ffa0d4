// The Windows backend of the desktop operations, on the Win32 API.
#pragma once

#include "platform/QtDesktopOps.h"
#include "ClipboardReads.h"

#include <memory>

namespace inkvane {

// Implements the QtDesktopOps operations for Windows, and callers are meant to reach it through
// that base class. Window queries return optionals, so an absent answer stays distinct from an
// empty title or list. The clipboard members are held by value, so that state lasts exactly as
// long as the object.
class Win32Desktop final : public QtDesktopOps {
public:
    // The caller owns the result and should test it, since a unique_ptr can be empty.
    static std::unique_ptr<Win32Desktop> open();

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
    bool putImageOnClipboard(const QImage &image, const QByteArray &png) override;
    bool offerPicture(const QImage &picture) override;
    void providePicturePng(const QByteArray &png) override;
    ClipboardPicture clipboardPicture(WindowId reader) override;
    void setClipboardWatcher(std::function<void()> changed) override;

private:
    win32::ClipboardReads m_reads;
    // Null until a picture is assigned, as a default-constructed QImage is.
    QImage m_offered;
};

} // namespace inkvane
