// The record store on a table of 100,000 generated birth records on a PostgreSQL server, each
// figure beside bare libpq doing the same work on the same table. The server is the one
// BIRTHDESK_TEST_DATABASE names (scripts/pg-test-server.sh starts one); without it nothing runs.
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "store/server/ServerTable.h"
#include "support/Generate.h"
#include "support/TestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

// Both the number of generated records and the range of the random draws, so changing it keeps the
// table and the lookups in step.
constexpr int kRecords = 100000;

// A database of its own on the server, dropped at the end.
test::ServerDatabase& database() {
    // Built on the first call, which main makes only after it has found a server named, so a
    // skipped run creates no database.
    static test::ServerDatabase db;
    return db;
}

// Opens a new connection on every call. A failure ends the process through qFatal, so callers can
// use the result without a null test.
std::shared_ptr<store::server::PgConnection> connectStore() {
    QString error;
    std::shared_ptr link = store::server::PgConnection::open(database().connection(), &error);
    if (!link)
        qFatal("%s", qPrintable(error));
    return link;
}

// The same server, schema and table as the store, through libpq alone.
PGconn* connectBare() {
    PGconn* conn = PQconnectdb(database().connection().toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK)
        qFatal("%s", PQerrorMessage(conn));
    // With ISO the server writes dates as year-month-day texts whatever its own default is.
    // Bare_CopyMatching puts the server's texts into its file as they come, so the form matters
    // there.
    PQclear(PQexec(conn, "SET DateStyle TO ISO"));
    return conn;
}

// Table "sj" on the server holding the generated records, made once.
bool makeTable() {
    // The records are first written to a local file, then sent through the store's own appendFile.
    // The folder and the file go when this function returns.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("sj.qh"));
    if (!bench::generateBirthRecords(source, kRecords))
        return false;
    auto link = connectStore();
    QString error;
    if (!store::server::ServerTable::create(link, QStringLiteral("sj"), store::birthRecordFields(),
                                            &error)) {
        qFatal("%s", qPrintable(error));
    }
    store::RecordStore rs;
    // The table must be adopted before appendFile has somewhere to write, and || stops at the
    // first failure. The message joins both error texts because open reports through error and the
    // store through lastError.
    if (!rs.adopt(store::server::ServerTable::open(link, QStringLiteral("sj"), &error),
                  QStringLiteral("sj")) ||
        !rs.appendFile(source)) {
        qFatal("%s %s", qPrintable(error), qPrintable(rs.lastError()));
    }
    // A table with a different number of rows would make the figures incomparable, so main stops
    // on it.
    return rs.recordCount() == kRecords;
}

// Each benchmark gets its own store and connection, opened before its timed loop starts.
void openStore(store::RecordStore& rs) {
    QString error;
    auto table = store::server::ServerTable::open(connectStore(), QStringLiteral("sj"), &error);
    if (!table || !rs.adopt(std::move(table), QStringLiteral("sj")))
        qFatal("%s", qPrintable(error));
}

// --- going to random records and reading all 48 fields ---

void Store_GoToAndRead(benchmark::State& state) {
    store::RecordStore rs;
    openStore(rs);
    const auto fields = store::birthRecordFields();
    // The fixed seed gives this loop and Bare_GoToAndRead the same series of record numbers, so
    // both visit the same records in the same order.
    QRandomGenerator random(7);
    for (auto _ : state) {
        // bounded gives 0 to 99,999 and record numbers start at 1, so the draw is moved to 1 to
        // 100,000.
        rs.go(static_cast<int>(random.bounded(kRecords)) + 1);
        for (const auto& f : fields)
            benchmark::DoNotOptimize(rs.read(f.name));
    }
}
BENCHMARK(Store_GoToAndRead)->Unit(benchmark::kMicrosecond);

void Bare_GoToAndRead(benchmark::State& state) {
    PGconn* conn = connectBare();
    QRandomGenerator random(7);
    for (auto _ : state) {
        const QByteArray id = QByteArray::number(random.bounded(kRecords) + 1);
        const char* values[] = {id.constData()};
        // The id travels as text and the server infers its type from the comparison. The last 0
        // asks for the results as text too.
        PGresult* row = PQexecParams(conn, "SELECT * FROM bd_r_sj WHERE id=$1", 1, nullptr, values,
                                     nullptr, nullptr, 0);
        // Four columns come before the record's fields, so f1 is column 4 and f48 is column 51.
        // Each value is turned into a QString to include the decoding a caller of the store gets.
        for (int i = 4; i < 52; ++i) {
            benchmark::DoNotOptimize(
                QString::fromUtf8(PQgetvalue(row, 0, i), PQgetlength(row, 0, i)));
        }
        // libpq allocates a result for each query, so it is released inside the loop or memory
        // would grow with the iterations.
        PQclear(row);
    }
    PQfinish(conn);
}
BENCHMARK(Bare_GoToAndRead)->Unit(benchmark::kMicrosecond);

// --- a scan reading one field of every record ---

