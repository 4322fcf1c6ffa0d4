// The send on sway or KWin as the conversation window (a native Qt 6 one) sees it: from the click
// to the picture received, and to the send key, beside the floor of the same run: wl-copy serving
// the same PNG already encoded and Ctrl+V typed into the same window once it is active (by wtype
// on sway, by KWin's fake input on KWin). Runs on Qt's wayland platform under
// tests/harness/waysession.sh, or under kwinsession.sh trusted by it (--trust).
#include "EventLoopWait.h"
#include "PasteRounds.h"
#include "WaylandTestKit.h"
#include "app/Form1.h"
#include "pad/Pad.h"
#include "platform/wayland/WaylandDesktop.h"
#ifdef INKVANE_BENCH_KWIN
#include "KWinTestKit.h"
#include "platform/wayland/kwin/KWinAdapter.h"
#endif
#include "send/PadPng.h"
#include "send/SendSequence.h"
#include "target/TargetLock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

using namespace inkvane;
using namespace inkvane::bench;

namespace {

wayland::WaylandDesktop *desktop = nullptr;
QTemporaryDir *dir = nullptr;
constexpr int iterations = 10;

bool run(const QString &program, const QStringList &arguments, const QString &input = {})
{
    QProcess process;
    if (!input.isEmpty())
        process.setStandardInputFile(input);
    process.start(program, arguments);
    return waitUntil([&] { return process.state() == QProcess::NotRunning; }, 5000)
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// What the benchmark asks of the compositor itself, beside Inkvane's backend.
struct OnSway {
    using Chat = test::ChatWindow;
    static bool focus(const Chat &chat)
    {
        return test::Sway().command("[con_id=" + QByteArray::number(chat.conId()) + "] focus");
    }
    static bool typeCtrlV() { return run("wtype", {"-M", "ctrl", "v", "-m", "ctrl"}); }
};

#ifdef INKVANE_BENCH_KWIN
struct OnKWin {
    using Chat = test::kwin::ChatWindow;
    static bool focus(const Chat &chat) { return test::kwin::Plasma().activate(chat.uuid()); }
    static bool typeCtrlV() { return test::kwin::typeCtrlV(); }
};
#endif

template <typename On>
struct Windows {
    QString keys = dir->filePath(QStringLiteral("keys"));
    QString png = dir->filePath(QStringLiteral("pasted.png"));
    typename On::Chat chat{test::ChatWindow::Client::Qt, QStringLiteral("与 好友 聊天中"), keys, png};
    typename On::Chat other{test::ChatWindow::Client::Qt, QStringLiteral("Other window"), dir->filePath("other-keys"),
                            dir->filePath("other.png")};

    bool ready() const { return chat.shown() && other.shown(); }
    std::optional<WindowId> idOf(const QString &title)
    {
        std::optional<WindowId> id;
        waitUntil([&] {
            const auto front = desktop->foregroundWindow();
            if (front && *front && desktop->windowTitle(*front) == title)
                id = *front;
            return id.has_value();
        }, 3000);
        return id;
    }
    // Each run starts from the target in the background.
    bool focusElsewhere()
    {
        On::focus(other);
        return idOf(QStringLiteral("Other window")).has_value();
    }
};

template <typename On>
std::unique_ptr<Form1> lockedForm(benchmark::State &state, Windows<On> &windows, WindowId &chat)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    auto form = std::make_unique<Form1>(*desktop);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->resize(width + 2, height + 2 + 27);
    form->show();
    // Shown first (a new window takes the focus), then the user clicks into the chat window.
    const bool shown = QTest::qWaitForWindowExposed(form.get()) && waitUntil([&] {
        const auto front = desktop->foregroundWindow();
        return front && *front == WindowId(form->windowHandle()->winId());
    }, 3000);
    On::focus(windows.chat);
    const auto id = windows.idOf(QStringLiteral("与 好友 聊天中"));
    if (!shown || !id || !waitUntil([&] { return form->lock().isLocked(); }, 3000)) {
        state.SkipWithError("the main window did not lock onto the chat window");
        return nullptr;
    }
    chat = *id;
    drawDoodle(*form, state, width, height);
    return form;
}

// Manual time: the click to the picture received. Counters: send_key_ms, the click to the send
// key received; activation_ms, the click to the target active as the backend says.
// One send goes first and is not counted.
template <typename On>
void InkvanePaste(benchmark::State &state)
{
    Windows<On> windows;
    if (!windows.ready()) {
        state.SkipWithError("the test windows did not come up");
        return;
    }
    WindowId chat = 0;
    auto form = lockedForm(state, windows, chat);
    if (!form)
        return;
    // The times from the click: the picture, the send key, the activation.
    auto send = [&]() -> std::optional<std::vector<double>> {
        if (!windows.focusElsewhere()) {
            state.SkipWithError("the other window did not become active");
            return std::nullopt;
        }
        std::optional<SendSequence::Outcome> outcome;
        const auto link = QObject::connect(&form->sendSequence(), &SendSequence::finished,
                                           [&](SendSequence::Outcome o) { outcome = o; });
        std::optional<double> activated;
        const double clicked = monotonicMs();
        form->btnSend_Click();
        std::optional<double> picture, sendKey;
        const bool done = waitUntil([&] {
            if (!activated && desktop->isActiveWindow(chat))
                activated = monotonicMs();
            picture = loggedAt(windows.keys, QStringLiteral("picture"), clicked);
            sendKey = loggedAt(windows.keys, QStringLiteral("ctrl+Return"), clicked);
            return outcome && picture && sendKey;
        }, 5000);
        QObject::disconnect(link);
        if (!done || *outcome != SendSequence::Outcome::Typed) {
            state.SkipWithError("the window did not get the picture and the send key");
            return std::nullopt;
        }
        return std::vector<double>{*picture - clicked, *sendKey - clicked, activated.value_or(*picture) - clicked};
    };
    countedRounds(state, send, {"send_key_ms", "activation_ms"});
}

// The floor: the same pad's PNG already encoded and served by wl-copy; manual time from asking for
// the activation to the picture received (the activation, Ctrl+V once active, the window's
// read). Counters: activation_ms, the activation alone; send_key_ms, the same as the picture (a
// send key could follow at once). One round goes first and is not counted.
template <typename On>
void Floor(benchmark::State &state)
{
    Windows<On> windows;
    if (!windows.ready()) {
        state.SkipWithError("the test windows did not come up");
        return;
    }
    WindowId chat = 0;
    auto form = lockedForm(state, windows, chat);
    if (!form)
        return;
    const QString source = dir->filePath(QStringLiteral("pad.png"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || file.write(encodePadPng(form->pad().persistentImage())) <= 0) {
            state.SkipWithError("cannot write the pad's PNG");
            return;
        }
    }
    // The times from asking for the activation: the picture, the activation, the picture again.
    auto paste = [&]() -> std::optional<std::vector<double>> {
        if (!windows.focusElsewhere()) {
            state.SkipWithError("the other window did not become active");
            return std::nullopt;
        }
        // Ours first, so that wl-copy's taking it is seen; wl-copy serves from the background.
        desktop->offerPicture(QImage(1, 1, QImage::Format_RGB32));
        desktop->providePicturePng(QByteArray("x"));
        if (!run("wl-copy", {"--type", "image/png"}, source)
            || !waitUntil([&] { return desktop->clipboardPicture(chat) == ClipboardPicture::TakenOver; }, 2000)) {
            state.SkipWithError("wl-copy did not take the clipboard");
            return std::nullopt;
        }
        const double asked = monotonicMs();
        if (!desktop->requestActivation(chat) || !waitUntil([&] { return desktop->isActiveWindow(chat); }, 2000)) {
            state.SkipWithError("the chat window did not become active");
            return std::nullopt;
        }
        const double active = monotonicMs();
        std::optional<double> picture;
        if (!On::typeCtrlV()
            || !waitUntil([&] { return (picture = loggedAt(windows.keys, QStringLiteral("picture"), asked)).has_value(); },
                          5000)) {
            state.SkipWithError("the window did not get the picture from wl-copy");
            return std::nullopt;
        }
        return std::vector<double>{*picture - asked, active - asked, *picture - asked};
    };
    countedRounds(state, paste, {"activation_ms", "send_key_ms"});
}

template <typename On>
void registerBenchmarks()
{
    for (auto [name, function] : {std::pair{"InkvanePaste", &InkvanePaste<On>}, std::pair{"Floor", &Floor<On>}}) {
        benchmark::RegisterBenchmark(name, function)
            ->ArgNames({"w", "h"})
            ->Args({473, 103})
            ->Args({3840, 2133})
            ->UseManualTime()
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<wayland::WaylandDesktop> opened;
    if (!qEnvironmentVariableIsEmpty("SWAYSOCK")) {
        opened = wayland::WaylandDesktop::open();
        registerBenchmarks<OnSway>();
    }
#ifdef INKVANE_BENCH_KWIN
    else if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("KDE")) {
        opened = wayland::kwin::openKWinDesktop();
        registerBenchmarks<OnKWin>();
    }
#endif
    if (!opened) {
        std::fprintf(stderr, "wayland_paste: no sway or KWin to run on (KWin: is this program trusted?)\n");
        return 1;
    }
    desktop = opened.get();
    QTemporaryDir temporary;
    dir = &temporary;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
