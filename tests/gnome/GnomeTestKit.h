// Conversation windows, a pointer and an independent look at GNOME Shell for the GNOME tests.
#pragma once

#include "WaylandTestKit.h"

#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>

#include <optional>

namespace inkvane::test {

// The Shell as the tests look at it and drive it: its own JavaScript, through
// org.gnome.Shell.Eval (the harness puts the Shell into its unsafe mode), not
// through Inkvane's extension.
class Shell {
public:
    // The JSON of the expression's value; empty when it threw or the Shell did not answer.
    static std::optional<QString> eval(const QString &javaScript);
    // The Shell's id of the window of the process with the title, once shown; 0 when there is none.
    static quint64 windowOf(qint64 pid, const QString &title);
    static quint64 focusedWindow();
    static std::optional<QRect> frame(quint64 window);
    // As a user would: a click on its title bar, or the overview's thumbnail.
    static bool activate(quint64 window);
    static bool moveFrame(quint64 window, QPoint topLeft);
    // True when the Shell stacks the first window above the second.
    static bool stackedAbove(quint64 upper, quint64 lower);
    static bool resize(quint64 window, QSize size);
    static bool showOverview();
    static bool overviewVisible();
    // Through the Shell's own screenshot service; the harness's INKVANE_SHOTS_DIR is writable by the Shell.
    static bool screenshot(const QString &path);
    // A pointer of the tests' own, a Clutter virtual device made once for the Shell's life.
    // With a window given, the press waits until the Shell shows that window
    // under the point where its frame says (a moved window is shown there a
    // frame later); a user clicks what is shown.
    static bool click(QPoint p, quint64 window = 0);
    static bool moveTo(QPoint p);
    // A press and release where the pointer already is, at p.
    static bool clickHere(QPoint p);
    // True when the Shell shows the window under the point, as its pointer finds
    // it now, at the place in the window that its frame says.
    static bool showsUnder(QPoint p, quint64 window);
    static bool stroke(const QList<QPoint> &points, quint64 window = 0);
};

// A conversation window of one of the Wayland test clients, shown until it goes.
class GnomeChat {
public:
    // The native clients: the harness's Shell runs without XWayland.
    using Client = ChatWindow::Client;
    GnomeChat(Client client, const QString &title, const QString &keyLog, const QString &pasteTo,
              const QStringList &more = {});
    ~GnomeChat();
    GnomeChat(const GnomeChat &) = delete;
    GnomeChat &operator=(const GnomeChat &) = delete;

    // The Shell's id of the window once the Shell shows it; 0 before or when it did not come.
    quint64 id() const { return m_id; }
    qint64 pid() const { return m_process.processId(); }
    // Ends the process, and waits until the Shell no longer shows its window.
    void close();

private:
    QProcess m_process;
    quint64 m_id = 0;
};

} // namespace inkvane::test
