// The change log: saving a record with its entry in one transaction at 100,000 records beside
// the bare SQLite insert and update, and filtering, paging and checking a log of 1,000,000
// entries. BIRTHDESK_BENCH_RECORDS and BIRTHDESK_BENCH_ENTRIES set other counts.
#include "store/core/ChangeLog.h"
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

// Prices the change log in two parts: what an entry adds to saving a record, and how fast a long
// log answers. The saving benchmarks work on fresh copies of one generated file, and the log
// benchmarks share one big log, built on first use and kept until the program ends. Both parts
// take their entries from entryFor, which derives every value from the index alone, so a filter
// can be built from an entry known to be in the log. A count that is unset, not a number or not
// positive falls back to the default.
int setting(const char* name, int fallback) {
    const int set = qEnvironmentVariableIntValue(name);
    return set > 0 ? set : fallback;
}

// Read once and kept, so the generated file and the arithmetic that picks records from it agree
// for the whole run.
int records() {
    static const int n = setting("BIRTHDESK_BENCH_RECORDS", 100000);
    return n;
}

int entries() {
    static const int n = setting("BIRTHDESK_BENCH_ENTRIES", 1000000);
    return n;
}

// Holds all the files of this program, created on first use and deleted with its content at exit.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

const QString& sourceFile() {
    static const QString path = [] {
        const QString p = folder().filePath(QStringLiteral("source.qh"));
        if (!bench::generateBirthRecords(p, records()))
            qFatal("could not generate records");
        return p;
    }();
    return path;
}

QString freshCopy(const QString& name) {
    const QString path = folder().filePath(name);
    // QFile::copy does not overwrite, and the library may run a benchmark function more than once,
    // so the copy from the last call has to go first.
    QFile::remove(path);
    QFile::copy(sourceFile(), path);
    return path;
}

const QStringList kOperators = {QStringLiteral("超级用户"), QStringLiteral("普通用户"),
                                QStringLiteral("王护士"), QStringLiteral("李医师")};
const QStringList kActions = {QStringLiteral("新增记录"), QStringLiteral("修改记录"),
                              QStringLiteral("打印证明"), QStringLiteral("作废记录")};

// Builds entry i without any randomness, so the same index gives the same entry both when the log
// is written and when a filter is made from it.
store::LogEntry entryFor(int i) {
    store::LogEntry e;
    e.operatorName = kOperators[i % kOperators.size()];
    e.accountType = QStringLiteral("管理员");
    e.host = QStringLiteral("desk-1");
    // The action changes every third entry and the operator every entry, so the pairs repeat every
    // 12 entries. Entry 5 has operator 1 and action 1, entry 6 operator 2 and action 2.
    e.action = kActions[(i / 3) % kActions.size()];
    // One entry every 300 seconds makes 288 a day, so 1,000,000 entries cover about nine and a
    // half years.
    e.at = QDateTime(QDate(2016, 1, 1), QTime(8, 0)).addSecs(qint64(i) * 300);
    // Zero-padded to eight digits: entry 5 gets ls00000005. Indexes 200,000 apart share their
    // numbers, name and record id, so in a log of 1,000,000 each record has five entries.
    e.birthNumber = QStringLiteral("ls%1").arg(i % 200000, 8, 10, QLatin1Char('0'));
    e.certificateNumber = QStringLiteral("Q%1").arg(i % 200000);
    e.childName = QStringLiteral("新生%1").arg(i % 200000);
    e.recordId = i % 200000 + 1;
    e.changes = {{QStringLiteral("新生儿姓名"), QStringLiteral("旧名"), QStringLiteral("新名")},
                 {QStringLiteral("体重"), QStringLiteral("3100"), QStringLiteral("3150")}};
    return e;
}

// A log of entries() entries, written in large transactions (the chain as the program makes it).
const QString& bigLog() {
    static const QString path = [] {
        const QString p = folder().filePath(QStringLiteral("big-log.qh"));
        QString error;
        // Has to come before the raw connection below, since write() puts its entries into a log
        // that is already set up.
        if (!store::ChangeLog::ensure(p, &error))
            qFatal("%s", qPrintable(error));
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(p).constData(), &db);
        // Syncing is off and one transaction holds all the entries, because a commit for each
        // would make the setup far too slow. The file is thrown away at exit, so losing it in a
        // crash costs nothing.
        sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < entries(); ++i) {
            store::LogEntry e = entryFor(i);
            // "main" is SQLite's own name for the file a connection was opened on, as opposed to
            // an attached one.
            if (!store::ChangeLog::write(db, "main", &e, &error))
                qFatal("%s", qPrintable(error));
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return p;
    }();
    return path;
}

// --- saving at 100,000 records ---

