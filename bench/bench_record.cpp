// The record form on 100,000 generated birth records (BIRTHDESK_BENCH_RECORDS sets another
// count): refreshing the record list, starting up to the first shown record, adding a record
// and saving a modification (each with the list brought up to date and painted; with a quiet
// moment between saves, as at the desk, and back to back), every figure beside the bare SQLite
// C API doing the store's part of the work on the same data; the ratios follow the table.
#include "app/Context.h"
#include "query/core/Query.h"
#include "record/FieldEdit.h"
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
#include <QTreeView>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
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

// Gives the record file of a data folder what the program gives it: the indexes of the
// duplicate check, the table where log entries wait, and, as on a desk that has run a query, the
// query index with the date indexes that a bare insert also keeps in step.
void keepAsProgram(const QString& root) {
    store::RecordStore records;
    records.setChangeLog(root + QStringLiteral("/czrz.qh"), {root + QStringLiteral("/sj.qh")});
    records.setIndexes(QStringLiteral("sj"), store::birthRecordIndexes());
    if (!records.open(root + QStringLiteral("/sj.qh")) ||
        !records.ensureIndex(query::indexFields(records.fields()))) {
        qFatal("%s", qPrintable(records.lastError()));
    }
}

QTemporaryDir& work() {
    static QTemporaryDir dir;
    return dir;
}

QString copyFolder(const QString& source) {
    static int serial = 0;
    const QString root = work().filePath(QStringLiteral("copy-%1").arg(++serial));
    QDir().mkpath(root);
    for (const QString& name : QDir(source).entryList(QDir::Files))
        QFile::copy(source + QLatin1Char('/') + name, root + QLatin1Char('/') + name);
    return root;
}

