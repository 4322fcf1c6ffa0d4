// The desktop on GNOME's Wayland session: Inkvane's Shell extension sees and drives the windows, Qt holds the clipboard.
#pragma once

#include "platform/QtDesktopOps.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRect>

#include <memory>

class QTimer;
class QWindow;

namespace inkvane::wayland::gnome {

class PictureOffer;
class ShellExtension;

// Other windows are named by the Shell's ids, never reused; this program's own
// by their QWindow::winId(), as on every backend. The picture is this program's
// own selection, set at the click on the send button while the program still
// has the keyboard focus (GNOME offers no clipboard without it).
class GnomeDesktop final : public QtDesktopOps {
public:
    // Empty when the extension does not answer.
    static std::unique_ptr<GnomeDesktop> open();
    ~GnomeDesktop() override;

    GnomeDesktop(const GnomeDesktop &) = delete;
    GnomeDesktop &operator=(const GnomeDesktop &) = delete;

    std::optional<WindowId> foregroundWindow() override;
    std::optional<QString> windowTitle(WindowId window) override;
    std::optional<QStringList> windowClassNames(WindowId window) override;
    std::optional<QRectF> windowRect(WindowId window) override;
    bool windowExists(WindowId window) override;
    bool moveWindowFrame(WindowId window, QPointF topLeft) override;
    // Our own window raised above the others of its layer (the sibling among
    // them), the focus left where it is.
    bool stackAbove(WindowId window, WindowId sibling) override;
    std::vector<MonitorArea> monitorAreas() override;
    // The windows of the same process and the dialogs of the window, as the Shell tells them.
    std::vector<WindowId> programWindows(WindowId window) override;
    bool requestActivation(WindowId window) override;
    bool isActiveWindow(WindowId window) override;
    bool modifiersHeld() override;
    bool typeKeysInto(WindowId target, KeyString keys) override;
    bool offerPicture(const QImage &picture) override;
    void providePicturePng(const QByteArray &png) override;
    ClipboardPicture clipboardPicture(WindowId reader) override;
    void setClipboardWatcher(std::function<void()> changed) override;

private:
    explicit GnomeDesktop(std::unique_ptr<ShellExtension> extension);
    // Our own top-level window with that winId; null when the id is not ours.
    QWindow *ownWindow(WindowId window) const;
    // The Shell's id of our own window; 0 when the Shell does not show it.
    quint64 shellIdOf(const QWindow &own);
    // What the Shell said last of our own window: dropped when the Shell refuses
    // its id, after each move, and after a few seconds at the latest.
    void forgetOwn();
    // The id to give for a window of the Shell: our own window's winId for ours.
    WindowId idFor(quint64 shellId);
    // Asks the Shell for the window asked for last, once it has our picture's selection.
    void activateWhenOffered();
    void activateNow();

    std::unique_ptr<ShellExtension> m_extension;
    QPointer<PictureOffer> m_offer;
    bool m_offerTakenOver = false;
    std::function<void()> m_clipboardWatcher;
    WindowId m_activation = 0; // asked for, not yet requested from the Shell
    QTimer *m_offerWait = nullptr;
    // Our own window's Shell id, for the winId and title it was found by.
    WindowId m_ownWindow = 0;
    QString m_ownTitle;
    quint64 m_ownShellId = 0;
    std::optional<QRect> m_ownFrame; // its frame, while it shows
    QElapsedTimer m_ownAsked;
    // The monitors, asked again after a few seconds or when Qt sees a screen come or go.
    std::optional<std::vector<MonitorArea>> m_monitors;
    QElapsedTimer m_monitorsAsked;
};

} // namespace inkvane::wayland::gnome
