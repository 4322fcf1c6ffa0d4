// The send as the conversation window sees it: from the click to the picture received, and to the send
// key, beside the floor of the same run (the window manager's activation plus the same window reading
// an already encoded PNG from xclip).
#include "EventLoopWait.h"
#include "PasteRounds.h"
#include "X11BenchMain.h"
#include "X11TestKit.h"
#include "app/Form1.h"
#include "pad/Pad.h"
#include "platform/X11Desktop.h"
#include "send/PadPng.h"
#include "send/SendSequence.h"
#include "target/TargetLock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

using namespace inkvane;
using namespace inkvane::bench;

namespace {

X11Desktop *desktop = nullptr;
test::XProbe *probe = nullptr;
QTemporaryDir *dir = nullptr;
constexpr int iterations = 10;

bool activeSeenByProbe(WindowId window)
{
    return probe->activeWindow() == window && probe->focusWindow() == window;
}

struct Windows {
    QString keys = dir->filePath(QStringLiteral("keys"));
    QString png = dir->filePath(QStringLiteral("pasted.png"));
    test::TestWindow chat{{"--utf8", QStringLiteral("与 好友 聊天中"), "--geometry", "420x200+300+40", "--keylog", keys,
                           "--paste-to", png, "--log-picture", "--log-times"}};
    test::TestWindow other{{"--utf8", QStringLiteral("Other window"), "--geometry", "300x200+850+600"}};

    bool ready() const { return chat.id() && other.id(); }
    // Each run starts from the target in the background.
    bool focusElsewhere() const
    {
        return desktop->requestActivation(other.id()) && waitUntil([&] { return activeSeenByProbe(other.id()); }, 2000);
    }
};

// A main window whose pad has the benchmark's size, locked onto the chat window, with a doodle.
std::unique_ptr<Form1> lockedForm(benchmark::State &state, const Windows &windows)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    auto form = std::make_unique<Form1>(*desktop);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->resize(width + 2, height + 2 + 27);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()) || !desktop->requestActivation(windows.chat.id())
        || !waitUntil([&] { return form->lock().isLocked(); }, 3000)) {
        state.SkipWithError("the main window did not lock onto the chat window");
        return nullptr;
    }
    drawDoodle(*form, state, width, height);
    return form;
}

// Manual time: the click to the picture received by the window. Counters: send_key_ms, the click to
// the send key received; activation_ms, the click to the target active as the server says.
// One send goes first and is not counted, as a round of the floor is not: the first keys on a
// fresh X server reach the window late, and the doodle's PNG, made when the stroke ended,
// is still under way a few milliseconds after it on the large pad.
void InkvanePaste(benchmark::State &state)
{
    Windows windows;
    if (!windows.ready()) {
        state.SkipWithError("the test windows did not come up");
        return;
    }
    auto form = lockedForm(state, windows);
    if (!form)
        return;
    // One send, its times from the click: the picture, the send key, the activation.
    auto send = [&]() -> std::optional<std::vector<double>> {
        if (!windows.focusElsewhere()) {
            state.SkipWithError("the other window did not become active");
            return std::nullopt;
        }
        std::optional<double> activated;
        QTimer watch;
        watch.setTimerType(Qt::PreciseTimer);
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!activated && activeSeenByProbe(windows.chat.id()))
                activated = monotonicMs();
        });
        std::optional<SendSequence::Outcome> outcome;
        const auto link = QObject::connect(&form->sendSequence(), &SendSequence::finished,
                                           [&](SendSequence::Outcome o) { outcome = o; });
        const double clicked = monotonicMs();
        watch.start();
        form->btnSend_Click();
        std::optional<double> picture, sendKey;
        const bool done = waitUntil([&] {
            picture = loggedAt(windows.keys, QStringLiteral("picture"), clicked);
            sendKey = loggedAt(windows.keys, QStringLiteral("ctrl+Return"), clicked);
            return outcome && picture && sendKey;
        }, 5000);
        QObject::disconnect(link);
        if (!done || *outcome != SendSequence::Outcome::Typed || *sendKey < *picture) {
            state.SkipWithError("the window did not get the picture and then the send key");
            return std::nullopt;
        }
        return std::vector<double>{*picture - clicked, *sendKey - clicked, activated.value_or(*picture) - clicked};
    };
    countedRounds(state, send, {"send_key_ms", "activation_ms"});
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The floor: the same pad's PNG already encoded and served by xclip; manual time from asking for the
// activation to the picture received (the activation, Ctrl+V once active, the window's read).
// Counters: activation_ms, the activation alone; send_key_ms, the same as the picture (a send key
// could follow at once). One round goes first and is not counted.
void Floor(benchmark::State &state)
{
    Windows windows;
    if (!windows.ready()) {
        state.SkipWithError("the test windows did not come up");
        return;
    }
    auto form = lockedForm(state, windows);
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
    // The main window stays, so the screen is the same as for Inkvane's own paste.
    // One paste from xclip, its times from asking for the activation: the picture, the
    // activation, the picture again (the floor of the send key).
    auto paste = [&]() -> std::optional<std::vector<double>> {
        if (!windows.focusElsewhere()) {
            state.SkipWithError("the other window did not become active");
            return std::nullopt;
        }
        // xclip owns the clipboard in the background from here, until it loses it;
        // its child takes the clipboard after the parent has gone.
        const WindowId before = probe->selectionOwner("CLIPBOARD");
        if (!run("xclip", {"-selection", "clipboard", "-t", "image/png", "-i", source})
            || !waitUntil([&] { return probe->selectionOwner("CLIPBOARD") != before; }, 2000)) {
            state.SkipWithError("xclip did not take the clipboard");
            return std::nullopt;
        }
        const double asked = monotonicMs();
        if (!desktop->requestActivation(windows.chat.id())
            || !waitUntil([&] { return desktop->isActiveWindow(windows.chat.id()); }, 2000)) {
            state.SkipWithError("the chat window did not become active");
            return std::nullopt;
        }
        const double active = monotonicMs();
        std::optional<double> picture;
        if (!desktop->typeKeysInto(windows.chat.id(), KeyString::CtrlV)
            || !waitUntil([&] { return (picture = loggedAt(windows.keys, QStringLiteral("picture"), asked)).has_value(); },
                          5000)) {
            state.SkipWithError("the window did not get the picture from xclip");
            return std::nullopt;
        }
        // Taken back, so that xclip ends.
        desktop->offerPicture(QImage(1, 1, QImage::Format_RGB32));
        desktop->providePicturePng(QByteArray());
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
    return bench::runOnX11(argc, argv, "paste_timing", desktop, &probe, &dir);
}