void Logged_AddRecord(benchmark::State& state) {
    const QString path = freshCopy(QStringLiteral("add.qh"));
    const QString log = folder().filePath(QStringLiteral("add-log.qh"));
    // Each call of the function starts with no log, so entries from an earlier call do not add to
    // the size.
    QFile::remove(log);
    store::RecordStore rs;
    rs.setChangeLog(log, {path});
    // An error reported before the loop keeps the loop from running at all.
    if (!rs.open(path))
        state.SkipWithError("open failed");
    int n = 0;
    for (auto _ : state) {
        // Uses the same n as the record appended below, which is where n moves on.
        store::LogEntry e = entryFor(n);
        e.changes.clear();
        if (!rs.append(bench::birthRecord(n++), &e))
            state.SkipWithError("append failed");
    }
}
BENCHMARK(Logged_AddRecord)->Unit(benchmark::kMicrosecond);

// The same through the store without a log: what the store itself costs beside bare SQLite.
void Store_AddRecord(benchmark::State& state) {
    const QString path = freshCopy(QStringLiteral("add-store.qh"));
    store::RecordStore rs;
    if (!rs.open(path))
        state.SkipWithError("open failed");
    int n = 0;
    for (auto _ : state) {
        if (!rs.append(bench::birthRecord(n++)))
            state.SkipWithError("append failed");
    }
}
BENCHMARK(Store_AddRecord)->Unit(benchmark::kMicrosecond);