// A data folder whose "sj" holds the generated records; copied afresh for benchmarks that write.
// generated: the file as generated, without what the program gives it.
QString dataFolder(bool fresh, bool generated = false) {
    static const QString plain = [] {
        const QString root = work().filePath(QStringLiteral("generated"));
        if (!bench::generateDataFolder(root, kRecords))
            qFatal("could not generate records");
        return root;
    }();
    if (generated)
        return fresh ? copyFolder(plain) : plain;
    static const QString kept = [] {
        const QString root = copyFolder(plain);
        keepAsProgram(root);
        return root;
    }();
    return fresh ? copyFolder(kept) : kept;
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

// The SQLite work of one save as the store does it, on the bare C API with statements prepared
// once: the three look-ups of the duplicate check, then in one transaction of the record file
// the row and its change-log entry, which waits there for the log. The reading keys of the
// query index are left out: only the store's own code computes them.
class BareDesk {
public:
    explicit BareDesk(const QString& root) {
        m_db = openBare(root + QStringLiteral("/sj.qh"));
        const QString certificate = column(QStringLiteral("出生证编号"));
        const QString birthNumber = column(QStringLiteral("出生编号"));
        const QString mother = column(QStringLiteral("母亲身份证号"));
        const QString birth = column(QStringLiteral("出生时间"));
        const QString read =
            QStringLiteral("SELECT id, %1, %2 FROM bd_records WHERE deleted=0 AND ")
                .arg(column(QStringLiteral("新生儿姓名")), birth);
        m_lookUps[0] = prepare(read + certificate + QStringLiteral("=? ORDER BY id"));
        m_lookUps[1] = prepare(read + birthNumber + QStringLiteral("=? ORDER BY id"));
        m_lookUps[2] =
            prepare(read + mother + QStringLiteral("=? AND %1>=? AND %1<? ORDER BY id").arg(birth));
        m_keys = {position(QStringLiteral("出生证编号")), position(QStringLiteral("出生编号")),
                  position(QStringLiteral("母亲身份证号")), position(QStringLiteral("出生时间"))};
        m_insert = prepare(bench::insertSql());
        m_update = prepare(QStringLiteral("UPDATE bd_records SET ") +
                           QString::fromUtf8(columns("f%1=?")) + QStringLiteral(" WHERE id=?"));
        m_entry = prepare(QStringLiteral(
            "INSERT INTO bd_log_staged(at, operator, account_type, host, action, birth_no,"
            " cert_no, child_name, record_id, details, changes) VALUES(?,?,?,?,?,?,?,?,?,?,?)"));
    }
    ~BareDesk() {
        for (sqlite3_stmt* stmt :
             {m_lookUps[0], m_lookUps[1], m_lookUps[2], m_insert, m_update, m_entry}) {
            sqlite3_finalize(stmt);
        }
        sqlite3_close(m_db);
    }

    // values: the record as saved; id: the record modified, 0 to add one.
    bool save(const QVariantList& values, qint64 id, const QByteArray& changes) {
        lookUps(values);
        bool ok = sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_stmt* write = id ? m_update : m_insert;
        sqlite3_reset(write);
        bench::bindRecord(write, values);
        if (id)
            sqlite3_bind_int64(write, 49, id);
        ok = ok && sqlite3_step(write) == SQLITE_DONE;
        ok = ok && logEntry(id ? id : sqlite3_last_insert_rowid(m_db), values, changes);
        ok = ok && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return ok;
    }

private:
    sqlite3_stmt* prepare(const QString& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            qFatal("%s", sqlite3_errmsg(m_db));
        return stmt;
    }
    static int position(const QString& name) {
        const auto fields = store::birthRecordFields();
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].name == name)
                return i;
        }
        qFatal("no field %s", qPrintable(name));
    }
    static QString column(const QString& name) {
        return QStringLiteral("f%1").arg(position(name) + 1);
    }
    static void bind(sqlite3_stmt* stmt, int index, const QByteArray& text) {
        sqlite3_bind_text(stmt, index, text.constData(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }

    void lookUps(const QVariantList& values) {
        const QDate day = values[m_keys[3]].toDateTime().date();
        for (int i = 0; i < 3; ++i) {
            sqlite3_stmt* stmt = m_lookUps[i];
            sqlite3_reset(stmt);
            bind(stmt, 1, values[m_keys[i]].toString().toUtf8());
            if (i == 2) {
                bind(stmt, 2, day.toString(Qt::ISODate).toUtf8() + " 00:00:00");
                bind(stmt, 3, day.addDays(1).toString(Qt::ISODate).toUtf8() + " 00:00:00");
            }
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, 1));
                benchmark::DoNotOptimize(sqlite3_column_text(stmt, 2));
            }
        }
    }

    bool logEntry(qint64 recordId, const QVariantList& values, const QByteArray& changes) {
        const QByteArray at =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8();
        sqlite3_reset(m_entry);
        bind(m_entry, 1, at);
        for (int i = 2; i <= 5; ++i)
            bind(m_entry, i, "超级用户");
        bind(m_entry, 6, values[m_keys[1]].toString().toUtf8());
        bind(m_entry, 7, values[m_keys[0]].toString().toUtf8());
        bind(m_entry, 8, values[position(QStringLiteral("新生儿姓名"))].toString().toUtf8());
        sqlite3_bind_int64(m_entry, 9, recordId);
        bind(m_entry, 10, QByteArray());
        bind(m_entry, 11, changes);
        return sqlite3_step(m_entry) == SQLITE_DONE;
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_lookUps[3] = {};
    std::array<int, 4> m_keys{};
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_update = nullptr;
    sqlite3_stmt* m_entry = nullptr;
};

// A change list as the log keeps it, one field per line, for every value of a new record.
QByteArray addedChanges(const QVariantList& values) {
    const auto fields = store::birthRecordFields();
    QByteArray out;
    for (int i = 0; i < values.size(); ++i)
        out += fields[i].name.toUtf8() + "\t\t" + values[i].toString().toUtf8() + "\n";
    return out;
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

// quiet: as at the desk, where the next record takes a while to type, the quiet moment after a
// save moves its log entry into the log and files its keys in the query index, untimed;
// otherwise saves follow one another and every 64th of them moves the waiting ones.
void addRecords(benchmark::State& state, bool quiet) {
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
        // The entered values are painted as they are typed, before the save.
        QCoreApplication::processEvents();
        if (quiet && !form.store.settleLog())
            state.SkipWithError("the quiet moment failed");
        state.ResumeTiming();
        form.window->SaveCommand();
        // The list's rows on screen are painted again.
        QCoreApplication::processEvents();
        if (form.context->globals.editMode != app::EditMode::Idle)
            state.SkipWithError("the record was not added");
    }
}

void Record_AddRecord(benchmark::State& state) {
    addRecords(state, true);
}
BENCHMARK(Record_AddRecord)->Unit(benchmark::kMillisecond);

