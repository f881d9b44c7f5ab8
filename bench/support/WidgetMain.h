#pragma once

#include "record/Font.h"
#include "ui/ProgramStyle.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Two benchmarks whose times are printed side by side once all have run: ours, bare, ours/bare.
struct Ratio {
    const char* what;
    const char* ours;
    const char* bare;
};

namespace detail {

// The usual table, and each benchmark's real time per iteration in seconds: the median when the
// runs were repeated.
class TimesReporter : public benchmark::ConsoleReporter {
public:
    TimesReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && !median))
                continue;
            Time& kept = times[run.run_name.function_name];
            if (median || !kept.median) {
                kept = {run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit),
                        median};
            }
        }
    }

    struct Time {
        double seconds = 0;
        bool median = false;
    };
    std::map<std::string, Time> times;
};

}  // namespace detail

// Runs the registered benchmarks in a widget application painted in the program's own style and
// font, as on the desk; offscreen unless QT_QPA_PLATFORM names another platform. The ratios of the
// pairs that ran follow the table.
inline int runWidgetBenchmarks(int argc, char** argv, const std::vector<Ratio>& ratios = {}) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ui::useProgramStyle(application);
    record::applyProgramFont(application);
    benchmark::Initialize(&argc, argv);
    detail::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const Ratio& ratio : ratios) {
        const auto ours = reporter.times.find(ratio.ours);
        const auto bare = reporter.times.find(ratio.bare);
        if (ours == reporter.times.end() || bare == reporter.times.end() ||
            bare->second.seconds <= 0) {
            continue;
        }
        std::printf("%-44s ours %9.3f ms  bare %9.3f ms  ratio %5.2f\n", ratio.what,
                    ours->second.seconds * 1e3, bare->second.seconds * 1e3,
                    ours->second.seconds / bare->second.seconds);
    }
    return 0;
}

}  // namespace bench
