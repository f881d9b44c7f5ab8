// Saving a new birth record with the typing checks (identity numbers and the look-up of
// earlier registrations) on a large file, beside the bare SQLite C API inserting the record and
// making the same three look-ups on the same indexed file. BIRTHDESK_BENCH_RECORDS sets the
// record count (100,000 when unset).
#include "app/Context.h"
#include "record/MainWindow.h"
#include "record/RecordForm.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/Generate.h"
#include "support/ScriptedPlatform.h"
#include "support/WidgetMain.h"
#include "ui/Platform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

int recordCount() {
    const int set = qEnvironmentVariableIntValue("BIRTHDESK_BENCH_RECORDS");
    return set > 0 ? set : 100000;
}

// Answers every question with Yes, so a warning never stops a save.
class YesPlatform : public test::ScriptedPlatform {
public:
    ui::Answer messageBox(const QString&, int flags, const QString&) override {
        return (flags & ui::MbYesNo) ? ui::Answer::Yes : ui::Answer::Ok;
    }
};

// A data folder with the generated records, opened once by the program so that "sj" carries
// its indexes; each benchmark writes to a copy of it.
QString dataFolder() {
    static QTemporaryDir dir;
    static const QString source = [] {
        const QString root = dir.filePath(QStringLiteral("source"));
        if (!bench::generateDataFolder(root, recordCount()))
            qFatal("could not generate records");
        YesPlatform platform;
        store::RecordStore store;
        store::SeedOptions seed;
        seed.now = platform.now();
        QString error;
        if (!store::openDataFiles(store, store::DataPaths(root), seed, &error))
            qFatal("%s", qPrintable(error));
        return root;
    }();
    static int serial = 0;
    const QString root = dir.filePath(QStringLiteral("copy-%1").arg(++serial));
    QDir().mkpath(root);
    for (const QString& name : QDir(source).entryList(QDir::Files))
        QFile::copy(source + QLatin1Char('/') + name, root + QLatin1Char('/') + name);
    return root;
}

// The record n (from the record count on) as the form shows it, its mother the mother of
// generated record n - count and born on that record's day: every save finds that one earlier
// record (twins), and the generated identity numbers give one identity question.
QVariantList newRecord(int n) {
    QVariantList values = bench::birthRecord(n);
    const QVariantList twin = bench::birthRecord(n - recordCount());
    values[24] = twin[24];
    values[3] = QDateTime(twin[3].toDateTime().date(), QTime(23, 59));
    return values;
}

struct Form {
    YesPlatform platform;
    store::RecordStore store;
    std::unique_ptr<app::Context> context;
    std::unique_ptr<record::MainWindow> window;

    explicit Form(const QString& root) {
        context = std::make_unique<app::Context>(store, platform, store::DataPaths(root));
        store::SeedOptions seed;
        seed.now = platform.now();
        QString error;
        if (!store::openDataFiles(store, context->paths, seed, &error))
            qFatal("%s", qPrintable(error));
        context->globals.operatorName = QStringLiteral("超级用户");
        context->globals.userType = QStringLiteral("管理员");
        window = std::make_unique<record::MainWindow>(*context);
        store.select(QStringLiteral("sj"));
    }

    void show(const QVariantList& values) {
        const auto fields = store::birthRecordFields();
        window->form()->showValues([&](const QString& field) {
            for (int i = 0; i < fields.size(); ++i) {
                if (fields[i].name == field)
                    return values[i];
            }
            return QVariant();
        });
    }
};

// AddRecord: the checks of saving, the two questions, the append; not the list refresh, which
// is the same with or without the checks.
void Record_AddRecordWithChecks(benchmark::State& state) {
    Form form(dataFolder());
    int n = recordCount();
    for (auto _ : state) {
        state.PauseTiming();
        form.show(newRecord(n++));
        form.context->globals.editMode = app::EditMode::Adding;
        state.ResumeTiming();
        if (!form.window->AddRecord())
            state.SkipWithError("the record was not added");
    }
    state.counters["records"] = form.store.recordCount();
}
BENCHMARK(Record_AddRecordWithChecks)->Unit(benchmark::kMillisecond);

