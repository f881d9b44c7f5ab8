// The record store on 100,000 generated birth records, each figure beside the bare SQLite C API
// doing the same work on the same data.
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/Generate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

// Measures the store and plain SQLite in pairs, a Store_ function and its Bare_ counterpart, over
// one generated file of this many records. Benchmarks that only read open that file directly,
// while those that change records work on a copy from freshCopy. Setup such as generating,
// copying, opening and, for the bare side, mostly preparing statements stands before the timing
// loop, so only the loop body counts. Where records are picked at random, both sides of a pair use
// the same seed.
constexpr int kRecords = 100000;

// One generated file shared by the read-only benchmarks.
const QString& sourceFile() {
    // Declared before path, so the folder exists when the file is generated on the first call. It
    // is removed with its content when the program ends.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("sj.qh"));
        if (!bench::generateBirthRecords(p, kRecords))
            qFatal("could not generate records");
        return p;
    }();
    return path;
}

// Gives a writing benchmark an unchanged copy under its own name. The library may call a benchmark
// function several times while it settles the number of iterations, and each call then starts from
// 100,000 records again.
QString freshCopy(const QString& name) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // QFile::copy refuses to overwrite, so without this the copy left by an earlier call would
    // stay in use.
    QFile::remove(path);
    QFile::copy(sourceFile(), path);
    return path;
}

sqlite3* openBare(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // A rollback journal with full syncing makes each commit wait for the disk. With weaker
    // settings the bare figures would leave out the cost of a durable write.
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr,
                 nullptr);
    return db;
}

// --- appending one durable record at a time ---

void Store_AppendDurable(benchmark::State& state) {
    const QString path = freshCopy("append.qh");
    store::RecordStore rs;
    if (!rs.open(path))
        qFatal("%s", qPrintable(rs.lastError()));
    int n = 0;
    for (auto _ : state) {
        if (!rs.append(bench::birthRecord(n++)))
            state.SkipWithError("append failed");
    }
}
BENCHMARK(Store_AppendDurable)->Unit(benchmark::kMicrosecond);

void Bare_AppendDurable(benchmark::State& state) {
    const QString path = freshCopy("append-bare.qh");
    sqlite3* db = openBare(path);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, bench::insertSql().toUtf8().constData(), -1, &stmt, nullptr);
    int n = 0;
    // There is no BEGIN, so each insert is a transaction of its own with its own sync. One
    // transaction around the loop would measure something else altogether.
    for (auto _ : state) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        sqlite3_reset(stmt);
        bench::bindRecord(stmt, bench::birthRecord(n++));
        if (sqlite3_step(stmt) != SQLITE_DONE)
            state.SkipWithError("insert failed");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(Bare_AppendDurable)->Unit(benchmark::kMicrosecond);

// --- opening ---

void Store_Open(benchmark::State& state) {
    const QString path = sourceFile();
    for (auto _ : state) {
        // Constructed inside the loop, so each iteration opens the file anew and also pays for the
        // store's destruction.
        store::RecordStore rs;
        if (!rs.open(path))
            state.SkipWithError("open failed");
        // Keeps the compiler from dropping a result that nothing else uses.
        benchmark::DoNotOptimize(rs.recordCount());
    }
}
BENCHMARK(Store_Open)->Unit(benchmark::kMillisecond);

