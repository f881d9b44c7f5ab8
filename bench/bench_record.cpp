// The record form on 100,000 generated birth records (BIRTHDESK_BENCH_RECORDS sets another
// count): refreshing the record list, starting up to the first shown record, adding a record
// and saving a modification (each with the list brought up to date and painted), every figure
// beside the bare SQLite C API doing the store's part of the work on the same data.
#include "app/Context.h"
#include "record/FieldEdit.h"
#include "record/MainWindow.h"
#include "record/RecordForm.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/Generate.h"
#include "support/ScriptedPlatform.h"
#include "ui/Platform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

// The number of generated records; BIRTHDESK_BENCH_RECORDS sets another.
int recordCount() {
    const int set = qEnvironmentVariableIntValue("BIRTHDESK_BENCH_RECORDS");
    return set > 0 ? set : 100000;
}

const int kRecords = recordCount();

// Answers every box with OK and every question with Yes, so that the success message of a save
// costs nothing and a warning about the generated identity numbers never stops one.
class QuietPlatform : public test::ScriptedPlatform {
public:
    ui::Answer messageBox(const QString&, int flags, const QString&) override {
        return (flags & ui::MbYesNo) ? ui::Answer::Yes : ui::Answer::Ok;
    }
};

// A data folder whose "sj" holds the generated records, copied afresh for benchmarks that write.
QString dataFolder(bool fresh) {
    static QTemporaryDir dir;
    static const QString source = [] {
        const QString root = dir.filePath(QStringLiteral("source"));
        if (!bench::generateDataFolder(root, kRecords))
            qFatal("could not generate records");
        return root;
    }();
    if (!fresh)
        return source;
    static int serial = 0;
    const QString root = dir.filePath(QStringLiteral("copy-%1").arg(++serial));
    QDir().mkpath(root);
    for (const QString& name : QDir(source).entryList(QDir::Files)) {
        QFile::copy(source + QLatin1Char('/') + name, root + QLatin1Char('/') + name);
    }
    return root;
}

struct Form {
    QuietPlatform platform;
    store::RecordStore store;
    std::unique_ptr<app::Context> context;
    std::unique_ptr<record::MainWindow> window;

    explicit Form(const QString& root) {
        context = std::make_unique<app::Context>(store, platform, store::DataPaths(root));
        store::SeedOptions seed;
        seed.now = platform.now();
        // As after an ordinary end, the program's usual start.
        seed.check = store::OpenCheck::Header;
        QString error;
        if (!store::openDataFiles(store, context->paths, seed, &error))
            qFatal("%s", qPrintable(error));
        context->globals.operatorName = QStringLiteral("超级用户");
        context->globals.userType = QStringLiteral("管理员");
        window = std::make_unique<record::MainWindow>(*context);
        store.select(QStringLiteral("sj"));
        store.first();
        window->ShowCurrentRecord();
        window->RefreshRecordList();
        window->ShowRecordCounter();
        window->show();
        QCoreApplication::processEvents();
    }
};

sqlite3* openBare(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr,
                 nullptr);
    return db;
}

// The two list columns of every record, as the bare C API reads them.
size_t readListColumns(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT f2, f4 FROM bd_records ORDER BY id", -1, &stmt, nullptr);
    size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        bytes += static_cast<size_t>(sqlite3_column_bytes(stmt, 0));
        bytes += static_cast<size_t>(sqlite3_column_bytes(stmt, 1));
    }
    sqlite3_finalize(stmt);
    return bytes;
}

QByteArray columns(const char* form) {
    QStringList out;
    for (int i = 1; i <= 48; ++i)
        out << QString::fromLatin1(form).arg(i);
    return out.join(QLatin1Char(',')).toUtf8();
}

// --- the record list ---