void Bare_AddRecord(benchmark::State& state) {
    const QString path = freshCopy(QStringLiteral("add-bare.qh"));
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // Each insert commits on its own and waits for the disk, so the figure is that of a durable
    // save.
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, bench::insertSql().toUtf8().constData(), -1, &stmt, nullptr);
    int n = 0;
    for (auto _ : state) {
        sqlite3_reset(stmt);
        bench::bindRecord(stmt, bench::birthRecord(n++));
        if (sqlite3_step(stmt) != SQLITE_DONE)
            state.SkipWithError("insert failed");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(Bare_AddRecord)->Unit(benchmark::kMicrosecond);

void Logged_SaveModification(benchmark::State& state) {
    const QString path = freshCopy(QStringLiteral("modify.qh"));
    const QString log = folder().filePath(QStringLiteral("modify-log.qh"));
    QFile::remove(log);
    store::RecordStore rs;
    rs.setChangeLog(log, {path});
    if (!rs.open(path))
        state.SkipWithError("open failed");
    int n = 0;
    QVariantList values;
    for (auto _ : state) {
        // Strides through the file instead of going record by record: positions 1, 7920, 15839 and
        // so on, wrapping round at the record count. As 7919 shares no factor with 100,000, every
        // record has its turn before one comes up again.
        rs.go(1 + (n * 7919) % records());
        values = bench::birthRecord(n);
        // The values above and this entry use the same n, so n may only be advanced here, after
        // both the position and the values have been taken.
        store::LogEntry e = entryFor(n++);
        e.changes.clear();
        if (!rs.modify(values, &e))
            state.SkipWithError("modify failed");
    }
}
BENCHMARK(Logged_SaveModification)->Unit(benchmark::kMicrosecond);

void Bare_SaveModification(benchmark::State& state) {
    const QString path = freshCopy(QStringLiteral("modify-bare.qh"));
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr,
                 nullptr);
    QStringList sets;
    // Gives f1=? to f48=?, whose placeholders number themselves 1 to 48 in the order bindRecord
    // fills them. The id is written as ?49 so that it stays clear of them.
    for (int i = 1; i <= 48; ++i)
        sets << QStringLiteral("f%1=?").arg(i);
    const QByteArray sql =
        QStringLiteral("UPDATE bd_records SET %1 WHERE id=?49").arg(sets.join(u',')).toUtf8();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    int n = 0;
    for (auto _ : state) {
        sqlite3_reset(stmt);
        bench::bindRecord(stmt, bench::birthRecord(n));
        // The same stride as in Logged_SaveModification, so both change the same records in the
        // same order. n advances here, after the record's values have been bound.
        sqlite3_bind_int64(stmt, 49, 1 + (n++ * 7919) % records());
        if (sqlite3_step(stmt) != SQLITE_DONE)
            state.SkipWithError("update failed");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(Bare_SaveModification)->Unit(benchmark::kMicrosecond);

// --- the window's filters on 1,000,000 entries: one page of 101 rows each ---

void Log_Filter(benchmark::State& state) {
    const QString& log = bigLog();
    const int kind = static_cast<int>(state.range(0));
    int n = 0;
    QList<store::LogEntry> page;
    QString error;
    std::vector<double> times;
    for (auto _ : state) {
        store::LogFilter f;
        // Spreads the samples over the whole log so that neighbouring iterations ask for distant
        // entries: with 1,000,000 entries n = 1 gives 104729 and n = 10 gives 47290.
        const int i = (n++ * 104729) % entries();
        switch (kind) {
            case 0:  // newest entries, no filter
                break;
            case 1:
                f.operatorName = kOperators[i % kOperators.size()];
                break;
            case 2:
                // Action and operator use the same remainder, which gives only pairs that occur in
                // the log, such as 0 with 0 in entry 0 and 3 with 3 in entry 11.
                f.action = kActions[i % kActions.size()];
                f.operatorName = kOperators[i % kOperators.size()];
                break;
            case 3:
                f.record = entryFor(i).childName;
                break;
            case 4: {
                const QDate day = entryFor(i).at.date();
                // At 288 entries a day, a range of this length in the middle of the log holds well
                // over a thousand entries, far more than one page.
                f.from = day;
                f.to = day.addDays(6);
                break;
            }
            case 5: {  // a rare operator over a date range that holds none of theirs
                const QDate day = entryFor(i).at.date();
                f.from = day;
                f.to = day.addDays(30);
                f.operatorName = QStringLiteral("无此人");
                break;
            }
            case 6:  // a record's entries by one operator: few among that operator's many
                f.record = entryFor(i).birthNumber;
                f.operatorName = kOperators[(i + 1) % kOperators.size()];
                break;
            case 7: {  // a record's entries of one action over a year
                const store::LogEntry e = entryFor(i);
                f.record = e.childName;
                f.action = kActions[(i + 1) % kActions.size()];
                // Entries for the same record lie 200,000 × 300 seconds apart, about 694 days, so
                // the window around entry i takes in none of that record's other entries.
                f.from = e.at.date().addDays(-180);
                f.to = e.at.date().addDays(180);
                break;
            }
            case 8:  // the history of one record, as the form shows it
                f.recordId = entryFor(i).recordId;
                break;
        }
        // Started after the filter is built, so the 95th percentile covers the query alone, while
        // the library's own mean includes building the filter.
        QElapsedTimer timer;
        timer.start();
        if (!store::ChangeLog::query(log, f, 0, 101, &page, &error))
            state.SkipWithError("query failed");
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With 200 sorted times the index is 0.95 × 199 = 189.05, cut to 189, the 190th smallest. The
    // fixed 200 iterations below give the percentile enough samples and keep the vector from being
    // empty.
    state.counters["p95_ms"] = times[static_cast<size_t>(0.95 * double(times.size() - 1))];
}
BENCHMARK(Log_Filter)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->Iterations(200);

// A deep page: the 100th page of the newest entries of one operator.
void Log_DeepPage(benchmark::State& state) {
    const QString& log = bigLog();
    QList<store::LogEntry> page;
    QString error;
    for (auto _ : state) {
        store::LogFilter f;
        f.operatorName = kOperators[1];
        qint64 before = 0;
        // There is no jump to page 100: each query starts from the seq of the last entry on the
        // page before, with 0 standing for the newest end. The time reported is that of all 100
        // queries together.
        for (int p = 0; p < 100; ++p) {
            store::ChangeLog::query(log, f, before, 101, &page, &error);
            // last() needs a page with at least one entry, so the log must hold some 10,000
            // entries by this operator. A log of 1,000,000 has 250,000 of them; a much smaller
            // BIRTHDESK_BENCH_ENTRIES has to keep this in mind.
            before = page.last().seq;
        }
    }
}
BENCHMARK(Log_DeepPage)->Unit(benchmark::kMillisecond);

// The chain check at start: the entries after the last checked one (here none new but the
// mark's own entry), however long the log.
void Log_StartCheck(benchmark::State& state) {
    const QString& log = bigLog();
    QString error;
    // Reads the whole chain once outside the timing, so that the timed checks have a last checked
    // entry to go on from. Unlike query and write, verify gives a true result when something is
    // wrong.
    if (store::ChangeLog::verify(log, &error))
        state.SkipWithError("chain broken");
    for (auto _ : state) {
        if (store::ChangeLog::verify(log, &error, store::ChainScope::SinceChecked))
            state.SkipWithError("chain broken");
    }
}
BENCHMARK(Log_StartCheck)->Unit(benchmark::kMillisecond);

// The whole chain, as read again behind an administrator's work or on demand.
void Log_VerifyChain(benchmark::State& state) {
    const QString& log = bigLog();
    QString error;
    for (auto _ : state) {
        if (store::ChangeLog::verify(log, &error))
            state.SkipWithError("chain broken");
    }
    // Lets the library report entries checked per second, which stays comparable when the length
    // of the log is changed.
    state.SetItemsProcessed(state.iterations() * entries());
}
BENCHMARK(Log_VerifyChain)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    // Made before the benchmarks, so that a Qt application object exists for as long as they run.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
