// The main window and the main of the benchmarks that run offscreen, without a desktop.
#pragma once

#include "app/Form1.h"
#include "platform/NullDesktop.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include <memory>

namespace inkvane::bench {

// The main window sized so that its pad's drawing area (inside the 1-px
// border, below the 27-px strip) is width × height; null when it was not exposed.
inline std::unique_ptr<Form1> formWithPad(Desktop &desktop, int width, int height)
{
    auto form = std::make_unique<Form1>(desktop);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->resize(width + 2, height + 2 + 27);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        return nullptr;
    QApplication::processEvents();
    return form;
}

// Runs the registered benchmarks on the offscreen platform unless another is
// asked for; where asked, with a desktop that has no windows in `desktop`.
inline int runOffscreen(int argc, char **argv, NullDesktop **desktop = nullptr)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    NullDesktop null;
    if (desktop)
        *desktop = &null;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace inkvane::bench
