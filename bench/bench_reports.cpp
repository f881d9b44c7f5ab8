// The register of 100,000 generated birth records (BIRTHDESK_BENCH_RECORDS sets another count):
// building it and painting its first page, and reading every listed cell as printing does,
// beside the bare SQLite read of the same 13 columns on the same data. After the benchmarks a
// summary prints ours, bare and the ratios, and the register's peak memory beside the size of
// the 13 columns.
#include "app/Context.h"
#include "reports/GridRenderer.h"
#include "reports/RegisterReport.h"
#include "reports/core/Register.h"
#include "reports/core/ReportGrid.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/Generate.h"
#include "ui/PagePreviewDialog.h"
#include "ui/ProgramStyle.h"
#include "ui/QtPlatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

#include <malloc.h>

namespace {

// The number of generated records; BIRTHDESK_BENCH_RECORDS sets another.
int recordCount() {
    const int set = qEnvironmentVariableIntValue("BIRTHDESK_BENCH_RECORDS");
    return set > 0 ? set : 100000;
}
const char* const kColumns[] = {
    "出生编号", "新生儿姓名",   "性别",     "出生医院",     "出生时间", "签发日期", "出生证编号",
    "母亲姓名", "母亲身份证号", "父亲姓名", "父亲身份证号", "家庭住址", "备注"};

struct Data {
    QTemporaryDir dir;
    store::DataPaths paths{dir.filePath(QStringLiteral("data"))};
    store::RecordStore records;
};

// One generated data folder shared by every benchmark, "sj" and "bb" open.
Data& data() {
    static Data d;
    static const bool ready = [] {
        if (!bench::generateDataFolder(d.paths.root(), recordCount()))
            qFatal("could not generate");
        return d.records.open(d.paths.file(QStringLiteral("bb"))) && d.records.open(d.paths.sj());
    }();
    if (!ready)
        qFatal("could not open the data folder");
    d.records.select(QStringLiteral("sj"));
    return d;
}

int build(reports::ReportGrid& grid) {
    Data& d = data();
    return reports::buildRegister(grid, d.records, d.paths.layout(), QStringLiteral("全部记录"),
                                  QDate(2013, 12, 13));
}

// A4 landscape at 0.1 mm a pixel (254 dpi), as a page of the preview at full size.
void paintFirstPage(const reports::GridRenderer& renderer) {
    QImage image(2970, 2100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.paintPage(painter, 0, QRectF(0, 0, 2970, 2100));
}

void Report_BuildAndFirstPage(benchmark::State& state) {
    int pages = 0;
    for (auto _ : state) {
        reports::ReportGrid grid;
        benchmark::DoNotOptimize(build(grid));
        const reports::GridRenderer renderer(grid);
        paintFirstPage(renderer);
        pages = renderer.pageCount();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(Report_BuildAndFirstPage)->Unit(benchmark::kMillisecond);

// Every listed cell read through the grid, as printing every page reads them (no painting).
qint64 readEveryCell(const reports::ReportGrid& grid) {
    qint64 characters = 0;
    for (int row = 5; row <= grid.rowCount(); ++row) {
        for (int column = 1; column <= 13; ++column)
            characters += grid.cellText(row, column).size();
    }
    return characters;
}

// The whole register: built, and every cell of it read.
qint64 wholeRegister() {
    reports::ReportGrid grid;
    if (build(grid) < 0)
        qFatal("the register could not be built");
    return readEveryCell(grid);
}

void Report_Whole(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(wholeRegister());
}
BENCHMARK(Report_Whole)->Unit(benchmark::kMillisecond);

void Report_BuildOnly(benchmark::State& state) {
    for (auto _ : state) {
        reports::ReportGrid grid;
        benchmark::DoNotOptimize(build(grid));
    }
}
BENCHMARK(Report_BuildOnly)->Unit(benchmark::kMillisecond);

void Report_PaintOnePage(benchmark::State& state) {
    reports::ReportGrid grid;
    build(grid);
    const reports::GridRenderer renderer(grid);
    for (auto _ : state)
        paintFirstPage(renderer);
}
BENCHMARK(Report_PaintOnePage)->Unit(benchmark::kMillisecond);

// The real preview window, opened and closed as soon as it has painted its first page.
class FirstPagePlatform : public ui::QtPlatform {
public:
    QElapsedTimer clock;
    qint64 firstPageNs = -1;

    ui::Answer messageBox(const QString& text, int, const QString&) override {
        qFatal("unexpected message: %s", qPrintable(text));
    }
    void previewPages(QPrinter& printer, int pageCount, const ui::PagePainter& paint) override {
        firstPageNs = -1;
        ui::PagePreviewDialog dialog(*this, printer, pageCount,
                                     [&](QPainter& painter, int page, const QRectF& paper) {
                                         paint(painter, page, paper);
                                         if (firstPageNs < 0)
                                             firstPageNs = clock.nsecsElapsed();
                                     });
        dialog.show();
        if (firstPageNs < 0)
            qFatal("the preview painted nothing when shown");
        pages = pageCount;
    }
    int pages = 0;
};

// From the menu command to the preview showing its first page: the whole wait of the user.
void Report_ShowToFirstPage(benchmark::State& state) {
    Data& d = data();
    FirstPagePlatform platform;
    app::Context context(d.records, platform, d.paths);
    for (auto _ : state) {
        reports::ReportGrid grid;
        platform.clock.start();
        reports::ShowRegisterReport(context, grid);
        state.SetIterationTime(double(platform.firstPageNs) / 1e9);
    }
    state.counters["pages"] = platform.pages;
}
BENCHMARK(Report_ShowToFirstPage)->Unit(benchmark::kMillisecond)->UseManualTime();

// The record store's share: the same scan reading the 13 values, no grid.
void Store_Scan13Values(benchmark::State& state) {
    Data& d = data();
    const store::FieldList fields = store::birthRecordFields();
    std::vector<int> positions;
    QStringList read;
    for (const char* name : kColumns) {
        read << QString::fromUtf8(name);
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].name == QString::fromUtf8(name))
                positions.push_back(i + 1);
        }
    }
    for (auto _ : state) {
        qint64 seen = 0;
        if (!d.records.scan(
                [&](int, const store::Record& record) {
                    for (int p : positions)
                        seen += record.value(p).isValid();
                    return true;
                },
                read)) {
            state.SkipWithError("scan failed");
        }
        benchmark::DoNotOptimize(seen);
    }
}
BENCHMARK(Store_Scan13Values)->Unit(benchmark::kMillisecond);

// The 13 columns read with the SQLite C API on a connection of its own; answers their bytes.
qint64 bareRead() {
    Data& d = data();
    const store::FieldList fields = store::birthRecordFields();
    QStringList columns;
    for (const char* name : kColumns) {
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].name == QString::fromUtf8(name))
                columns << QStringLiteral("f%1").arg(i + 1);
        }
    }
    const QByteArray sql =
        ("SELECT " + columns.join(',') + " FROM bd_records ORDER BY id").toUtf8();
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(d.paths.sj()).constData(), &db, SQLITE_OPEN_READONLY,
                    nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    qint64 bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < 13; ++c) {
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
            bytes += sqlite3_column_bytes(stmt, c);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return bytes;
}

