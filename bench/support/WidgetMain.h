#pragma once

#include "ui/ProgramStyle.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace bench {

// Runs the registered benchmarks in a widget application painted in the program's own style, as
// on the desk; offscreen unless QT_QPA_PLATFORM names another platform.
inline int runWidgetBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ui::useProgramStyle(application);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
