// The send on GNOME Shell as the conversation window (a native Qt 6 one) sees it: from the click on
// "发送" (a press and release of the Shell's own pointer: the picture is Inkvane's own selection,
// which GNOME lets a program set only from a click) to the picture received, and to the send key.
// GNOME offers no program a clipboard or keys of its own to compare with, so there is no floor.
// Runs under tests/harness/gnomesession.sh with Inkvane's extension, on Qt's wayland platform.
#include "EventLoopWait.h"
#include "GnomeTestKit.h"
#include "PasteRounds.h"
#include "WaylandTestKit.h"
#include "app/Form1.h"
#include "platform/wayland/gnome/GnomeDesktop.h"
#include "send/SendSequence.h"
#include "target/TargetLock.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

using namespace inkvane;
using namespace inkvane::bench;
using inkvane::test::Shell;

namespace {

wayland::gnome::GnomeDesktop *desktop = nullptr;
QTemporaryDir *dir = nullptr;
constexpr int iterations = 10;
const QString chatTitle = QStringLiteral("与 好友 聊天中");

// Where the Shell shows the centre of the form's send button.
std::optional<QPoint> sendButtonOnScreen(Form1 &form, quint64 window)
{
    const auto frame = Shell::frame(window);
    const auto *button = form.findChild<QPushButton *>(QStringLiteral("btnSend"));
    if (!frame || !button)
        return std::nullopt;
    // The frame less the decoration Qt draws itself: a title bar above, a border as wide elsewhere.
    const int border = (frame->width() - form.width()) / 2;
    const QPoint client(frame->x() + border, frame->y() + frame->height() - border - form.height());
    return client + button->mapTo(&form, button->rect().center());
}

// Manual time: the click to the picture received. Counters: send_key_ms, the click to the send
// key received; activation_ms, the click to the target active as the Shell says. One send goes
// first and is not counted.
void InkvanePaste(benchmark::State &state)
{
    const QString keys = dir->filePath(QStringLiteral("keys"));
    test::GnomeChat chat(test::GnomeChat::Client::Qt, chatTitle, keys, dir->filePath(QStringLiteral("pasted.png")));
    if (!chat.id()) {
        state.SkipWithError("the chat window did not come up");
        return;
    }
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    Form1 form(*desktop);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.resize(width + 2, height + 2 + 27);
    form.show();
    quint64 own = 0;
    // Shown, then the user brings the chat window to the front; Inkvane locks onto it.
    if (!QTest::qWaitForWindowExposed(&form)
        || !waitUntil([&] { return (own = Shell::windowOf(QCoreApplication::applicationPid(), form.windowTitle())) != 0; }, 5000)
        || !Shell::activate(chat.id()) || !waitUntil([&] { return form.lock().isLocked(); }, 5000)) {
        state.SkipWithError("the main window did not lock onto the chat window");
        return;
    }
    drawDoodle(form, state, width, height);
    const auto chatId = desktop->foregroundWindow();
    auto send = [&]() -> std::optional<std::vector<double>> {
        // Where the Shell shows it, once docked there.
        const auto button = sendButtonOnScreen(form, own);
        if (!button || !waitUntil([&] { return Shell::showsUnder(*button, own); }, 5000) || !Shell::moveTo(*button)) {
            state.SkipWithError("the send button is not shown");
            return std::nullopt;
        }
        std::optional<SendSequence::Outcome> outcome;
        const auto link = QObject::connect(&form.sendSequence(), &SendSequence::finished,
                                           [&](SendSequence::Outcome o) { outcome = o; });
        const double clicked = monotonicMs();
        if (!Shell::clickHere(*button)) {
            QObject::disconnect(link);
            state.SkipWithError("the Shell did not click");
            return std::nullopt;
        }
        std::optional<double> activated, picture, sendKey;
        const bool done = waitUntil([&] {
            if (!activated && chatId && desktop->isActiveWindow(*chatId))
                activated = monotonicMs();
            picture = loggedAt(keys, QStringLiteral("picture"), clicked);
            sendKey = loggedAt(keys, QStringLiteral("ctrl+Return"), clicked);
            return outcome && picture && sendKey;
        }, 10000);
        QObject::disconnect(link);
        if (!done || *outcome != SendSequence::Outcome::Typed) {
            const std::string why = "the window did not get the picture and the send key (outcome "
                + (outcome ? std::to_string(int(*outcome)) : std::string("none")) + (picture ? ", picture" : "")
                + (sendKey ? ", send key" : "") + ")";
            state.SkipWithError(why.c_str());
            return std::nullopt;
        }
        return std::vector<double>{*picture - clicked, *sendKey - clicked, activated.value_or(*picture) - clicked};
    };
    countedRounds(state, send, {"send_key_ms", "activation_ms"});
}

BENCHMARK(InkvanePaste)->ArgNames({"w", "h"})->Args({473, 103})->Args({3840, 2133})
    ->UseManualTime()->Iterations(iterations)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const auto opened = wayland::gnome::GnomeDesktop::open();
    if (!opened) {
        std::fprintf(stderr, "gnome_paste: no GNOME Shell with Inkvane's extension to run on\n");
        return 1;
    }
    desktop = opened.get();
    QTemporaryDir temporary;
    dir = &temporary;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
