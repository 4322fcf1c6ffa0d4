// The send on sway as the conversation window (a native Qt 6 one) sees it: from the click to the
// picture received, and to the send key, beside the floor of the same run: wl-copy serving the
// same PNG already encoded and wtype typing Ctrl+V into the same window, once it is active.
// Runs under tests/harness/waysession.sh on Qt's wayland platform.
#include "EventLoopWait.h"
#include "PasteRounds.h"
#include "WaylandTestKit.h"
#include "app/Form1.h"
#include "pad/Pad.h"
#include "platform/wayland/WaylandDesktop.h"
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

struct Windows {
    QString keys = dir->filePath(QStringLiteral("keys"));
    QString png = dir->filePath(QStringLiteral("pasted.png"));
    test::ChatWindow chat{test::ChatWindow::Client::Qt, QStringLiteral("与 好友 聊天中"), keys, png};
    test::ChatWindow other{test::ChatWindow::Client::Qt, QStringLiteral("Other window"), dir->filePath("other-keys"),
                           dir->filePath("other.png")};
    test::Sway sway;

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
        sway.command("[con_id=" + QByteArray::number(other.conId()) + "] focus");
        return idOf(QStringLiteral("Other window")).has_value();
    }
};

std::unique_ptr<Form1> lockedForm(benchmark::State &state, Windows &windows, WindowId &chat)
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
    windows.sway.command("[con_id=" + QByteArray::number(windows.chat.conId()) + "] focus");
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
// key received; activation_ms, the click to the target active as foreign-toplevel says.
// One send goes first and is not counted.
void InkvanePaste(benchmark::State &state)
{
    Windows windows;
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

bool run(const QString &program, const QStringList &arguments, const QString &input = {})
{
    QProcess process;
    if (!input.isEmpty())
        process.setStandardInputFile(input);
    process.start(program, arguments);
    return waitUntil([&] { return process.state() == QProcess::NotRunning; }, 5000)
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The floor: the same pad's PNG already encoded and served by wl-copy; manual time from asking for
// the activation to the picture received (the activation, wtype's Ctrl+V once active, the window's
// read). Counters: activation_ms, the activation alone; send_key_ms, the same as the picture (a
// send key could follow at once). One round goes first and is not counted.
void Floor(benchmark::State &state)
{
    Windows windows;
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
        if (!run("wtype", {"-M", "ctrl", "v", "-m", "ctrl"})
            || !waitUntil([&] { return (picture = loggedAt(windows.keys, QStringLiteral("picture"), asked)).has_value(); },
                          5000)) {
            state.SkipWithError("the window did not get the picture from wl-copy");
            return std::nullopt;
        }
        return std::vector<double>{*picture - asked, active - asked, *picture - asked};
    };
    countedRounds(state, paste, {"activation_ms", "send_key_ms"});
}

BENCHMARK(InkvanePaste)->ArgNames({"w", "h"})->Args({473, 103})->Args({3840, 2133})
    ->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);
BENCHMARK(Floor)->ArgNames({"w", "h"})->Args({473, 103})->Args({3840, 2133})
    ->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const auto opened = wayland::WaylandDesktop::open();
    if (!opened) {
        std::fprintf(stderr, "wayland_paste: no sway to run on\n");
        return 1;
    }
    desktop = opened.get();
    QTemporaryDir temporary;
    dir = &temporary;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
