// A desktop backend opened on its first use, so that the start shows the window before it connects.
#pragma once

#include "Desktop.h"

#include <functional>
#include <memory>

namespace inkvane {

// Every call goes to the backend that the opener gives; the opener runs once,
// on the first call. It must always give a backend.
class LazyDesktop final : public Desktop {
public:
    using Opener = std::function<std::unique_ptr<Desktop>()>;
    explicit LazyDesktop(Opener open) : m_open(std::move(open)) {}

    bool isOpen() const { return m_backend != nullptr; }
    // The backend, opened now when it is not yet.
    Desktop &backend();

    std::optional<WindowId> foregroundWindow() override { return backend().foregroundWindow(); }
    std::optional<QString> windowTitle(WindowId window) override { return backend().windowTitle(window); }
    std::optional<QStringList> windowClassNames(WindowId window) override
    {
        return backend().windowClassNames(window);
    }
    std::optional<QRectF> windowRect(WindowId window) override { return backend().windowRect(window); }
    bool windowExists(WindowId window) override { return backend().windowExists(window); }
    bool moveWindowFrame(WindowId window, QPointF topLeft) override
    {
        return backend().moveWindowFrame(window, topLeft);
    }
    bool stackAbove(WindowId window, WindowId sibling) override { return backend().stackAbove(window, sibling); }
    std::vector<MonitorArea> monitorAreas() override { return backend().monitorAreas(); }
    std::vector<WindowId> programWindows(WindowId window) override { return backend().programWindows(window); }
    bool requestActivation(WindowId window) override { return backend().requestActivation(window); }
    bool isActiveWindow(WindowId window) override { return backend().isActiveWindow(window); }
    bool modifiersHeld() override { return backend().modifiersHeld(); }
    bool typeKeysInto(WindowId target, KeyString keys) override { return backend().typeKeysInto(target, keys); }
    std::optional<QColor> chooseColor(QWidget *owner) override { return backend().chooseColor(owner); }
    bool openUrl(const QUrl &address) override { return backend().openUrl(address); }
    void clearClipboard() override { backend().clearClipboard(); }
    bool putImageOnClipboard(const QImage &image, const QByteArray &png) override
    {
        return backend().putImageOnClipboard(image, png);
    }
    bool offerPicture(const QImage &picture) override { return backend().offerPicture(picture); }
    void providePicturePng(const QByteArray &png) override { backend().providePicturePng(png); }
    ClipboardPicture clipboardPicture(WindowId reader) override { return backend().clipboardPicture(reader); }
    void setClipboardWatcher(std::function<void()> changed) override
    {
        backend().setClipboardWatcher(std::move(changed));
    }

private:
    Opener m_open;
    std::unique_ptr<Desktop> m_backend;
};

} // namespace inkvane