void Record_AddRecordBackToBack(benchmark::State& state) {
    addRecords(state, false);
}
BENCHMARK(Record_AddRecordBackToBack)->Unit(benchmark::kMillisecond);

// asProgram: the file has what the program gives it, as the form's file has; otherwise it is
// the generated file, without the duplicate check's and the query's indexes.
void bareInsert(benchmark::State& state, bool asProgram) {
    const QString root = dataFolder(true, !asProgram);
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

void Bare_Insert(benchmark::State& state) {
    bareInsert(state, true);
}
BENCHMARK(Bare_Insert)->Unit(benchmark::kMillisecond);

void Bare_InsertWithoutIndexes(benchmark::State& state) {
    bareInsert(state, false);
}
BENCHMARK(Bare_InsertWithoutIndexes)->Unit(benchmark::kMillisecond);

// What the store does for an add on the bare C API: look-ups, row and log entry, one commit.
void Bare_AddRecord(benchmark::State& state) {
    BareDesk desk(dataFolder(true));
    int n = kRecords;
    for (auto _ : state) {
        const QVariantList values = bench::birthRecord(n++);
        if (!desk.save(values, 0, addedChanges(values)))
            state.SkipWithError("the record was not added");
    }
}
BENCHMARK(Bare_AddRecord)->Unit(benchmark::kMillisecond);

// quiet: as for addRecords.
void saveModifications(benchmark::State& state, bool quiet) {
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
        QCoreApplication::processEvents();
        if (quiet && !form.store.settleLog())
            state.SkipWithError("the quiet moment failed");
        state.ResumeTiming();
        form.window->SaveCommand();
        QCoreApplication::processEvents();
        if (form.context->globals.editMode != app::EditMode::Idle)
            state.SkipWithError("the record was not saved");
    }
}

void Record_SaveModification(benchmark::State& state) {
    saveModifications(state, true);
}
BENCHMARK(Record_SaveModification)->Unit(benchmark::kMillisecond);

void Record_SaveModificationBackToBack(benchmark::State& state) {
    saveModifications(state, false);
}
BENCHMARK(Record_SaveModificationBackToBack)->Unit(benchmark::kMillisecond);

void bareUpdate(benchmark::State& state, bool asProgram) {
    const QString root = dataFolder(true, !asProgram);
    sqlite3* db = openBare(root + QStringLiteral("/sj.qh"));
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

void Bare_Update(benchmark::State& state) {
    bareUpdate(state, true);
}
BENCHMARK(Bare_Update)->Unit(benchmark::kMillisecond);

void Bare_UpdateWithoutIndexes(benchmark::State& state) {
    bareUpdate(state, false);
}
BENCHMARK(Bare_UpdateWithoutIndexes)->Unit(benchmark::kMillisecond);

void Bare_SaveModification(benchmark::State& state) {
    BareDesk desk(dataFolder(true));
    int n = 0;
    for (auto _ : state) {
        QVariantList values = bench::birthRecord(kRecords / 2);
        const QString before = values[1].toString();
        values[1] = QStringLiteral("改名%1").arg(n++);
        const QByteArray change =
            "新生儿姓名\t" + before.toUtf8() + '\t' + values[1].toString().toUtf8();
        if (!desk.save(values, kRecords / 2, change))
            state.SkipWithError("the record was not saved");
    }
}
BENCHMARK(Bare_SaveModification)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runWidgetBenchmarks(
        argc, argv,
        {{"list refresh / bare read of its columns", "Record_RefreshRecordList",
          "Bare_ReadListColumns"},
         {"add / bare single insert", "Record_AddRecord", "Bare_Insert"},
         {"add back to back / bare single insert", "Record_AddRecordBackToBack", "Bare_Insert"},
         {"add / bare insert, file without indexes", "Record_AddRecord",
          "Bare_InsertWithoutIndexes"},
         {"add / bare same store work", "Record_AddRecord", "Bare_AddRecord"},
         {"save modification / bare single update", "Record_SaveModification", "Bare_Update"},
         {"save modification back to back / bare single update",
          "Record_SaveModificationBackToBack", "Bare_Update"},
         {"save modification / bare update, file without indexes", "Record_SaveModification",
          "Bare_UpdateWithoutIndexes"},
         {"save modification / bare same store work", "Record_SaveModification",
          "Bare_SaveModification"}});
}
