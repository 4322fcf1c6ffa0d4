// Inkvane's script inside KWin: loaded over D-Bus for the program's life; its window reports and our requests.
#pragma once

#include "platform/MonitorArea.h"
#include "platform/wayland/WindowList.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace inkvane::wayland::kwin {

// One window as the script reported it last.
struct KWinWindow {
    Toplevel toplevel; // its caption as the title, its resource class as the app id
    QString uuid;      // KWin's internalId
    pid_t pid = 0;
    QRectF frame;
    bool x11 = false;
    std::uint32_t xwindow = 0; // an X11 window's id, where KWin tells it (KWin 5)
};

// The script calls us (the bus name org.example.inkvane): "Windows" with every
// window and monitor whenever one changes, and "Next", which we answer with what we want
// done. Only KWin's own calls are taken. Every window gets an id when it is
// first reported, counted up in the high 32 bits and never given again. At the
// end the script is unloaded; one left behind by an earlier run that crashed
// has the same plugin name and is unloaded before ours is loaded.
class KWinScript final : public WindowList, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.example.inkvane.KWin")
public:
    // Loads the script at the path into the KWin of the session bus and waits
    // for its first report, at most the time given. Empty when KWin is not on
    // the bus, another Inkvane holds the bus name, or the script does not report.
    static std::unique_ptr<KWinScript> open(const QString &scriptPath, int timeoutMs);
    // The script as installed beside the program (share/inkvane/), or in the build tree.
    static QString installedScript();
    ~KWinScript() override;

    KWinScript(const KWinScript &) = delete;
    KWinScript &operator=(const KWinScript &) = delete;

    const Toplevel *find(WindowId id) const override;
    const Toplevel *activated() const override;
    void forEach(const std::function<void(const Toplevel &)> &visit) const override;
    bool activate(WindowId id) override;

    // The window as the script reported it last; null when it is gone.
    const KWinWindow *window(WindowId id) const;
    // Every monitor with its work area, as KWin has them.
    const std::vector<MonitorArea> &monitors() const { return m_monitors; }

    // Puts the window's outer top-left on the point and keeps it at that offset
    // from the anchor's while the anchor moves (no anchor: just puts it there).
    bool dock(WindowId window, WindowId anchor, QPointF topLeft);
    // Keeps the window above all others while the sibling is the active window;
    // the script lets go once a window neither of the sibling nor of the window's
    // own program is active.
    bool keepAbove(WindowId window, WindowId sibling);
    // How often the active window has changed in the script's reports.
    quint64 activations() const { return m_activations; }
    // Runs the event loop until the script reports again, at most the time given.
    bool waitForReport(int timeoutMs);

    // Called by the script only.
public Q_SLOTS:
    Q_SCRIPTABLE void Windows(const QString &json, const QString &active, const QString &monitors);
    Q_SCRIPTABLE QString Next();

Q_SIGNALS:
    void reported();

private:
    explicit KWinScript(QDBusConnection bus);
    bool fromKWin();
    void queue(const QJsonObject &command);
    void answer();

    QDBusConnection m_bus;
    QString m_kwin;
    std::map<WindowId, KWinWindow> m_windows;
    std::map<QString, WindowId> m_ids;
    std::uint32_t m_nextSerial = 1;
    WindowId m_active = 0;
    quint64 m_activations = 0;
    std::vector<MonitorArea> m_monitors;
    bool m_loaded = false;
    // The script's "Next" call that waits for our answer, and what it gets.
    std::optional<QDBusMessage> m_waiting;
    QJsonArray m_commands;
    QTimer m_idle;
};

} // namespace inkvane::wayland::kwin