void Record_RefreshRecordList(benchmark::State& state) {
    Form form(dataFolder(false));
    for (auto _ : state) {
        form.window->RefreshRecordList();
        benchmark::DoNotOptimize(form.window->form()->list()->model()->rowCount());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(Record_RefreshRecordList)->Unit(benchmark::kMillisecond);

void Bare_ReadListColumns(benchmark::State& state) {
    sqlite3* db = openBare(dataFolder(false) + QStringLiteral("/sj.qh"));
    for (auto _ : state)
        benchmark::DoNotOptimize(readListColumns(db));
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(Bare_ReadListColumns)->Unit(benchmark::kMillisecond);

// --- start-up to the first shown record ---

void Record_StartToFirstRecord(benchmark::State& state) {
    const QString root = dataFolder(false);
    for (auto _ : state) {
        Form form(root);
        benchmark::DoNotOptimize(form.window->statusPane(0));
    }
}
BENCHMARK(Record_StartToFirstRecord)->Unit(benchmark::kMillisecond);

void Bare_OpenReadFirstAndScreen(benchmark::State& state) {
    const QString path = dataFolder(false) + QStringLiteral("/sj.qh");
    const QByteArray first = "SELECT " + columns("f%1") + " FROM bd_records ORDER BY id LIMIT 1";
    for (auto _ : state) {
        sqlite3* db = openBare(path);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, first.constData(), -1, &stmt, nullptr);
        sqlite3_step(stmt);
        for (int i = 0; i < 48; ++i)
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, i));
        sqlite3_finalize(stmt);
        // The rows of the list's first screen.
        sqlite3_prepare_v2(db, "SELECT f2, f4 FROM bd_records ORDER BY id LIMIT 40", -1, &stmt,
                           nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
}
BENCHMARK(Bare_OpenReadFirstAndScreen)->Unit(benchmark::kMillisecond);

// --- adding and modifying, each with the list refresh ---

void Record_AddRecord(benchmark::State& state) {
    Form form(dataFolder(true));
    const auto fields = store::birthRecordFields();
    int n = kRecords;
    for (auto _ : state) {
        state.PauseTiming();
        const QVariantList values = bench::birthRecord(n++);
        form.window->form()->showValues([&](const QString& field) {
            for (int i = 0; i < fields.size(); ++i) {
                if (fields[i].name == field)
                    return values[i];
            }
            return QVariant();
        });
        form.context->globals.editMode = app::EditMode::Adding;
        state.ResumeTiming();
        form.window->SaveCommand();
        // The list's rows on screen are painted again.
        QCoreApplication::processEvents();
        if (form.context->globals.editMode != app::EditMode::Idle)
            state.SkipWithError("the record was not added");
    }
}
BENCHMARK(Record_AddRecord)->Unit(benchmark::kMillisecond);

void Bare_Insert(benchmark::State& state) {
    const QString root = dataFolder(true);
    sqlite3* db = openBare(root + QStringLiteral("/sj.qh"));
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, bench::insertSql().toUtf8().constData(), -1, &insert, nullptr);
    int n = kRecords;
    for (auto _ : state) {
        sqlite3_reset(insert);
        bench::bindRecord(insert, bench::birthRecord(n++));
        if (sqlite3_step(insert) != SQLITE_DONE)
            state.SkipWithError(sqlite3_errmsg(db));
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}
BENCHMARK(Bare_Insert)->Unit(benchmark::kMillisecond);

void Record_SaveModification(benchmark::State& state) {
    Form form(dataFolder(true));
    form.store.go(kRecords / 2);
    form.window->ShowCurrentRecord();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        form.window->form()
            ->edit(QStringLiteral("新生儿姓名"))
            ->setText(QStringLiteral("改名%1").arg(n++));
        form.context->globals.editMode = app::EditMode::Modifying;
        state.ResumeTiming();
        form.window->SaveCommand();
        QCoreApplication::processEvents();
        if (form.context->globals.editMode != app::EditMode::Idle)
            state.SkipWithError("the record was not saved");
    }
}
BENCHMARK(Record_SaveModification)->Unit(benchmark::kMillisecond);

void Bare_Update(benchmark::State& state) {
    sqlite3* db = openBare(dataFolder(true) + QStringLiteral("/sj.qh"));
    const QByteArray sql = "UPDATE bd_records SET " + columns("f%1=?") + " WHERE id=?";
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &update, nullptr);
    int n = 0;
    for (auto _ : state) {
        QVariantList values = bench::birthRecord(kRecords / 2);
        values[1] = QStringLiteral("改名%1").arg(n++);
        sqlite3_reset(update);
        bench::bindRecord(update, values);
        sqlite3_bind_int64(update, 49, kRecords / 2);
        if (sqlite3_step(update) != SQLITE_DONE)
            state.SkipWithError(sqlite3_errmsg(db));
    }
    sqlite3_finalize(update);
    sqlite3_close(db);
}
BENCHMARK(Bare_Update)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
