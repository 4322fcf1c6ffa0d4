// X round trips and desktop calls of the main window's detection and docking ticks, unlocked and locked.
#include "EventLoopWait.h"
#include "X11BenchMain.h"
#include "X11TestKit.h"
#include "app/Form1.h"
#include "target/TargetLock.h"
#include "support/Controls.h"
#include "platform/X11Desktop.h"
#include "support/FakeDesktop.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace inkvane;
using namespace inkvane::bench;

namespace {

X11Desktop *desktop = nullptr;

// A shown main window whose own timers are stopped, so only the measured calls reach the server.
std::unique_ptr<Form1> quietForm(Desktop &on)
{
    auto form = std::make_unique<Form1>(on);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    return form;
}

template <typename Tick>
void countRoundTrips(benchmark::State &state, std::uint64_t budget, Tick tick)
{
    const std::uint64_t before = desktop->roundTrips();
    for (auto _ : state)
        tick();
    const double perTick = double(desktop->roundTrips() - before) / double(state.iterations());
    state.counters["round_trips"] = perTick;
    if (perTick > double(budget))
        state.SkipWithError("more round trips than the budget");
}

// Locks a form onto a chat window; the form's timers are stopped afterwards.
std::unique_ptr<Form1> lockedForm(const test::TestWindow &chat)
{
    auto form = quietForm(*desktop);
    if (!form || !desktop->requestActivation(chat.id()) || !waitUntil([&] { return form->lock().isLocked(); }, 3000))
        return nullptr;
    test::control<QTimer>(*form, "Timer1")->stop();
    test::control<QTimer>(*form, "Timer2")->stop();
    return form;
}

void UnlockedDetectionTick(benchmark::State &state)
{
    test::TestWindow other({"--utf8", QStringLiteral("Terminal"), "--geometry", "300x200+600+400"});
    auto form = quietForm(*desktop);
    if (!form || !other.id() || !desktop->requestActivation(other.id())
        || !waitUntil([&] { return desktop->isActiveWindow(other.id()); }, 2000)) {
        state.SkipWithError("the other window did not become active");
        return;
    }
    test::control<QTimer>(*form, "Timer1")->stop();
    test::control<QTimer>(*form, "Timer2")->stop();
    countRoundTrips(state, 2, [&] { form->Timer1_Timer(); });
    if (form->lock().isLocked())
        state.SkipWithError("locked onto a window that does not match");
}

// The same with a window type of the user's own that names a class: the class
// is read once, when the foreground window changes, not at every tick (the
// first tick may read the foreground, the title and the class).
void UnlockedClassRuleDetectionTick(benchmark::State &state)
{
    QTemporaryDir config;
    QDir().mkpath(config.filePath(QStringLiteral("inkvane")));
    QFile file(config.filePath(QStringLiteral("inkvane/window-types.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write("[Signal]\nclass = signal\n") < 0) {
        state.SkipWithError("the settings file could not be written");
        return;
    }
    file.close();
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    auto form = quietForm(*desktop);
    qputenv("XDG_CONFIG_HOME", before);
    test::TestWindow other({"--utf8", QStringLiteral("Alice"), "--geometry", "300x200+600+400"});
    if (!form || !other.id() || !desktop->requestActivation(other.id())
        || !waitUntil([&] { return desktop->isActiveWindow(other.id()); }, 2000)) {
        state.SkipWithError("the other window did not become active");
        return;
    }
    test::control<QTimer>(*form, "Timer1")->stop();
    test::control<QTimer>(*form, "Timer2")->stop();
    test::control<QComboBox>(*form, "cboWndType")->setCurrentText(QStringLiteral("Signal"));
    countRoundTrips(state, 3, [&] { form->Timer1_Timer(); });
    if (form->lock().isLocked())
        state.SkipWithError("locked onto a window that does not match");
}

void LockedDetectionTick(benchmark::State &state)
{
    test::TestWindow chat({"--utf8", QStringLiteral("与 好友 聊天中"), "--geometry", "420x200+300+40"});
    auto form = lockedForm(chat);
    if (!form) {
        state.SkipWithError("the main window did not lock onto the chat window");
        return;
    }
    countRoundTrips(state, 0, [&] { form->Timer1_Timer(); });
}

void LockedDockingTick(benchmark::State &state)
{
    test::TestWindow chat({"--utf8", QStringLiteral("与 好友 聊天中"), "--geometry", "420x200+300+40"});
    auto form = lockedForm(chat);
    if (!form) {
        state.SkipWithError("the main window did not lock onto the chat window");
        return;
    }
    // The first tick reads the monitors and the main window's place once and
    // moves it; the ticks counted find it docked.
    form->Timer2_Timer();
    const WindowId own = form->winId();
    if (!waitUntil([&] {
            const auto at = desktop->windowRect(own);
            const auto point = form->lock().dockPoint(own);
            return at && point && at->topLeft() == *point;
        }, 3000)) {
        state.SkipWithError("the main window was not docked");
        return;
    }
    countRoundTrips(state, 3, [&] { form->Timer2_Timer(); });
}

// The same locked detection tick on a recording desktop: not one desktop call.
void LockedDetectionTickCalls(benchmark::State &state)
{
    test::FakeDesktop fake;
    fake.addWindow(7, QStringLiteral("与 好友 聊天中"));
    fake.foreground = 7;
    Form1 form(fake);
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    test::control<QTimer>(form, "Timer1")->stop();
    test::control<QTimer>(form, "Timer2")->stop();
    form.Timer1_Timer();
    if (!form.lock().isLocked()) {
        state.SkipWithError("the form did not lock");
        return;
    }
    fake.calls.clear();
    for (auto _ : state)
        form.Timer1_Timer();
    state.counters["desktop_calls"] = double(fake.calls.size()) / double(state.iterations());
    if (!fake.calls.isEmpty())
        state.SkipWithError("a locked detection tick called the desktop");
}

BENCHMARK(UnlockedDetectionTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(UnlockedClassRuleDetectionTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(LockedDetectionTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(LockedDockingTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(LockedDetectionTickCalls)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runOnX11(argc, argv, "tick_roundtrips", desktop);
}
