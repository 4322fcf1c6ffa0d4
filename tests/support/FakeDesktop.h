// A scripted desktop for the tests: plays windows and records every call in order.
#pragma once

#include "platform/Desktop.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QImage>
#include <QRectF>
#include <QStringList>

#include <optional>

namespace inkvane::test {

class FakeDesktop final : public Desktop {
public:
    enum class Activation { Immediate, Never, Late };

    struct Window {
        std::optional<QString> title = QString(); // empty: the title cannot be read
        QRectF rect;
        QStringList classNames;
        Activation activation = Activation::Immediate;
        int lateMs = 0; // for Late: how long after the request the window becomes active
        WindowId program = 0;      // windows with the same nonzero number are of one program
        WindowId transientFor = 0; // the window it is a dialog of
    };

    // The scripted desktop.
    QHash<WindowId, Window> windows;
    std::optional<WindowId> foreground = WindowId{0}; // empty: the query fails
    std::vector<MonitorArea> monitors;           // empty: not known
    bool clipboardAccepts = true;
    int modifiersHeldPolls = 0;                 // how many polls still see a held modifier
    std::optional<QColor> colourChoice;         // empty: the dialog is cancelled
    // The program of the window that got Ctrl+V reads the offered picture this
    // long after both the PNG and the Ctrl+V are there; empty: it never reads.
    std::optional<int> readAfterMs = 0;
    // Another program takes the clipboard this long after the offer; empty: never.
    std::optional<int> takenOverAfterMs;
    // A window that opens this long after the read (a confirmation of the paste),
    // and becomes the active one if it activates; empty: none opens.
    struct Opening {
        WindowId id = 0;
        int afterReadMs = 0;
        bool activates = true;
        WindowId program = 0;
        WindowId transientFor = 0;
    };
    std::optional<Opening> opensAfterRead;

    // What happened.
    QStringList calls;
    QStringList typed;           // "^v", "{enter}", "^{enter}" as they went out
    QList<QPointF> moves;        // where a window was moved
    QList<WindowId> movedWindows; // which window each move moved
    WindowId active = 0;
    QImage clipboardImage;
    QByteArray clipboardPng;
    bool clipboardHoldsImage = false;
    QList<QUrl> opened;          // the addresses opened; one refused is not among them
    int colourDialogs = 0;

    void addWindow(WindowId id, const QString &title, QRectF rect = QRectF(100, 100, 400, 300));
    void removeWindow(WindowId id);
    // Calls whose text starts with the prefix.
    QStringList callsStartingWith(const QString &prefix) const;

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
    std::optional<QColor> chooseColor(QWidget *owner) override;
    bool openUrl(const QUrl &address) override;
    void clearClipboard() override;
    bool putImageOnClipboard(const QImage &image, const QByteArray &png) override;
    bool offerPicture(const QImage &picture) override;
    void providePicturePng(const QByteArray &png) override;
    ClipboardPicture clipboardPicture(WindowId reader) override;
    void setClipboardWatcher(std::function<void()> changed) override;

private:
    // When the scripted reader reads and the clipboard is taken over, in ms of m_clock; -1: not (yet).
    qint64 readAt() const;
    qint64 takenOverAt() const;
    // Calls the watcher at the moments something changes from now on.
    void scheduleWatcher();

    QElapsedTimer m_clock;
    bool m_offered = false;
    qint64 m_offeredAt = -1;
    qint64 m_pngAt = -1;
    qint64 m_pasteAt = -1;
    WindowId m_pastedInto = 0;
    std::function<void()> m_watcher;
    QObject m_context;
    bool m_openingScheduled = false;
    qint64 m_lateDeadline = 0;
    WindowId m_lateWindow = 0;
};

QString keyText(KeyString keys);

} // namespace inkvane::test
