// The query on 100,000 generated birth records, end to end (copy into cx.qh, open, count), beside
// the bare SQLite C API copying the rows with an equal value in the same column into a new table
// of a new file. Each repetition is one query; p50 and p95 over the repetitions. vs_bare is the
// repetition's time over that of a bare copy on the same column run just before it.
#include "query/core/Query.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/Generate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kRecords = 100000;
constexpr int kRepetitions = 30;

enum Field { NewbornName = 0, MotherName = 4 };

struct Data {
    QTemporaryDir dir;
    store::DataPaths paths{dir.path()};
    store::RecordStore store;
};

Data& data() {
    static Data d;
    static const bool ready =
        bench::generateBirthRecords(d.paths.sj(), kRecords) && d.store.open(d.paths.sj());
    if (!ready)
        qFatal("could not generate records");
    return d;
}

int column(Field field) {
    const QString name = query::queryField(field).field;
    const store::FieldList fields = store::birthRecordFields();
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name == name)
            return i + 1;
    }
    return 0;
}

// What is searched for: the field's value in one of the generated records.
QString searched(Field field) {
    return bench::birthRecord(4321).at(column(field) - 1).toString();
}

double percentile(const std::vector<double>& values, double p) {
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const auto rank = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(rank, sorted.size() - 1)];
}
double p50(const std::vector<double>& v) {
    return percentile(v, 0.50);
}
double p95(const std::vector<double>& v) {
    return percentile(v, 0.95);
}

// The bare operation: a new file, the equal rows copied into a new table there, counted.
double bareCopy(Field field, int* count) {
    const QString target = data().dir.filePath(QStringLiteral("bare.qh"));
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(data().paths.sj()).constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr,
                 nullptr);
    const QByteArray attach = "ATTACH DATABASE '" + QFile::encodeName(target) + "' AS result";
    sqlite3_exec(db, attach.constData(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA result.journal_mode=DELETE; PRAGMA result.synchronous=FULL;", nullptr,
                 nullptr, nullptr);
    const QByteArray copy = QStringLiteral(
                                "CREATE TABLE result.bd_records AS SELECT * FROM "
                                "main.bd_records WHERE f%1 = ?")
                                .arg(column(field))
                                .toUtf8();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, copy.constData(), -1, &stmt, nullptr);
    const QByteArray value = searched(field).toUtf8();
    sqlite3_bind_text(stmt, 1, value.constData(), value.size(), SQLITE_TRANSIENT);
    const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "SELECT count(*) FROM result.bd_records", -1, &stmt, nullptr);
    *count = ok && sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "DETACH DATABASE result", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

void Bare_CopyEqual(benchmark::State& state) {
    const auto field = static_cast<Field>(state.range(0));
    data();
    int count = 0;
    for (auto _ : state) {
        const double seconds = bareCopy(field, &count);
        state.SetIterationTime(seconds);
        state.counters["vs_bare"] = 1.0;
    }
    if (count <= 0)
        state.SkipWithError("bare copy found nothing");
    state.counters["found"] = count;
}

// The query as the window runs it: result file built, opened and counted.
void Query_OneCondition(benchmark::State& state) {
    const auto field = static_cast<Field>(state.range(0));
    Data& d = data();
    const query::QueryCondition condition{field, searched(field), {}, {}};
    int count = 0;
    for (auto _ : state) {
        // The bare copy runs beside each query, so both meet the same load on the machine.
        int bareCount = 0;
        const double bare = bareCopy(field, &bareCount);
        QElapsedTimer timer;
        timer.start();
        const query::QueryOutcome outcome =
            query::runQuery(d.store, d.paths, condition, std::nullopt);
        count = d.store.recordCount();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        if (!outcome.ok)
            state.SkipWithError(qPrintable(outcome.error));
        state.SetIterationTime(seconds);
        state.counters["vs_bare"] = seconds / bare;
    }
    state.counters["found"] = count;
}

// The store's copy with a plain equality test: the same path without the pronunciation match.
void Store_CopyEqual(benchmark::State& state) {
    const auto field = static_cast<Field>(state.range(0));
    Data& d = data();
    const QString value = searched(field);
    const int position = column(field);
    const QString target = d.dir.filePath(QStringLiteral("equal.qh"));
    int count = 0;
    for (auto _ : state) {
        int bareCount = 0;
        const double bare = bareCopy(field, &bareCount);
        QElapsedTimer timer;
        timer.start();
        d.store.select(QStringLiteral("sj"));
        const bool ok = d.store.copyMatching(
            target, [&](const store::Record& r) { return r.value(position).toString() == value; });
        store::RecordStore result;
        count = ok && result.open(target) ? result.recordCount() : -1;
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        if (count < 0)
            state.SkipWithError("copy failed");
        state.SetIterationTime(seconds);
        state.counters["vs_bare"] = seconds / bare;
    }
    state.counters["found"] = count;
}

void configure(benchmark::internal::Benchmark* b) {
    b->ArgNames({"field"})
        ->Arg(NewbornName)
        ->Arg(MotherName)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kRepetitions)
        ->ComputeStatistics("p50", p50)
        ->ComputeStatistics("p95", p95)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(Bare_CopyEqual)->Apply(configure);
BENCHMARK(Query_OneCondition)->Apply(configure);
BENCHMARK(Store_CopyEqual)->Apply(configure);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
