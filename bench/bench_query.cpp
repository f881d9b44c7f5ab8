// The query on 100,000 generated birth records, end to end (copy into cx.qh, open, count), beside
// the bare SQLite C API copying the rows with an equal value in the same column into a new table
// of a new file. Each repetition is one query; p50 and p95 over the repetitions. vs_bare and
// cpu_vs_bare are the repetition's wall and CPU time over those of a bare copy on the same column
// run just before it.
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
#include <ctime>
#include <functional>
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
int bareCopy(Field field) {
    const QString target = data().dir.filePath(QStringLiteral("bare.qh"));
    QFile::remove(target);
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
    const int count = ok && sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "DETACH DATABASE result", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return count;
}

struct Cost {
    double wall;
    double cpu;
};

double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

Cost measure(const std::function<void()>& run) {
    QElapsedTimer timer;
    const double cpu = processSeconds();
    timer.start();
    run();
    return {static_cast<double>(timer.nsecsElapsed()) / 1e9, processSeconds() - cpu};
}

// One operation per repetition, each beside a bare copy on the same column run just before it,
// so both meet the same load on the shared machine. The operation answers its record count.
void runBesideBare(benchmark::State& state, const std::function<int()>& operation) {
    const auto field = static_cast<Field>(state.range(0));
    data();
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Cost bare = measure([&] { bareCopy(field); });
        state.ResumeTiming();
        const Cost cost = measure([&] { count = operation(); });
        if (count <= 0)
            state.SkipWithError("nothing found");
        state.SetIterationTime(cost.wall);
        state.counters["vs_bare"] = cost.wall / bare.wall;
        state.counters["cpu_vs_bare"] = cost.cpu / bare.cpu;
    }
    state.counters["found"] = count;
}

// The bare copy beside itself: how far the pairs scatter on this machine.
void Bare_CopyEqual(benchmark::State& state) {
    const auto field = static_cast<Field>(state.range(0));
    runBesideBare(state, [field] { return bareCopy(field); });
}

// The query as the window runs it: result file built, opened and counted.
void Query_OneCondition(benchmark::State& state) {
    const auto field = static_cast<Field>(state.range(0));
    const query::QueryCondition condition{field, searched(field), {}, {}};
    runBesideBare(state, [&] {
        Data& d = data();
        return query::runQuery(d.store, d.paths, condition, std::nullopt).ok ? d.store.recordCount()
                                                                             : -1;
    });
}

// The store's copy with a plain equality test: the same path without the pronunciation match.
void Store_CopyEqual(benchmark::State& state) {
    const auto field = static_cast<Field>(state.range(0));
    const QString value = searched(field);
    const int position = column(field);
    runBesideBare(state, [&] {
        Data& d = data();
        const QString target = d.dir.filePath(QStringLiteral("equal.qh"));
        d.store.select(QStringLiteral("sj"));
        const bool ok = d.store.copyMatching(
            target, [&](const store::Record& r) { return r.value(position).toString() == value; });
        store::RecordStore result;
        return ok && result.open(target) ? result.recordCount() : -1;
    });
}

// Bare SQLite stepping through every record in the form the store's scan reads them (all 48
// fields selected) and testing the one field: the floor of any copy that scans in that form.
void Bare_ScanAllFields(benchmark::State& state) {
    const auto field = static_cast<Field>(state.range(0));
    runBesideBare(state, [field] {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(data().paths.sj()).constData(), &db);
        QString columns;
        for (int i = 1; i <= 48; ++i)
            columns += QStringLiteral(",f%1").arg(i);
        const QByteArray sql =
            QStringLiteral("SELECT id, deleted, origin%1 FROM bd_records ORDER BY id")
                .arg(columns)
                .toUtf8();
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
        const QByteArray value = searched(field).toUtf8();
        const int index = column(field) + 2;
        int count = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
            if (text && value == text)
                ++count;
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return count;
    });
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
BENCHMARK(Bare_ScanAllFields)->Apply(configure);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