struct Bare {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* byCertificate = nullptr;
    sqlite3_stmt* byBirthNumber = nullptr;
    sqlite3_stmt* byMotherDay = nullptr;

    explicit Bare(const QString& path) {
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", nullptr, nullptr,
                     nullptr);
        sqlite3_prepare_v2(db, bench::insertSql().toUtf8().constData(), -1, &insert, nullptr);
        sqlite3_prepare_v2(db, "SELECT id, f2, f4 FROM bd_records WHERE deleted=0 AND f1=?", -1,
                           &byCertificate, nullptr);
        sqlite3_prepare_v2(db, "SELECT id, f2, f4 FROM bd_records WHERE deleted=0 AND f44=?", -1,
                           &byBirthNumber, nullptr);
        sqlite3_prepare_v2(db,
                           "SELECT id, f2, f4 FROM bd_records WHERE deleted=0 AND f25=? AND "
                           "f4>=? AND f4<?",
                           -1, &byMotherDay, nullptr);
    }
    ~Bare() {
        for (sqlite3_stmt* s : {insert, byCertificate, byBirthNumber, byMotherDay})
            sqlite3_finalize(s);
        sqlite3_close(db);
    }

    static void text(sqlite3_stmt* s, int index, const QString& value) {
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(s, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
    }
    static int rows(sqlite3_stmt* s) {
        int count = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(s, 1));
            ++count;
        }
        sqlite3_reset(s);
        return count;
    }
    int lookUp(const QVariantList& values) {
        text(byCertificate, 1, values[0].toString());
        text(byBirthNumber, 1, values[43].toString());
        const QDate day = values[3].toDateTime().date();
        text(byMotherDay, 1, values[24].toString());
        text(byMotherDay, 2, day.toString(QStringLiteral("yyyy-MM-dd 00:00:00")));
        text(byMotherDay, 3, day.addDays(1).toString(QStringLiteral("yyyy-MM-dd 00:00:00")));
        return rows(byCertificate) + rows(byBirthNumber) + rows(byMotherDay);
    }
};

void Bare_LookUpAndInsert(benchmark::State& state) {
    Bare bare(dataFolder() + QStringLiteral("/sj.qh"));
    int n = recordCount();
    for (auto _ : state) {
        const QVariantList values = newRecord(n++);
        if (bare.lookUp(values) < 1)
            state.SkipWithError("the twin was not found");
        sqlite3_reset(bare.insert);
        bench::bindRecord(bare.insert, values);
        if (sqlite3_step(bare.insert) != SQLITE_DONE)
            state.SkipWithError(sqlite3_errmsg(bare.db));
    }
}
BENCHMARK(Bare_LookUpAndInsert)->Unit(benchmark::kMillisecond);

// The look-ups alone: the program's three through the store beside the bare three.
void Record_LookUpDuplicates(benchmark::State& state) {
    Form form(dataFolder());
    int n = recordCount() / 2;
    for (auto _ : state) {
        const QVariantList values = bench::birthRecord(n++);
        const auto found =
            form.store.lookUp({{QStringLiteral("出生证编号"), values[0]}},
                              {QStringLiteral("新生儿姓名"), QStringLiteral("出生时间")});
        const auto second =
            form.store.lookUp({{QStringLiteral("出生编号"), values[43]}},
                              {QStringLiteral("新生儿姓名"), QStringLiteral("出生时间")});
        const auto third =
            form.store.lookUp({{QStringLiteral("母亲身份证号"), values[24]},
                               {QStringLiteral("出生时间"), values[3].toDateTime().date()}},
                              {QStringLiteral("新生儿姓名"), QStringLiteral("出生时间")});
        if (!found || !second || !third || found->size() != 1)
            state.SkipWithError("the record was not found");
    }
}
BENCHMARK(Record_LookUpDuplicates)->Unit(benchmark::kMicrosecond);

void Bare_LookUpDuplicates(benchmark::State& state) {
    Bare bare(dataFolder() + QStringLiteral("/sj.qh"));
    int n = recordCount() / 2;
    for (auto _ : state) {
        if (bare.lookUp(bench::birthRecord(n++)) < 1)
            state.SkipWithError("the record was not found");
    }
}
BENCHMARK(Bare_LookUpDuplicates)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runWidgetBenchmarks(argc, argv);
}