// Bare: open, check the file and count the records, as the store's open does.
void Bare_Open(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(sourceFile());
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // The result rows are discarded, since only the time spent reading the file through
        // matters here.
        sqlite3_exec(db, "PRAGMA quick_check", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        // Steps through every id rather than asking for count(*), so SQLite hands over one row per
        // record.
        sqlite3_prepare_v2(db, "SELECT id FROM bd_records ORDER BY id", -1, &stmt, nullptr);
        int count = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            ++count;
        benchmark::DoNotOptimize(count);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
}
BENCHMARK(Bare_Open)->Unit(benchmark::kMillisecond);

// --- going to random records and reading all 48 fields ---

void Store_GoToAndRead(benchmark::State& state) {
    store::RecordStore rs;
    if (!rs.open(sourceFile()))
        qFatal("%s", qPrintable(rs.lastError()));
    const auto fields = store::birthRecordFields();
    // The fixed seed is the same as in the bare version, so both visit the same records in the
    // same order.
    QRandomGenerator random(7);
    for (auto _ : state) {
        // bounded() gives 0 to 99,999 and positions start at 1, hence the added one.
        rs.go(static_cast<int>(random.bounded(kRecords)) + 1);
        for (const auto& f : fields)
            benchmark::DoNotOptimize(rs.read(f.name));
    }
}
BENCHMARK(Store_GoToAndRead)->Unit(benchmark::kMicrosecond);

void Bare_GoToAndRead(benchmark::State& state) {
    sqlite3* db = openBare(sourceFile());
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM bd_records WHERE id=?", -1, &stmt, nullptr);
    QRandomGenerator random(7);
    for (auto _ : state) {
        sqlite3_reset(stmt);
        // Uses the position as the id, which relies on the generated file numbering its records 1
        // to 100,000 without gaps.
        sqlite3_bind_int64(stmt, 1, random.bounded(kRecords) + 1);
        sqlite3_step(stmt);
        // The fields f1 to f48 are columns 3 to 50 of the row; the three columns before them are
        // skipped. A column added ahead of f1 would shift this range and the column numbers in
        // Bare_CopyMatching.
        for (int i = 3; i < 51; ++i) {
            benchmark::DoNotOptimize(
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                  sqlite3_column_bytes(stmt, i)));
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(Bare_GoToAndRead)->Unit(benchmark::kMicrosecond);

// --- a scan reading one field of every record ---

void Store_Scan(benchmark::State& state) {
    store::RecordStore rs;
    if (!rs.open(sourceFile()))
        qFatal("%s", qPrintable(rs.lastError()));
    for (auto _ : state) {
        int men = 0;
        if (!rs.scan(
                [&men](int, const store::Record& r) {
                    // The comparison adds 1 for a match and 0 otherwise. The list after the
                    // callback names the one field the callback reads.
                    men += r.text(QStringLiteral("性别")) == QStringLiteral("男");
                    return true;
                },
                {QStringLiteral("性别")})) {
            state.SkipWithError("scan failed");
        }
        benchmark::DoNotOptimize(men);
    }
}
BENCHMARK(Store_Scan)->Unit(benchmark::kMillisecond);

void Bare_Scan(benchmark::State& state) {
    sqlite3* db = openBare(sourceFile());
    sqlite3_stmt* stmt = nullptr;
    // f3 is the field the store knows as 性别. Only it and the id are selected, to match the store's
    // scan, which is told of a single field.
    sqlite3_prepare_v2(db, "SELECT id, f3 FROM bd_records ORDER BY id", -1, &stmt, nullptr);
    const QString man = QStringLiteral("男");
    for (auto _ : state) {
        sqlite3_reset(stmt);
        int men = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // Builds a QString for each row before comparing, so the cost of converting from UTF-8
            // is part of the figure.
            men += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                                     sqlite3_column_bytes(stmt, 1)) == man;
        }
        benchmark::DoNotOptimize(men);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}
BENCHMARK(Bare_Scan)->Unit(benchmark::kMillisecond);

// --- copy matching: the men (half the file) into a new file ---

void Store_CopyMatching(benchmark::State& state) {
    store::RecordStore rs;
    if (!rs.open(sourceFile()))
        qFatal("%s", qPrintable(rs.lastError()));
    // This lies in the system's temporary folder, not in a QTemporaryDir, so it has to be removed
    // by hand after the loop.
    const QString target = QDir::temp().filePath(QStringLiteral("bench-cx.qh"));
    for (auto _ : state) {
        if (!rs.copyMatching(target, [](const store::Record& r) {
                return r.text(QStringLiteral("性别")) == QStringLiteral("男");
            })) {
            state.SkipWithError("copy failed");
        }
    }
    QFile::remove(target);
}
BENCHMARK(Store_CopyMatching)->Unit(benchmark::kMillisecond);

// The same copy told which field the condition reads, as the query does.
void Store_CopyMatchingNarrow(benchmark::State& state) {
    store::RecordStore rs;
    if (!rs.open(sourceFile()))
        qFatal("%s", qPrintable(rs.lastError()));
    const QString target = QDir::temp().filePath(QStringLiteral("bench-cx-narrow.qh"));
    for (auto _ : state) {
        // Differs from Store_CopyMatching only in the field list after the condition, so the gap
        // between the two figures is what that list saves.
        if (!rs.copyMatching(target,
                             [](const store::Record& r) {
                                 return r.text(QStringLiteral("性别")) == QStringLiteral("男");
                             },
                             {QStringLiteral("性别")})) {
            state.SkipWithError("copy failed");
        }
    }
    QFile::remove(target);
}
BENCHMARK(Store_CopyMatchingNarrow)->Unit(benchmark::kMillisecond);

// Bare: scan in C, test the column, insert the matches into a new file in one transaction.
void Bare_CopyMatching(benchmark::State& state) {
    sqlite3* db = openBare(sourceFile());
    const QString target = QDir::temp().filePath(QStringLiteral("bench-cx-bare.qh"));
    const QByteArray man = QStringLiteral("男").toUtf8();
    for (auto _ : state) {
        // Each iteration builds the file from nothing, and removing the last one is part of the
        // measured time.
        QFile::remove(target);
        QString error;
        if (!store::RecordFile::create(target, store::birthRecordFields(), &error))
            qFatal("%s", qPrintable(error));
        sqlite3* out = openBare(target);
        // One transaction for the whole copy means one commit, instead of a sync for each of the
        // inserted rows.
        sqlite3_exec(out, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        QString sql = bench::insertSql();
        // Puts origin in front of the field columns and one more placeholder in front of theirs,
        // so origin is parameter 1 and the 48 fields move to 2 to 49. Both replacements depend on
        // the exact text that insertSql() returns.
        sql.replace("INSERT INTO bd_records(", "INSERT INTO bd_records(origin,")
            .replace("VALUES(", "VALUES(?,");
        sqlite3_prepare_v2(out, sql.toUtf8().constData(), -1, &ins, nullptr);
        sqlite3_stmt* all = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM bd_records ORDER BY id", -1, &all, nullptr);
        while (sqlite3_step(all) == SQLITE_ROW) {
            // Column 5 is f3. The raw UTF-8 bytes are compared, with no QString made for the row.
            if (man != reinterpret_cast<const char*>(sqlite3_column_text(all, 5)))
                continue;
            sqlite3_reset(ins);
            // Column 0 is the record's id in the source file, which the copy keeps as its origin.
            sqlite3_bind_int64(ins, 1, sqlite3_column_int64(all, 0));
            // Field i goes from column i + 3 to parameter i + 2: f1 from column 3 to parameter 2,
            // f48 from column 50 to parameter 49. The values pass straight from one statement to
            // the other without becoming text in between.
            for (int i = 0; i < 48; ++i)
                sqlite3_bind_value(ins, i + 2, sqlite3_column_value(all, i + 3));
            sqlite3_step(ins);
        }
        // Both statements must be finalized before the connection closes, as sqlite3_close refuses
        // while one is still open.
        sqlite3_finalize(all);
        sqlite3_finalize(ins);
        sqlite3_exec(out, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(out);
    }
    QFile::remove(target);
    sqlite3_close(db);
}
BENCHMARK(Bare_CopyMatching)->Unit(benchmark::kMillisecond);

// --- deleting one record and packing ---

void Store_DeleteAndPack(benchmark::State& state) {
    store::RecordStore rs;
    if (!rs.open(freshCopy("pack.qh")))
        qFatal("%s", qPrintable(rs.lastError()));
    QRandomGenerator random(3);
    for (auto _ : state) {
        // The upper bound is read afresh each time, because every iteration leaves the file one
        // record shorter.
        rs.go(static_cast<int>(random.bounded(rs.recordCount())) + 1);
        if (!rs.remove() || !rs.pack())
            state.SkipWithError("delete failed");
    }
}
BENCHMARK(Store_DeleteAndPack)->Unit(benchmark::kMillisecond);

// Bare: the same two durable writes, mark then remove the marked.
void Bare_DeleteAndPack(benchmark::State& state) {
    sqlite3* db = openBare(freshCopy("pack-bare.qh"));
    sqlite3_stmt* mark = nullptr;
    sqlite3_prepare_v2(db, "UPDATE bd_records SET deleted=1 WHERE id=?", -1, &mark, nullptr);
    QRandomGenerator random(3);
    int count = kRecords;
    for (auto _ : state) {
        sqlite3_reset(mark);
        sqlite3_bind_int(mark, 1, static_cast<int>(random.bounded(count)) + 1);
        sqlite3_step(mark);
        sqlite3_exec(db, "DELETE FROM bd_records WHERE deleted<>0", nullptr, nullptr, nullptr);
        --count;
    }
    sqlite3_finalize(mark);
    sqlite3_close(db);
}
BENCHMARK(Bare_DeleteAndPack)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Made first, so that a Qt application object exists while the benchmarks run; this is also
    // why the library's ready-made main is not used.
    QCoreApplication app(argc, argv);
    // Takes the library's own options, such as a filter on the names, out of the argument list.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
