#include "DisplayProbe.h"

#include <QByteArray>
#include <QMessageLogContext>
#include <QString>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace inkvane {

bool displayIsNamed(std::string &reason)
{
    const char *display = std::getenv("DISPLAY");
    if (display && *display)
        return true;
    reason = "no X display: DISPLAY is not set (Inkvane needs an X11 session or XWayland)";
    return false;
}

bool canReachXDisplay(std::string &reason)
{
    if (!displayIsNamed(reason))
        return false;
    const char *display = std::getenv("DISPLAY");
    xcb_connection_t *c = xcb_connect(display, nullptr);
    const bool ok = c && xcb_connection_has_error(c) == 0;
    if (c)
        xcb_disconnect(c);
    if (!ok)
        reason = std::string("cannot open the X display \"") + display + "\"";
    return ok;
}

namespace {

// One message as Qt gave it, kept until the start is over.
struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

std::mutex heldLock;
std::vector<HeldMessage> held;
QtMessageHandler passOnTo = nullptr;

// The probe's verdict, set once: whether the display could be reached.
std::promise<bool> probed;
std::shared_future<bool> reachable = probed.get_future().share();

// Says why and ends the program; a second caller waits for the end.
[[noreturn]] void endForDisplay(const std::string &reason)
{
    static std::mutex once;
    once.lock();
    std::fprintf(stderr, "inkvane: %s\n", reason.c_str());
    std::fflush(stderr);
    _exit(1);
}

void probe()
{
    std::string reason;
    const bool ok = canReachXDisplay(reason);
    if (!ok)
        endForDisplay(reason);
    probed.set_value(ok);
}

void passOnHeld()
{
    std::vector<HeldMessage> messages;
    {
        const std::lock_guard<std::mutex> lock(heldLock);
        messages.swap(held);
    }
    for (const HeldMessage &m : messages) {
        const QMessageLogContext context(m.file.constData(), m.line, m.function.constData(), m.category.constData());
        passOnTo(m.type, context, m.text);
    }
}

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        // Qt could not start; when the display is the cause, the probe ends the program
        // with its line and this wait never returns.
        reachable.wait();
        passOnHeld();
        passOnTo(type, context, text);
        return;
    }
    const std::lock_guard<std::mutex> lock(heldLock);
    held.push_back({type, QByteArray(context.file), context.line, QByteArray(context.function),
                    QByteArray(context.category), text});
}

} // namespace

DisplayStartGuard::DisplayStartGuard()
{
    passOnTo = qInstallMessageHandler(holdMessage);
    m_probe = std::thread(probe);
}

DisplayStartGuard::~DisplayStartGuard()
{
    m_probe.join();
    qInstallMessageHandler(passOnTo);
    passOnHeld();
}

} // namespace inkvane
