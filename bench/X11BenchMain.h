// The main of the benchmarks that run a window on a real X server.
#pragma once

#include "X11TestKit.h"
#include "platform/X11Desktop.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace inkvane::bench {

// Runs the registered benchmarks on the xcb platform with the backend open on the
// display in `desktop`; where asked, with a connection of their own in `probe` and a
// scratch folder in `dir`. 1 when there is no display.
inline int runOnX11(int argc, char **argv, const char *name, X11Desktop *&desktop,
                    test::XProbe **probe = nullptr, QTemporaryDir **dir = nullptr)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const auto opened = X11Desktop::open();
    if (!opened) {
        std::fprintf(stderr, "%s: no X display\n", name);
        return 1;
    }
    desktop = opened.get();
    std::optional<test::XProbe> ownProbe;
    if (probe)
        *probe = &ownProbe.emplace();
    std::optional<QTemporaryDir> temporary;
    if (dir)
        *dir = &temporary.emplace();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace inkvane::bench