void Bare_Read13Columns(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(bareRead());
}
BENCHMARK(Bare_Read13Columns)->Unit(benchmark::kMillisecond);

// The fastest of a few runs, in milliseconds.
template <typename Fn>
double bestMs(Fn fn, int runs = 3) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        fn();
        best = std::min(best, double(clock.nsecsElapsed()) / 1e6);
    }
    return best;
}

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM"); -1 when it cannot be read.
double statusMegabytes(const char* key) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return -1;
}

// The most memory that fn adds to the process at any moment, in megabytes: freed memory goes
// back to the system and the peak is reset before it runs (Linux's clear_refs), so what earlier
// runs and the data generation took does not count.
template <typename Fn>
double peakGrowthMegabytes(Fn fn) {
    malloc_trim(0);
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        return -1;
    reset.close();
    const double before = statusMegabytes("VmRSS");
    fn();
    return statusMegabytes("VmHWM") - before;
}

void printSummary() {
    data();
    const qint64 columnBytes = bareRead();
    const double bare = bestMs([] { bareRead(); });
    const double firstPage = bestMs([] {
        reports::ReportGrid grid;
        build(grid);
        paintFirstPage(reports::GridRenderer(grid));
    });
    const double whole = bestMs([] { wholeRegister(); });
    // The first page painted at a screen's size, as the preview shows it: a page image at
    // 0.1 mm a pixel alone would take 25 MB.
    const double memory = peakGrowthMegabytes([] {
        reports::ReportGrid grid;
        build(grid);
        QImage image(1123, 794, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        reports::GridRenderer(grid).paintPage(painter, 0, QRectF(0, 0, 1123, 794));
        readEveryCell(grid);
    });
    const double columnMb = double(columnBytes) / (1024.0 * 1024.0);
    std::printf("register at %d records\n", recordCount());
    std::printf("  bare read of the 13 columns   %9.1f ms\n", bare);
    std::printf("  build + first page            %9.1f ms  %5.2fx bare\n", firstPage,
                firstPage / bare);
    std::printf("  whole register (every cell)   %9.1f ms  %5.2fx bare\n", whole, whole / bare);
    std::printf("  13 columns                    %9.1f MB\n", columnMb);
    std::printf("  peak memory of a register run %9.1f MB  %5.2fx the columns\n", memory,
                memory / columnMb);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Painted in the program's own style, as on the desk.
    ui::useProgramStyle(application);
    benchmark::Initialize(&argc, argv);
    data();  // generated before any timing starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
