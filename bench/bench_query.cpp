// The query on generated birth records (100,000 unless BIRTHDESK_BENCH_RECORDS sets another
// count), end to end: the conditions checked, the result file cx.qh (and cx1.qh) written, opened
// and counted. Each repetition searches for the value of another generated record; p50, p95 and
// p99 over the repetitions. Beside it, bare SQLite copying the rows with an equal value in the
// same column into a new file, with no index (bare_ms, the median of three runs per field made
// before the repetitions); vs_bare is a repetition's wall time over it.
#include "query/core/Query.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/Generate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace {

// BIRTHDESK_BENCH_REPETITIONS sets another count, e.g. for a profile of the queries alone.
int repetitions() {
    const int set = qEnvironmentVariableIntValue("BIRTHDESK_BENCH_REPETITIONS");
    return set > 0 ? set : 60;
}

enum Field {
    NewbornName = 0,
    BirthTime = 1,
    Sex = 2,
    Health = 3,
    MotherName = 4,
    FatherName = 5,
    Hospital = 6,
    IssueDate = 7
};

int recordCount() {
    const int set = qEnvironmentVariableIntValue("BIRTHDESK_BENCH_RECORDS");
    return set > 0 ? set : 100000;
}

// BIRTHDESK_BENCH_KEEP names a folder that keeps the generated file between runs (a million
// records take minutes to generate); otherwise a temporary folder.
QString keptFolder() {
    return qEnvironmentVariable("BIRTHDESK_BENCH_KEEP");
}

struct Data {
    QTemporaryDir temp;
    QString root = keptFolder().isEmpty() ? temp.path() : keptFolder();
    store::DataPaths paths{root};
    QString filePath(const QString& name) const { return root + QLatin1Char('/') + name; }
    store::RecordStore store;
    double indexSeconds = 0;
};

Data& data() {
    static Data d;
    static const bool ready = [] {
        // A kept file of the right size is used again as it is.
        const bool reuse = !keptFolder().isEmpty() && QDir().mkpath(d.root) &&
                           d.store.open(d.paths.sj()) && d.store.recordCount() == recordCount();
        if (!reuse) {
            d.store.close(QStringLiteral("sj"));
            if (!bench::generateBirthRecords(d.paths.sj(), recordCount()) ||
                !d.store.open(d.paths.sj())) {
                return false;
            }
        }
        // The first query on a file written without the index builds it, once.
        QElapsedTimer timer;
        timer.start();
        const bool ok = d.store.ensureIndex(query::indexFields(d.store.fields()));
        d.indexSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        return ok;
    }();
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

// Repetition n searches for the field's value in one of the generated records.
int sample(int n) {
    return static_cast<int>((4321 + static_cast<qint64>(n) * 7919) % recordCount());
}

query::QueryCondition condition(Field field, int n) {
    const QVariant value = bench::birthRecord(sample(n)).at(column(field) - 1);
    if (query::queryField(field).dateRange) {
        // A month of births, or of issues, around the sampled record's.
        const QDate day = value.toDateTime().date();
        return {field, {}, day.addDays(-15), day.addDays(15)};
    }
    return {field, value.toString(), {}, {}};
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
double p99(const std::vector<double>& v) {
    return percentile(v, 0.99);
}

// The bare operation: a new file, the equal rows copied into a new table there, counted.
int bareCopy(Field field, int n) {
    const QString target = data().filePath(QStringLiteral("bare.qh"));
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
                                "main.bd_records NOT INDEXED WHERE f%1 = ?")
                                .arg(column(field))
                                .toUtf8();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, copy.constData(), -1, &stmt, nullptr);
    const QByteArray value =
        bench::birthRecord(sample(n)).at(column(field) - 1).toString().toUtf8();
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

double seconds(const std::function<void()>& run) {
    QElapsedTimer timer;
    timer.start();
    run();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double bareSeconds(Field field) {
    static std::map<int, double> measured;
    if (!measured.count(field)) {
        std::vector<double> runs;
        for (int i = 0; i < 3; ++i)
            runs.push_back(seconds([&] { bareCopy(field, i); }));
        measured[field] = p50(runs);
    }
    return measured[field];
}

// One query per repetition; the record searched for moves on each time.
void runQueries(benchmark::State& state, Field first, std::optional<Field> second) {
    Data& d = data();
    const double bare = bareSeconds(first);
    static std::map<std::pair<int, int>, int> round;
    int& n = round[{first, second ? *second : -1}];
    int count = 0;
    for (auto _ : state) {
        const int at = n++;
        std::optional<query::QueryCondition> two;
        if (second)
            two = condition(*second, at);
        const query::QueryCondition one = condition(first, at);
        const double wall = seconds([&] {
            count = query::runQuery(d.store, d.paths, one, two).ok ? d.store.recordCount() : -1;
        });
        if (count <= 0)
            state.SkipWithError("nothing found");
        state.SetIterationTime(wall);
        state.counters["vs_bare"] = wall / bare;
    }
    state.counters["found"] = count;
    state.counters["bare_ms"] = bare * 1000;
    state.counters["records"] = recordCount();
    state.counters["index_build_s"] = d.indexSeconds;
}

void Query_OneCondition(benchmark::State& state) {
    runQueries(state, static_cast<Field>(state.range(0)), std::nullopt);
}

// A name, then a second condition on another field; the second reads the first's result.
void Query_TwoConditions(benchmark::State& state) {
    runQueries(state, static_cast<Field>(state.range(0)), static_cast<Field>(state.range(1)));
}

void configure(benchmark::internal::Benchmark* b) {
    b->UseManualTime()
        ->Iterations(1)
        ->Repetitions(repetitions())
        ->ComputeStatistics("p50", p50)
        ->ComputeStatistics("p95", p95)
        ->ComputeStatistics("p99", p99)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

// Sex, health and hospital hold two, one and one values in the generated records: alone they
// find half or all of the file, so they are measured as second conditions.
BENCHMARK(Query_OneCondition)
    ->ArgNames({"field"})
    ->Arg(NewbornName)
    ->Arg(BirthTime)
    ->Arg(MotherName)
    ->Arg(FatherName)
    ->Arg(IssueDate)
    ->Apply(configure);
BENCHMARK(Query_TwoConditions)
    ->ArgNames({"first", "second"})
    ->Args({NewbornName, Sex})
    ->Args({MotherName, Health})
    ->Args({FatherName, Hospital})
    ->Args({BirthTime, NewbornName})
    ->Args({NewbornName, IssueDate})
    ->Apply(configure);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
