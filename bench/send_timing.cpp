// The send on the real X11 backend, from the click to the last key typed, beside the same paste and keys by xclip and xdotool.
#include "EventLoopWait.h"
#include "X11BenchMain.h"
#include "X11TestKit.h"
#include "app/Form1.h"
#include "target/TargetLock.h"
#include "pad/Pad.h"
#include "platform/X11Desktop.h"
#include "send/PadPng.h"
#include "send/SendSequence.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace inkvane;
using namespace inkvane::bench;

namespace {

X11Desktop *desktop = nullptr;
test::XProbe *probe = nullptr;
QTemporaryDir *dir = nullptr;
constexpr int iterations = 10;

// The target as SendSequence sees it active: named by _NET_ACTIVE_WINDOW, holding the focus.
bool activeSeenByProbe(WindowId window)
{
    return probe->activeWindow() == window && probe->focusWindow() == window;
}

// Activates the other window, so that each send starts from a target in the background.
bool moveFocusAway(WindowId other)
{
    if (!desktop->requestActivation(other))
        return false;
    return waitUntil([&] { return activeSeenByProbe(other); }, 2000);
}

bool pngComplete(const QString &path)
{
    return QFile::exists(path) && QFile(path).size() > 0;
}

struct Windows {
    QString keys = dir->filePath(QStringLiteral("keys"));
    QString png = dir->filePath(QStringLiteral("pasted.png"));
    test::TestWindow chat{{"--utf8", QStringLiteral("与 好友 聊天中"), "--geometry", "420x200+300+40", "--keylog",
                           keys, "--paste-to", png}};
    test::TestWindow other{{"--utf8", QStringLiteral("Other window"), "--geometry", "300x200+850+600"}};
};

// A drawing on a pad of the given drawing size, locked onto the chat window.
std::unique_ptr<Form1> lockedForm(const Windows &windows, int width, int height)
{
    auto form = std::make_unique<Form1>(*desktop);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->resize(width + 2, height + 2 + 27);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    if (!desktop->requestActivation(windows.chat.id()) || !waitUntil([&] { return form->lock().isLocked(); }, 3000))
        return nullptr;
    form->pic1_MouseDown(Qt::LeftButton, QPointF(10, 10));
    for (int i = 1; i < 40; ++i)
        form->pic1_MouseMove(Qt::LeftButton, QPointF(10 + i * (width - 20) / 40, 10 + (i % 2) * (height - 20)));
    form->pic1_MouseUp(Qt::LeftButton);
    return form;
}

void report(benchmark::State &state, double activationMs, double pasteMs, QSize pad)
{
    const auto n = double(state.iterations());
    state.counters["activation_ms"] = activationMs / n;
    state.counters["paste_ms"] = pasteMs / n;
    state.SetLabel(QStringLiteral("%1x%2").arg(pad.width()).arg(pad.height()).toStdString());
}

// A main window locked onto the chat window, sized for the benchmark's pad;
// empty, with the benchmark skipped, when the windows or the lock failed.
std::unique_ptr<Form1> setUp(benchmark::State &state, const Windows &windows)
{
    if (!windows.chat.id() || !windows.other.id()) {
        state.SkipWithError("the test windows did not come up");
        return nullptr;
    }
    auto form = lockedForm(windows, int(state.range(0)), int(state.range(1)));
    if (!form)
        state.SkipWithError("the main window did not lock onto the chat window");
    return form;
}

// Manual time: the click to SendSequence::finished. Counters: the target's
// activation and the moment the pasting client has the whole PNG, both from the click.
void InkvaneSend(benchmark::State &state)
{
    Windows windows;
    auto form = setUp(state, windows);
    if (!form)
        return;
    const QSize pad = form->pad().persistentImage().size();
    double activationSum = 0, pasteSum = 0;
    for (auto _ : state) {
        if (!moveFocusAway(windows.other.id())) {
            state.SkipWithError("the other window did not become active");
            return;
        }
        QFile::remove(windows.png);
        const int keysBefore = int(test::readLines(windows.keys).size());
        QElapsedTimer clock;
        qint64 activated = -1, finished = -1;
        SendSequence::Outcome outcome = SendSequence::Outcome::NotActivated;
        QTimer watch;
        watch.setTimerType(Qt::PreciseTimer);
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (activated < 0 && activeSeenByProbe(windows.chat.id()))
                activated = clock.nsecsElapsed();
        });
        const auto link = QObject::connect(&form->sendSequence(), &SendSequence::finished,
                                           [&](SendSequence::Outcome o) {
                                               finished = clock.nsecsElapsed();
                                               outcome = o;
                                           });
        clock.start();
        watch.start();
        form->btnSend_Click();
        const bool done = waitUntil([&] { return finished >= 0; }, 5000);
        QObject::disconnect(link);
        if (!done || outcome != SendSequence::Outcome::Typed) {
            state.SkipWithError("the send did not type the keys");
            return;
        }
        // The clipboard owner keeps answering while the client pastes.
        if (!waitUntil([&] { return pngComplete(windows.png); }, 5000)
            || !waitUntil([&] { return test::readLines(windows.keys).size() >= keysBefore + 2; }, 2000)) {
            state.SkipWithError("the chat window got no picture or no keys");
            return;
        }
        const qint64 pasted = clock.nsecsElapsed();
        watch.stop();
        if (activated < 0)
            activated = finished;
        state.SetIterationTime(double(finished) / 1e9);
        activationSum += double(activated) / 1e6;
        pasteSum += double(pasted) / 1e6;
    }
    report(state, activationSum, pasteSum, pad);
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The same picture pasted and the same keys typed by xclip and xdotool:
// manual time from starting xclip to xdotool's return after the keys.
void XclipXdotool(benchmark::State &state)
{
    Windows windows;
    auto form = setUp(state, windows);
    if (!form)
        return;
    const QImage picture = form->pad().persistentImage();
    form.reset();
    const QString source = dir->filePath(QStringLiteral("pad.png"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) || file.write(encodePadPng(picture)) <= 0) {
            state.SkipWithError("cannot write the pad's PNG");
            return;
        }
    }
    const QString target = QString::number(windows.chat.id());
    double activationSum = 0, pasteSum = 0;
    for (auto _ : state) {
        if (!moveFocusAway(windows.other.id())) {
            state.SkipWithError("the other window did not become active");
            return;
        }
        QFile::remove(windows.png);
        const int keysBefore = int(test::readLines(windows.keys).size());
        QElapsedTimer clock;
        clock.start();
        // xclip serves one request in the background and goes when it loses the clipboard.
        const bool ok = run("xclip", {"-selection", "clipboard", "-t", "image/png", "-l", "1", "-i", source});
        const qint64 owned = clock.nsecsElapsed();
        const bool activated = ok && run("xdotool", {"windowactivate", "--sync", target});
        const qint64 active = clock.nsecsElapsed();
        const bool typed = activated && run("xdotool", {"key", "ctrl+v", "ctrl+Return"});
        const qint64 finished = clock.nsecsElapsed();
        if (!typed || !waitUntil([&] { return pngComplete(windows.png); }, 5000)
            || !waitUntil([&] { return test::readLines(windows.keys).size() >= keysBefore + 2; }, 2000)) {
            state.SkipWithError("xclip or xdotool failed");
            return;
        }
        const qint64 pasted = clock.nsecsElapsed();
        state.SetIterationTime(double(finished) / 1e9);
        activationSum += double(active - owned) / 1e6;
        pasteSum += double(pasted) / 1e6;
    }
    report(state, activationSum, pasteSum, picture.size());
}

BENCHMARK(InkvaneSend)->ArgNames({"w", "h"})->Args({473, 103})->Args({1920, 1053})
    ->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);
BENCHMARK(XclipXdotool)->ArgNames({"w", "h"})->Args({473, 103})->Args({1920, 1053})
    ->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runOnX11(argc, argv, "send_timing", desktop, &probe, &dir);
}