void Store_Scan(benchmark::State& state) {
    store::RecordStore rs;
    openStore(rs);
    for (auto _ : state) {
        // The generator makes every odd index 男, so a pass over the 100,000 records counts 50,000.
        // Starting from zero in each round keeps the rounds equal.
        int men = 0;
        if (!rs.scan(
                [&men](int, const store::Record& r) {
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
    PGconn* conn = connectBare();
    const QString man = QStringLiteral("男");
    for (auto _ : state) {
        // PQexecParams returns once the whole result is in client memory, so the transfer is part
        // of the time and the loop below works on local data.
        PGresult* rows = PQexecParams(conn, "SELECT id, f3 FROM bd_r_sj ORDER BY id", 0, nullptr,
                                      nullptr, nullptr, nullptr, 0);
        int men = 0;
        for (int row = 0; row < PQntuples(rows); ++row)
            men += QString::fromUtf8(PQgetvalue(rows, row, 1), PQgetlength(rows, row, 1)) == man;
        PQclear(rows);
        benchmark::DoNotOptimize(men);
    }
    PQfinish(conn);
}
BENCHMARK(Bare_Scan)->Unit(benchmark::kMillisecond);

// --- copy matching: the men (half the table) into a new local result file ---

void Store_CopyMatching(benchmark::State& state) {
    store::RecordStore rs;
    openStore(rs);
    const QString target = QDir::temp().filePath(QStringLiteral("bench-server-cx.qh"));
    for (auto _ : state) {
        if (!rs.copyMatching(target, [](const store::Record& r) {
                return r.text(QStringLiteral("性别")) == QStringLiteral("男");
            })) {
            state.SkipWithError("copy failed");
        }
    }
    // Cleaning up after the loop keeps this removal out of the measured time.
    QFile::remove(target);
}
BENCHMARK(Store_CopyMatching)->Unit(benchmark::kMillisecond);

// Bare: read every row, test the column, insert the matches as texts into a new file in one
// transaction.
void Bare_CopyMatching(benchmark::State& state) {
    PGconn* conn = connectBare();
    const QString target = QDir::temp().filePath(QStringLiteral("bench-server-cx-bare.qh"));
    const QByteArray man = QStringLiteral("男").toUtf8();
    for (auto _ : state) {
        // The previous round's file goes first, so each round builds a new one. This removal and
        // the creation below are inside the measured time.
        QFile::remove(target);
        QString error;
        if (!store::RecordFile::create(target, store::birthRecordFields(), &error))
            qFatal("%s", qPrintable(error));
        sqlite3* out = nullptr;
        sqlite3_open(QFile::encodeName(target).constData(), &out);
        sqlite3_exec(out, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr,
                     nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        QString sql = bench::insertSql();
        // Puts origin in front of both lists: it becomes parameter 1 and f1 to f48 move to
        // parameters 2 to 49. The replacements depend on the exact wording that insertSql returns.
        sql.replace("INSERT INTO bd_records(", "INSERT INTO bd_records(origin,")
            .replace("VALUES(", "VALUES(?,");
        sqlite3_prepare_v2(out, sql.toUtf8().constData(), -1, &ins, nullptr);
        PGresult* rows = PQexecParams(conn, "SELECT * FROM bd_r_sj ORDER BY id", 0, nullptr,
                                      nullptr, nullptr, nullptr, 0);
        for (int row = 0; row < PQntuples(rows); ++row) {
            // Column 6 is f3, the third field after the four leading columns. Comparing UTF-8
            // bytes avoids building a QString for rows that are then dropped.
            if (man != PQgetvalue(rows, row, 6))
                continue;
            sqlite3_reset(ins);
            // The server's record id is stored as the origin of the copied row.
            sqlite3_bind_int64(ins, 1, std::strtoll(PQgetvalue(rows, row, 0), nullptr, 10));
            for (int i = 0; i < 48; ++i) {
                // SQLITE_STATIC lets SQLite use libpq's memory without copying. That holds because
                // rows is cleared only after the last step.
                sqlite3_bind_text(ins, i + 2, PQgetvalue(rows, row, i + 4),
                                  PQgetlength(rows, row, i + 4), SQLITE_STATIC);
            }
            sqlite3_step(ins);
        }
        PQclear(rows);
        // The statement must be finalized before the close, since sqlite3_close refuses a
        // connection that still has statements.
        sqlite3_finalize(ins);
        sqlite3_exec(out, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(out);
    }
    QFile::remove(target);
    PQfinish(conn);
}
BENCHMARK(Bare_CopyMatching)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (test::serverConnection().isEmpty()) {
        std::printf("skipped: no PostgreSQL server (BIRTHDESK_TEST_DATABASE)\n");
        // A missing server is no failure: the exit code stays 0, so a run of all benchmarks can go
        // on.
        return 0;
    }
    if (!database().isValid())
        qFatal("%s", qPrintable(database().error()));
    // The table is filled once, before any benchmark starts, so its cost is in none of the figures
    // and all of them read the same rows.
    if (!makeTable())
        qFatal("could not fill the server table");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
