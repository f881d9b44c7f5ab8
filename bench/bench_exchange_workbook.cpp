// The .xlsx export of 100,000 generated birth records (a setting, below) beside the .xls export in
// the same run, and beside a bare loop that reads the 48 columns with the SQLite C API and hands
// them to libxlsxwriter in constant-memory mode.
#include "exchange/core/Spreadsheet.h"
#include "exchange/core/Workbook.h"
#include "store/core/DataFiles.h"
#include "support/Generate.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The number of generated records; BIRTHDESK_BENCH_RECORDS sets another.
int recordCount() {
    const int set = qEnvironmentVariableIntValue("BIRTHDESK_BENCH_RECORDS");
    return set > 0 ? set : 100000;
}

QTemporaryDir& work() {
    static QTemporaryDir dir;
    return dir;
}

const QString& sj() {
    static const QString path = [] {
        const QString root = work().filePath(QStringLiteral("desk/data"));
        if (!bench::generateDataFolder(root, recordCount()))
            qFatal("could not generate the data");
        return store::DataPaths(root).sj();
    }();
    return path;
}

// The largest resident set of the process so far.
double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void settleDisk(benchmark::State& state) {
    state.PauseTiming();
    ::sync();
    state.ResumeTiming();
}

template <typename Writer>
void exportWith(benchmark::State& state, Writer write, const QString& name) {
    const QString output = work().filePath(name);
    sj();
    const double before = peakMegabytes();
    for (auto _ : state) {
        settleDisk(state);
        QSaveFile out(output);
        QString error;
        // Pending events get their turn as they do in the program.
        const bool ok =
            out.open(QIODevice::WriteOnly) &&
            write(
                sj(), out, [](int, int) { QCoreApplication::processEvents(); }, &error) &&
            out.commit();
        if (!ok)
            state.SkipWithError(qPrintable(error));
    }
    state.counters["file_MB"] = double(QFileInfo(output).size()) / 1e6;
    state.counters["peak_RSS_growth_MB"] = peakMegabytes() - before;
}

// .xlsx first: the peak it reports is not hidden by an earlier, larger one.
void BM_ExportXlsx(benchmark::State& state) {
    exportWith(state, exchange::WriteWorkbook, QStringLiteral("export.xlsx"));
}

void BM_ExportXls(benchmark::State& state) {
    exportWith(state, exchange::WriteSpreadsheet, QStringLiteral("export.xls"));
}

// The same cells with the SQLite and libxlsxwriter C APIs and nothing else: text columns as
// strings, the two date-times as dates, 是否作废 as 是/否, 补发 as a number.
void BM_ExportXlsxBare(benchmark::State& state) {
    const QByteArray output = QFile::encodeName(work().filePath(QStringLiteral("bare.xlsx")));
    const QByteArray source = QFile::encodeName(sj());
    for (auto _ : state) {
        settleDisk(state);
        sqlite3* db = nullptr;
        sqlite3_open_v2(source.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        std::string select = "SELECT ";
        for (int c = 1; c <= 48; ++c)
            select += (c > 1 ? ",f" : "f") + std::to_string(c);
        select += " FROM bd_records ORDER BY id";
        if (sqlite3_prepare_v2(db, select.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_close(db);
            return;
        }
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        lxw_workbook* book = workbook_new_opt(output.constData(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        lxw_format* date = workbook_add_format(book);
        format_set_num_format(date, "yyyy\"年\"m\"月\"d\"日\" hh:mm");
        lxw_row_t row = 1;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (lxw_col_t c = 0; c < 48; ++c) {
                if (c == 3 || c == 37) {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    lxw_datetime when{};
                    if (text &&
                        std::sscanf(text, "%d-%d-%d %d:%d", &when.year, &when.month, &when.day,
                                    &when.hour, &when.min) == 5 &&
                        when.year >= 1900)
                        worksheet_write_datetime(sheet, row, c, &when, date);
                } else if (c == 45) {
                    worksheet_write_string(sheet, row, c, sqlite3_column_int(stmt, c) ? "是" : "否",
                                           nullptr);
                } else if (c == 47) {
                    worksheet_write_number(sheet, row, c, sqlite3_column_int(stmt, c), nullptr);
                } else {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    if (text && *text)
                        worksheet_write_string(sheet, row, c, text, nullptr);
                }
            }
            ++row;
        }
        if (workbook_close(book) != LXW_NO_ERROR)
            state.SkipWithError("workbook_close failed");
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    state.counters["file_MB"] = double(QFileInfo(QFile::decodeName(output)).size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportXls)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportXlsxBare)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
