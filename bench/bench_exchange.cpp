// Backup, restore, merge and the spreadsheet export on a data folder whose "sj" holds 100,000
// (or BIRTHDESK_BENCH_RECORDS) generated birth records, each beside the plain tool doing the same
// work in the same run: tar with gzip for packing and unpacking, SQLite's INSERT ... SELECT from an
// attached copy for merging, and a bare SQLite read-and-write loop for the export.
#include "exchange/core/Package.h"
#include "exchange/core/Spreadsheet.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/Generate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <sqlite3.h>

#include <cstdio>

#include <unistd.h>

namespace {

// The number of generated records; BIRTHDESK_BENCH_RECORDS sets another. Peak memory of one
// operation: run it alone (--benchmark_filter=BM_Pack$) under /usr/bin/time -v.
int recordCount() {
    const int set = qEnvironmentVariableIntValue("BIRTHDESK_BENCH_RECORDS");
    return set > 0 ? set : 100000;
}

QTemporaryDir& work() {
    static QTemporaryDir dir;
    return dir;
}

// <work>/desk/data: the five data files, "sj" with the generated records.
const QString& dataRoot() {
    static const QString root = [] {
        const QString path = work().filePath(QStringLiteral("desk/data"));
        if (!bench::generateDataFolder(path, recordCount()))
            qFatal("could not generate the data");
        return path;
    }();
    return root;
}

QString path(const QString& name) {
    return work().filePath(name);
}

qint64 sizeOf(const QString& file) {
    return QFileInfo(file).size();
}

bool run(const QString& program, const QStringList& args) {
    return QProcess::execute(program, args) == 0;
}

const QString& package() {
    static const QString p = [] {
        const QString file = path(QStringLiteral("desk.cssj"));
        if (!exchange::PackFolder(dataRoot(), file, true).isEmpty())
            qFatal("pack failed");
        return file;
    }();
    return p;
}

const QString& tarball() {
    static const QString t = [] {
        const QString file = path(QStringLiteral("desk.tar.gz"));
        if (!run("tar", {"-czf", file, "-C", path("desk"), "data"}))
            qFatal("tar failed");
        return file;
    }();
    return t;
}

void BM_Pack(benchmark::State& state) {
    dataRoot();
    for (auto _ : state) {
        if (!exchange::PackFolder(dataRoot(), path("pack.cssj"), true).isEmpty()) {
            state.SkipWithError("pack failed");
        }
    }
    state.counters["package_MB"] = double(sizeOf(path("pack.cssj"))) / 1e6;
    state.counters["data_MB"] = double(sizeOf(store::DataPaths(dataRoot()).sj())) / 1e6;
}

void BM_PackTarGzip(benchmark::State& state) {
    dataRoot();
    for (auto _ : state) {
        if (!run("tar", {"-czf", path("pack.tar.gz"), "-C", path("desk"), "data"})) {
            state.SkipWithError("tar failed");
        }
    }
    state.counters["package_MB"] = double(sizeOf(path("pack.tar.gz"))) / 1e6;
}

void BM_Unpack(benchmark::State& state) {
    package();
    for (auto _ : state) {
        if (!exchange::UnpackPackage(package(), path("unpacked"), true).isEmpty()) {
            state.SkipWithError("unpack failed");
        }
    }
}

void BM_UnpackTarGzip(benchmark::State& state) {
    tarball();
    QDir().mkpath(path("untarred"));
    for (auto _ : state) {
        if (!run("tar", {"-xzf", tarball(), "-C", path("untarred")})) {
            state.SkipWithError("tar failed");
        }
    }
}

// tar does not flush what it wrote; the package's unpack does, before renaming each file into
// place. This is tar with the same flush.
void BM_UnpackTarGzipFlushed(benchmark::State& state) {
    tarball();
    QDir().mkpath(path("untarred"));
    const QString script = QStringLiteral("tar -xzf '%1' -C '%2' && sync '%2'/data/*")
                               .arg(tarball(), path("untarred"));
    for (auto _ : state) {
        if (!run("sh", {"-c", script}))
            state.SkipWithError("tar failed");
    }
}

// The 48 record columns as the bare SQLite loops name them.
QString columnList() {
    QString columns;
    for (int i = 1; i <= 48; ++i)
        columns += QStringLiteral("%1f%2").arg(i > 1 ? "," : "").arg(i);
    return columns;
}

// Another desk's main file, already unpacked: a copy of the generated one.
QString otherCopy() {
    const QString other = path("other.qh");
    QFile::remove(other);
    QFile::copy(store::DataPaths(dataRoot()).sj(), other);
    return other;
}

// A fresh copy of the live main file before every merge, outside the timing.
QString freshLive() {
    const QString live = path("live/sj.qh");
    QDir().mkpath(path("live"));
    QFile::remove(live);
    if (!QFile::copy(store::DataPaths(dataRoot()).sj(), live))
        qFatal("copy failed");
    return live;
}

// As the merge window does it: unpack into the work folder, append its "sj", clean up.
void BM_Merge(benchmark::State& state) {
    package();
    for (auto _ : state) {
        state.PauseTiming();
        store::RecordStore store;
        if (!store.open(freshLive(), QStringLiteral("sj")))
            state.SkipWithError("open failed");
        state.ResumeTiming();
        const QString back = path("back");
        bool ok = exchange::UnpackPackage(package(), back, true, false).isEmpty() &&
                  store.appendFile(back + "/data/sj.qh");
        QDir(back).removeRecursively();
        if (!ok || store.recordCount() != 2 * recordCount())
            state.SkipWithError("merge failed");
    }
}

// The append alone, from an already unpacked copy.
void BM_MergeAppendOnly(benchmark::State& state) {
    const QString other = otherCopy();
    for (auto _ : state) {
        state.PauseTiming();
        store::RecordStore store;
        if (!store.open(freshLive(), QStringLiteral("sj")))
            state.SkipWithError("open failed");
        state.ResumeTiming();
        if (!store.appendFile(other))
            state.SkipWithError("append failed");
    }
}

// INSERT ... SELECT of every record of `other` into `live`, durable, as SQLite alone does it.
bool bareMerge(const QString& live, const QString& other, QString* error) {
    const QString columns = columnList();
    const QByteArray sql = QStringLiteral(
                               "BEGIN; INSERT INTO main.bd_records(%1) SELECT %1 FROM "
                               "src.bd_records ORDER BY id; COMMIT;")
                               .arg(columns)
                               .toUtf8();
    const QByteArray attach = "ATTACH DATABASE '" + QFile::encodeName(other) + "' AS src";
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(live).constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr,
                 nullptr);
    const bool ok = sqlite3_exec(db, attach.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

void BM_MergeBareSqlite(benchmark::State& state) {
    const QString other = otherCopy();
    for (auto _ : state) {
        state.PauseTiming();
        const QString live = freshLive();
        state.ResumeTiming();
        QString error;
        if (!bareMerge(live, other, &error))
            state.SkipWithError(qPrintable(error));
    }
}

// The whole merge done by the plain tools: tar unpacks (with the flush the package's unpack
// does), SQLite appends.
void BM_MergeTarAndBareSqlite(benchmark::State& state) {
    tarball();
    const QString back = path("tarback");
    const QString script =
        QStringLiteral("mkdir -p '%2' && tar -xzf '%1' -C '%2' && sync '%2'/data/*")
            .arg(tarball(), back);
    for (auto _ : state) {
        state.PauseTiming();
        const QString live = freshLive();
        state.ResumeTiming();
        QString error;
        const bool ok = run("sh", {"-c", script}) && bareMerge(live, back + "/data/sj.qh", &error);
        QDir(back).removeRecursively();
        if (!ok)
            state.SkipWithError(qPrintable(error));
    }
}

// The export writes 358 MB; what the previous run left to write back must not slow the next.
void settleDisk(benchmark::State& state) {
    state.PauseTiming();
    ::sync();
    state.ResumeTiming();
}

void BM_Export(benchmark::State& state) {
    const QString source = store::DataPaths(dataRoot()).sj();
    const QString output = path("export.xls");
    for (auto _ : state) {
        settleDisk(state);
        QSaveFile out(output);
        QString error;
        // Pending events get their turn as they do in the program.
        const bool ok =
            out.open(QIODevice::WriteOnly) &&
            exchange::WriteSpreadsheet(
                source, out, [](int, int) { QCoreApplication::processEvents(); }, &error) &&
            out.commit();
        if (!ok)
            state.SkipWithError(qPrintable(error));
    }
    state.counters["file_MB"] = double(sizeOf(output)) / 1e6;
}

// Reads the 48 columns with the SQLite C API and writes the same lines, GBK, with stdio;
// `flushed`: and puts the file on disk before closing it, as the export's commit does.
void exportBare(benchmark::State& state, bool flushed) {
    const QString source = store::DataPaths(dataRoot()).sj();
    const QString output = path("bare.xls");
    // The head and the header row as the real export writes them.
    QByteArray head;
    {
        QFile written(path("export.xls"));
        if (!written.open(QIODevice::ReadOnly)) {
            state.SkipWithError("run BM_Export first");
            return;
        }
        const QByteArray all = written.readAll();
        const qsizetype firstRecord = all.indexOf("<tr ", all.indexOf("<tr ") + 1);
        head = all.left(firstRecord);
    }
    const char* rowStart = "<tr height=19 style='mso-height-source:userset;height:14.25pt'>\r\n";
    const char* first = "<td height=19 class=xl24 width=72 style='height:14.25pt;width:54pt'>";
    const char* cell = "<td class=xl24 width=72 style='border-left:none;width:54pt'>";
    const QString columns = columnList();
    const QByteArray select =
        QStringLiteral("SELECT %1 FROM bd_records ORDER BY id").arg(columns).toUtf8();
    iconv_t cd = iconv_open("GBK", "UTF-8");
    for (auto _ : state) {
        settleDisk(state);
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(source).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, select.constData(), -1, &stmt, nullptr);
        FILE* out = std::fopen(QFile::encodeName(output).constData(), "wb");
        std::fwrite(head.constData(), 1, size_t(head.size()), out);
        std::string row;
        std::string gbk;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            row.assign(rowStart);
            for (int c = 0; c < 48; ++c) {
                row += c == 0 ? first : cell;
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                std::string value = text ? text : "";
                if (c == 3 || c == 37)
                    value = value.substr(0, 16);  // date-times
                if (c == 45)
                    value = value == "1" ? "是" : "否";
                for (char ch : value) {
                    switch (ch) {
                        case '&':
                            row += "&amp;";
                            break;
                        case '<':
                            row += "&lt;";
                            break;
                        case '>':
                            row += "&gt;";
                            break;
                        case '"':
                            row += "&quot;";
                            break;
                        default:
                            row += ch;
                    }
                }
                row += "</td>\r\n";
            }
            row += "</tr>\r\n";
            gbk.resize(row.size() * 2);
            char* in = row.data();
            size_t inLeft = row.size();
            char* to = gbk.data();
            size_t toLeft = gbk.size();
            iconv(cd, &in, &inLeft, &to, &toLeft);
            std::fwrite(gbk.data(), 1, gbk.size() - toLeft, out);
        }
        std::fputs("</table>\r\n\r\n</body>\r\n\r\n</html>\r\n", out);
        if (flushed) {
            std::fflush(out);
            ::fsync(fileno(out));
        }
        std::fclose(out);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    iconv_close(cd);
    state.counters["file_MB"] = double(sizeOf(output)) / 1e6;
}

void BM_ExportBareSqlite(benchmark::State& state) {
    exportBare(state, false);
}

void BM_ExportBareSqliteFlushed(benchmark::State& state) {
    exportBare(state, true);
}

}  // namespace

BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PackTarGzip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnpackTarGzip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnpackTarGzipFlushed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MergeAppendOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MergeBareSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MergeTarAndBareSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportBareSqlite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportBareSqliteFlushed)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
