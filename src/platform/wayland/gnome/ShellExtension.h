// The client of Inkvane's GNOME Shell extension, which sees and drives the windows for it on the session bus.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace inkvane::wayland::gnome {

// A window as the Shell knows it; ids are the Shell's own, never given to another window.
struct ShellWindow {
    QString title;
    QStringList classes;
    quint32 pid = 0; // 0 when unknown
    QRect frame;     // the outer frame, in logical pixels
    bool shown = false;
};

// A monitor's rectangle and its work area, in logical pixels.
struct ShellMonitor {
    QRect monitor;
    QRect workArea;
};

// The key strings the extension types; it knows no others.
enum class ShellKeys { CtrlV, Enter, CtrlEnter };

class ShellExtension : public QObject {
    Q_OBJECT
public:
    // Empty when the extension does not answer on the session bus.
    static std::unique_ptr<ShellExtension> open();
    // Before Qt starts: true when the extension answers; else the one line that
    // tells the user how to turn it on.
    static bool answers(std::string &notice);
    ~ShellExtension() override;

    // The window with the keyboard focus, as the Shell's signals told it; 0 for
    // none; empty when the Shell does not answer.
    std::optional<quint64> focusedWindow();
    // The same, asked of the Shell now.
    std::optional<quint64> focusedWindowNow();
    // Empty when the window is gone or the Shell does not answer.
    std::optional<ShellWindow> window(quint64 id);
    // The same for its title, classes and process alone: for the window with the
    // focus kept from the last answer until the Shell signals a change (the
    // extension signals one when that window's title changes), so the ticks
    // of an idle program ask the Shell nothing. Its frame is not to be used.
    std::optional<ShellWindow> identity(quint64 id);
    // The windows of this process: id and title.
    std::vector<std::pair<quint64, QString>> ownWindows();
    bool moveOwnWindow(quint64 id, QPoint topLeft);
    // Raises one of our own windows above the others; the focus stays where it is.
    bool raiseOwnWindow(quint64 id);
    // The window, the others of its process and its dialogs; empty when it is gone.
    std::vector<quint64> programWindows(quint64 id);
    // The same for the followed window's frame and whether it shows: kept from the
    // last answer until the extension signals a change of it, and asked again after
    // a few seconds at the latest, so the docking ticks of an idle program ask the
    // Shell nothing. Asked afresh for any other window.
    std::optional<ShellWindow> followedWindow(quint64 id);
    // The window whose moves are told by windowChanged, and the only one that may
    // be activated and typed into.
    bool follow(quint64 id);
    quint64 followed() const { return m_followed; }
    bool activate(quint64 id);
    // Types the keys only while the window with that id has the focus, and only
    // when it is the followed window or one of its program's (a dialog it opened).
    bool typeKeys(quint64 id, ShellKeys keys);
    bool modifiersHeld();
    std::vector<ShellMonitor> monitors();

Q_SIGNALS:
    // The followed window moved, changed size, was minimised or shown, or went.
    void windowChanged(quint64 id);

private Q_SLOTS:
    void focusChanged(qulonglong id);
    void followedChanged(qulonglong id);
    void shellLost();

private:
    ShellExtension();

    std::optional<quint64> m_focus; // as the Shell's signals tell it
    // What the Shell said last of the window with the focus; empty after a change.
    std::optional<std::pair<quint64, ShellWindow>> m_focusIdentity;
    quint64 m_followed = 0;
    // What the Shell said last of the followed window; empty after a change.
    std::optional<ShellWindow> m_followedShown;
    QElapsedTimer m_followedAsked;
};

} // namespace inkvane::wayland::gnome
