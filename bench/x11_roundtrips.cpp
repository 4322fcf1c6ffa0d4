// X server round trips and time of each X11 desktop operation, on a real window.
#include "X11TestKit.h"
#include "platform/X11Desktop.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QThread>

#include <cstdio>
#include <memory>

using namespace inkvane;

namespace {

// Both globals are set in main before any benchmark runs, because a benchmark function receives
// nothing but its State. The pointer is borrowed and owns nothing.
X11Desktop *desktop = nullptr;
WindowId target = 0;

// Runs the operation, reports its round trips per call, and fails the benchmark
// when they pass the budget.
template <typename Operation>
void measure(benchmark::State &state, std::uint64_t budget, Operation operation)
{
    // The counter runs on for the life of the connection, so the set-up calls in main are
    // subtracted here: 500 before and 2500 after 1000 iterations gives 2.0 per call.
    const std::uint64_t before = desktop->roundTrips();
    for (auto _ : state)
        operation();
    const double perCall = double(desktop->roundTrips() - before) / double(state.iterations());
    state.counters["round_trips"] = perCall;
    // A budget of 0 means no limit: the figure is still reported but cannot fail the run.
    // Otherwise the average counts, so a single extra trip over all the iterations already exceeds
    // the budget.
    if (budget > 0 && perCall > double(budget))
        state.SkipWithError("more round trips than the budget");
}

// The budget of 2 is the sum of the budgets that ForegroundWindow and WindowTitle have alone. With
// no foreground window the title of window 0 is asked for, so the second call is made either way.
void UnlockedDetection(benchmark::State &state)
{
    measure(state, 2, [] {
        const auto window = desktop->foregroundWindow();
        benchmark::DoNotOptimize(desktop->windowTitle(window.value_or(0)));
    });
}

void ForegroundWindow(benchmark::State &state)
{
    measure(state, 1, [] { benchmark::DoNotOptimize(desktop->foregroundWindow()); });
}

void WindowTitle(benchmark::State &state)
{
    measure(state, 1, [] { benchmark::DoNotOptimize(desktop->windowTitle(target)); });
}

void DockingQuery(benchmark::State &state)
{
    measure(state, 2, [] { benchmark::DoNotOptimize(desktop->windowRect(target)); });
}

void WindowExists(benchmark::State &state)
{
    measure(state, 1, [] { benchmark::DoNotOptimize(desktop->windowExists(target)); });
}

// Every iteration asks for the same point, so the figure covers the request and not a window
// travelling over the screen.
void MoveWindowFrame(benchmark::State &state)
{
    measure(state, 1, [] { benchmark::DoNotOptimize(desktop->moveWindowFrame(target, QPointF(40, 40))); });
}

void IsActiveWindow(benchmark::State &state)
{
    measure(state, 0, [] { benchmark::DoNotOptimize(desktop->isActiveWindow(target)); });
}

void ModifiersHeld(benchmark::State &state)
{
    measure(state, 1, [] { benchmark::DoNotOptimize(desktop->modifiersHeld()); });
}

void RequestActivation(benchmark::State &state)
{
    measure(state, 0, [] { benchmark::DoNotOptimize(desktop->requestActivation(target)); });
}

// Sends Enter to the test window on each iteration, which is why main first waits for that window
// to become active.
void TypeEnter(benchmark::State &state)
{
    measure(state, 0, [] { benchmark::DoNotOptimize(desktop->typeKeysInto(target, KeyString::Enter)); });
}

BENCHMARK(UnlockedDetection);
BENCHMARK(ForegroundWindow);
BENCHMARK(WindowTitle);
BENCHMARK(DockingQuery);
BENCHMARK(WindowExists);
BENCHMARK(MoveWindowFrame);
BENCHMARK(IsActiveWindow);
BENCHMARK(ModifiersHeld);
BENCHMARK(RequestActivation);
BENCHMARK(TypeEnter);

} // namespace

int main(int argc, char **argv)
{
    // Qt takes its own options out of argv first, then the benchmark library takes its flags from
    // what is left.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto opened = X11Desktop::open();
    if (!opened) {
        std::fprintf(stderr, "x11_roundtrips: no X display\n");
        return 1;
    }
    // `opened` keeps ownership and lives until main returns, so the pointer stays valid through
    // the whole run.
    desktop = opened.get();
    test::TestWindow window({"--utf8", QStringLiteral("与 好友 聊天中"), "--geometry", "400x300+100+100"});
    target = window.id();
    if (!target || !desktop->requestActivation(target)) {
        std::fprintf(stderr, "x11_roundtrips: the test window did not come up\n");
        return 1;
    }
    // Activation is only a request, so its effect is polled for at most 200 steps of 10 ms, about
    // 2 s. The benchmarks start after that in either case.
    for (int i = 0; i < 200 && !desktop->isActiveWindow(target); ++i)
        QThread::msleep(10);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
