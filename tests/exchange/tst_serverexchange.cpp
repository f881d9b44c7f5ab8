// Backup, restore and merge at desks whose shared records are on a PostgreSQL server.

#include "app/Context.h"
#include "exchange/Exchange.h"
#include "exchange/PackageWindows.h"
#include "exchange/core/Package.h"
#include "record/MainWindow.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "store/core/Text.h"
#include "store/server/PgConnection.h"
#include "store/server/ServerLog.h"
#include "store/server/ServerTable.h"
#include "support/Desk.h"
#include "support/TestEnv.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using store::server::PgConnection;
using store::server::ServerTable;

namespace {

const QDate kToday(2024, 5, 20);
const QString kAdministrator = QStringLiteral("管理员");

std::shared_ptr<PgConnection> connectTo(const QString& conninfo) {
    QString error;
    std::shared_ptr<PgConnection> link = PgConnection::open(conninfo, &error);
    if (!link)
        qWarning("%s", qPrintable(error));
    return link;
}

QByteArray take(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// A record as the tests compare them: identity, delete mark, origin and every value.
QString describe(const store::Record& r) {
    QStringList parts{QString::number(r.id()), r.isDeleted() ? "marked" : "live",
                      QString::number(r.origin())};
    for (int i = 1; i <= r.fieldCount(); ++i) {
        const QVariant v = r.value(i);
        parts << (v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODate)
                                                     : v.toString());
    }
    return parts.join('|');
}

QStringList recordsOf(const store::RecordTable& table) {
    QStringList out;
    QString error;
    if (!table.scan(
            [&out](int, const store::Record& r) {
                out << describe(r);
                return true;
            },
            &error)) {
        out << "(read failed: " + error + ")";
    }
    return out;
}

// Every record of every shared table, as a desk that connects now reads them, and the
// register layout the server keeps for every desk.
QMap<QString, QStringList> serverRecords(const QString& conninfo) {
    QMap<QString, QStringList> out;
    const auto link = connectTo(conninfo);
    for (const QString& alias : store::sharedAliases()) {
        QString error;
        const auto table = link ? ServerTable::open(link, alias, &error) : nullptr;
        out[alias] = table ? recordsOf(*table) : QStringList{"(no table: " + error + ")"};
    }
    QString error;
    const auto layout =
        link ? link->exec("SELECT convert_from(content, 'UTF8') FROM bd_layout", {}, &error)
             : std::nullopt;
    out["layout"] = {layout && layout->rows() == 1 ? layout->text(0, 0) : "(none: " + error + ")"};
    return out;
}

// Every record of the shared tables' files in a data folder, and its register layout.
QMap<QString, QStringList> fileRecords(const QString& dataRoot) {
    QMap<QString, QStringList> out;
    for (const QString& alias : store::sharedAliases()) {
        QString error;
        const auto file = store::RecordFile::open(dataRoot + '/' + alias + ".qh", &error);
        out[alias] = file ? recordsOf(*file) : QStringList{"(no file: " + error + ")"};
    }
    out["layout"] = {QString::fromUtf8(take(dataRoot + "/bbdyx.qh"))};
    return out;
}

QVariantList birth(const QString& number, const QString& operatorName = "超级用户") {
    QVariantList row = store::demoRecord(kToday);
    row[0] = number;
    row[44] = operatorName;
    return row;
}

bool tamper(const QString& db, const QByteArray& sql) {
    sqlite3* h = nullptr;
    const bool ok = sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READWRITE,
                                    nullptr) == SQLITE_OK &&
                    sqlite3_exec(h, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(h);
    return ok;
}

// A desk with its own data folder and register layout ("版式 " + its working folder's name)
// whose shared tables are on the server: made there from the desk's seeded files when
// `create`, with the layout "服务器版式" as the server keeps it for every desk, else the ones
// there taken as they are.
struct Desk : test::Desk {
    Desk(const QString& dataRoot, const QString& conninfo, const QString& userType, bool create)
        : test::Desk(dataRoot, {QStringLiteral("超级用户"),
                                userType,
                                {},
                                QDateTime(kToday, QTime(10, 11, 12)),
                                true}) {
        QFile layout(context.paths.layout());
        const QByteArray own =
            ("版式 " + QFileInfo(QFileInfo(dataRoot).path()).fileName()).toUtf8();
        if (!layout.open(QIODevice::WriteOnly) || layout.write(own) != own.size())
            qWarning("cannot write the layout");
        layout.close();
        if (!conninfo.isEmpty())
            share(conninfo, create);
        openWindow();
    }

    void share(const QString& conninfo, bool create) {
        link = connectTo(conninfo);
        QString failed;
        if (!link || (create && !(link->run("CREATE TABLE bd_layout(one boolean PRIMARY KEY CHECK "
                                            "(one), content bytea NOT NULL)",
                                            &failed) &&
                                  link->run("INSERT INTO bd_layout VALUES(true, "
                                            "convert_to('服务器版式', 'UTF8'))",
                                            &failed)))) {
            qWarning("%s", qPrintable(failed));
            return;
        }
        for (const QString& alias : store::sharedAliases()) {
            QString error;
            store.select(alias);
            if (create && (!ServerTable::create(link, alias, store.fields(), &error))) {
                qWarning("%s", qPrintable(error));
                return;
            }
            auto table = ServerTable::open(link, alias, &error);
            if (!table || (create && !table->appendFile(context.paths.file(alias), &error))) {
                qWarning("%s", qPrintable(error));
                return;
            }
            test::must(store.adopt(std::move(table), alias), store);
        }
        context.server = link;
        context.serverName = PgConnection::describe(conninfo);
        store.select(QStringLiteral("sj"));
    }

    QString hint() const {
        auto* label = window->findChild<QLabel*>(QStringLiteral("提示3"));
        return label ? label->text() : QString();
    }

    std::shared_ptr<PgConnection> link;
};

// Holds a lock from a connection of its own; once another session of the database waits for
// it, a watcher ends that session, as a server going away would. The lock goes with finish().
class Interrupter {
public:
    Interrupter(const QString& conninfo, const char* lockSql) : m_holder(connectTo(conninfo)) {
        QString error;
        m_locked = m_holder && m_holder->run("BEGIN", &error) && m_holder->run(lockSql, &error);
        if (!m_locked)
            qWarning("%s", qPrintable(error));
        const QByteArray holder = QByteArray::number(m_holder ? m_holder->serverPid() : 0);
        m_watcher = std::thread([this, conninfo, holder] {
            const auto watcher = connectTo(conninfo);
            for (int i = 0; watcher && i < 3000 && !m_ended; ++i) {
                QString ignored;
                const auto ended = watcher->exec(
                    "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                    "datname=current_database() AND wait_event_type='Lock' AND pid<>$1",
                    {holder}, &ignored);
                if (ended && ended->rows() > 0)
                    m_ended = true;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~Interrupter() { finish(); }
    // True when the lock was held and a waiting session was ended.
    bool finish() {
        if (m_watcher.joinable())
            m_watcher.join();
        if (m_holder)
            (void)m_holder->run("ROLLBACK", nullptr);
        return m_locked && m_ended;
    }

private:
    std::shared_ptr<PgConnection> m_holder;
    bool m_locked = false;
    std::atomic<bool> m_ended{false};
    std::thread m_watcher;
};

}  // namespace

class ServerExchangeTest : public QObject {
    Q_OBJECT
    test::TestEnv m_env;
    std::unique_ptr<test::ServerDatabase> m_database;

    QString conninfo() const { return m_database->connection(); }
    QString folder(const QString& name) const { return m_env.root() + '/' + name; }

    // A local desk's backup: "sj" holds L1..L5 with L2 marked deleted, beside the desk's own
    // print settings and register layout.
    QString localPackage(const QString& name) {
        Desk local(folder(name + "/data"), {}, kAdministrator, false);
        local.setBirths({birth("L1"), birth("L2"), birth("L3"), birth("L4"), birth("L5")});
        local.store.select("sj");
        local.store.go(2);
        test::must(local.store.remove(), local.store);
        if (!local.setPrintSettings({{"横坐标", "12"}, {"纸张", "A5"}}))
            return {};
        exchange::BackupWindow backup(local.context, *local.window);
        const QString package = folder(name + ".cssj");
        backup.setPath(package);
        local.platform.answer(ui::Answer::Ok);
        backup.BackupData();
        if (local.platform.boxes().constLast().text != "数据备份成功！")
            return {};
        return package;
    }

    // A desk on the server with the seeded tables and S1..S3 added there.
    std::unique_ptr<Desk> serverDesk(const QString& name, const QString& userType = "管理员") {
        auto desk = std::make_unique<Desk>(folder(name + "/data"), conninfo(), userType, true);
        if (!desk->context.server)
            return nullptr;
        for (const char* number : {"S1", "S2", "S3"})
            test::must(desk->store.append(birth(QString::fromLatin1(number))), desk->store);
        desk->store.first();
        return desk;
    }

private slots:
    void initTestCase() { BIRTHDESK_SERVER_DATABASE_IN(m_database); }

    void cleanupTestCase() { m_database.reset(); }

    // Each test starts on an empty database and empty folders.
    void init() {
        QString error;
        const auto link = connectTo(conninfo());
        QVERIFY(link);
        QVERIFY2(link->run("DROP SCHEMA public CASCADE", &error) &&
                     link->run("CREATE SCHEMA public", &error),
                 qPrintable(error));
        for (const QString& entry :
             QDir(m_env.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            const QString path = m_env.root() + '/' + entry;
            QVERIFY(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
        }
    }

    // The server's tables go into the package as the record files a local backup holds, beside
    // the desk's own files; a local desk restores it and has every record as the server had it.
    void backupFromServerRestoresAtLocalDesk() {
        auto desk = serverDesk("server");
        QVERIFY(desk);
        desk->store.go(2);
        QVERIFY(desk->store.remove());  // marked, not packed: the mark goes along
        QVERIFY(desk->setPrintSettings({{"横坐标", "7"}, {"纸张", "B5"}}));
        // The desk's files from before it shared records hold none of S1..S3.
        const QString root = desk->context.paths.root();
        QCOMPARE(fileRecords(root)["sj"].size(), 1);
        const auto onServer = serverRecords(conninfo());
        QCOMPARE(onServer["sj"].size(), 4);

        exchange::BackupWindow backup(desk->context, *desk->window);
        const QString package = folder("server.cssj");
        backup.setPath(package);
        desk->platform.answer(ui::Answer::Ok);
        backup.BackupData();
        QCOMPARE(desk->platform.boxes().constLast().text, QStringLiteral("数据备份成功！"));
        QCOMPARE(backup.result(), int(QDialog::Accepted));
        QVERIFY(QDir(root).entryList({".backup-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
        QCOMPARE(desk->store.currentAlias(), QStringLiteral("sj"));
        QCOMPARE(desk->store.recordCount(), 4);

        // The package reads as a local backup does: the data folder's own file names in walk
        // order, the shared tables' files holding the server's records.
        QList<exchange::PackageEntry> entries;
        QVERIFY(exchange::readPackage(package, &entries));
        QStringList names;
        for (const auto& entry : entries)
            names << entry.relativePath;
        QStringList expected;
        for (const QString& path : exchange::walkFolder(root))
            expected << "data/" + QFileInfo(path).fileName();
        QCOMPARE(names, expected);
        const QString unpacked = folder("unpacked");
        QCOMPARE(exchange::UnpackPackage(package, unpacked, true), QString());
        QCOMPARE(fileRecords(unpacked + "/data"), onServer);
        QCOMPARE(take(unpacked + "/data/id.qh"), take(root + "/id.qh"));

        Desk local(folder("local/data"), {}, kAdministrator, false);
        exchange::RestoreWindow restore(local.context, *local.window);
        restore.setPath(package);
        local.platform.answer(ui::Answer::Ok);
        restore.RestoreData();
        QCOMPARE(local.platform.boxes().constLast().text, QStringLiteral("数据恢复成功！"));
        QCOMPARE(fileRecords(local.context.paths.root()), onServer);
        QCOMPARE(local.printSetting("纸张").toString(), QStringLiteral("B5"));
        QCOMPARE(local.hint(), QStringLiteral("共有4条记录！"));
    }

    // A local desk's package replaces every shared table on the server, ids and delete marks as
    // they were; the desk's own files come from the package, the server's data before is kept
    // in a package, the change log on the server says so, and other desks follow.
    void localBackupRestoresOnServer() {
        const QString package = localPackage("local");
        QVERIFY(!package.isEmpty());
        auto desk = serverDesk("server");
        QVERIFY(desk);
        const auto before = serverRecords(conninfo());

        // Another desk has shown S1 and is changing it.
        Desk second(folder("second/data"), conninfo(), kAdministrator, false);
        second.store.select("sj");
        second.store.go(2);
        QVERIFY(second.store.current());

        const auto listener = connectTo(conninfo());
        QVERIFY(listener && listener->listen("birthdesk_records", nullptr));

        exchange::RestoreWindow restore(desk->context, *desk->window);
        restore.setPath(package);
        desk->platform.answer(ui::Answer::Yes);
        desk->platform.answer(ui::Answer::Ok);
        restore.RestoreData();
        const auto boxes = desk->platform.boxes();
        QCOMPARE(boxes.size(), 2);
        QVERIFY2(boxes[0].text.contains(desk->context.serverName), qPrintable(boxes[0].text));
        QVERIFY(boxes[0].text.contains("所有工作站的记录都将被替换"));
        QCOMPARE(boxes[0].title, QStringLiteral("询问！"));
        QCOMPARE(boxes[0].buttons, QStringLiteral("yesno"));
        QCOMPARE(boxes[1].text, QStringLiteral("数据恢复成功！"));
        QCOMPARE(restore.result(), int(QDialog::Accepted));

        const auto local = fileRecords(folder("local/data"));
        QCOMPARE(local["sj"].size(), 5);
        QCOMPARE(serverRecords(conninfo()), local);
        QCOMPARE(take(desk->context.paths.root() + "/id.qh"), take(folder("local/data/id.qh")));
        QCOMPARE(desk->printSetting("纸张").toString(), QStringLiteral("A5"));
        QCOMPARE(desk->store.currentAlias(), QStringLiteral("sj"));
        QCOMPARE(desk->store.recordCount(), 5);
        QCOMPARE(desk->hint(), QStringLiteral("共有5条记录！"));

        // What the server held is in the safety package.
        const QString kept = folder("kept");
        QVERIFY(restore.safetyPackage().startsWith(folder("server/data-before-restore-")));
        QCOMPARE(exchange::UnpackPackage(restore.safetyPackage(), kept, true), QString());
        QCOMPARE(fileRecords(kept + "/data"), before);

        QList<store::LogEntry> log;
        QString error;
        QVERIFY2(store::server::ServerLog::read(*desk->link, 1, 1000, &log, &error),
                 qPrintable(error));
        QVERIFY(!log.isEmpty());
        QCOMPARE(log.constLast().action, QStringLiteral("数据恢复"));
        QVERIFY(log.constLast().details.contains("恢复前4条记录，恢复后5条记录"));

        // Every desk listening hears of each replaced table.
        QStringList told;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::vector<store::server::Notification> notes;
                if (!listener->takeNotifications(&notes, nullptr))
                    return false;
                for (const auto& note : notes)
                    told << note.payload;
                told.sort();
                return told.size() >= 4;
            }(),
            10000);
        QCOMPARE(told, (QStringList{"bb", "mr", "sj", "yh"}));

        // The second desk's change began before the restore: refused, and it shows the record
        // now there.
        QVariantList change(48);
        change[1] = QStringLiteral("改名");
        QVERIFY(!second.store.modify(change));
        QCOMPARE(second.store.lastError(), ServerTable::changedElsewhere());
        QVERIFY(second.store.refresh());
        QCOMPARE(second.store.recordCount(), 5);
        // New records take ids after every id the package or the server ever held (L5 is 6).
        QVERIFY(second.store.append(birth("N1")));
        QCOMPARE(second.store.recordCount(), 6);
        QCOMPARE(second.store.current()->id(), 7);
    }

    // The desk that restores was showing a record the package does not hold: it then shows the
    // first record, as a restore of the desk's own files does, never a record past the end.
    void restoreShowsTheFirstRecord() {
        const QString package = localPackage("local");
        QVERIFY(!package.isEmpty());
        auto desk = serverDesk("server");
        QVERIFY(desk);
        for (const char* number : {"S4", "S5", "S6"})
            test::must(desk->store.append(birth(QString::fromLatin1(number))), desk->store);
        desk->store.last();
        desk->window->ShowCurrentRecord();
        QCOMPARE(desk->store.recordNumber(), 7);

        exchange::RestoreWindow restore(desk->context, *desk->window);
        restore.setPath(package);
        desk->platform.answer(ui::Answer::Yes);
        desk->platform.answer(ui::Answer::Ok);
        restore.RestoreData();
        QCOMPARE(desk->platform.boxes().constLast().text, QStringLiteral("数据恢复成功！"));
        QCOMPARE(desk->store.recordCount(), 5);
        QVERIFY(!desk->store.pastEnd());
        QCOMPARE(desk->store.recordNumber(), 1);
        auto* number = desk->window->findChild<QLineEdit*>(QStringLiteral("出生编号"));
        QVERIFY(number);
        QCOMPARE(number->text(), desk->store.read(QStringLiteral("出生编号")).toString());
    }

    void restoreFailureChangesNothing_data() {
        QTest::addColumn<QByteArray>("yhChange");  // SQL on the package's accounts file
        QTest::addColumn<bool>("kill");
        QTest::addColumn<QString>("reason");
        // The accounts are the last table replaced: the others are replaced by then.
        QTest::newRow("a record file with a value the store refuses")
            << QByteArray("UPDATE bd_records SET f1='\xf0\x9f\x98\x80' WHERE id=1") << false
            << "用户名";
        QTest::newRow("the server drops the connection in the middle")
            << QByteArray() << true << "连接";
    }

    // A restore that fails part-way leaves the server and the desk's own files as they were;
    // it can be run again.
    void restoreFailureChangesNothing() {
        QFETCH(QByteArray, yhChange);
        QFETCH(bool, kill);
        QFETCH(QString, reason);
        QString package = localPackage("local");
        QVERIFY(!package.isEmpty());
        if (!yhChange.isEmpty()) {
            QVERIFY(tamper(folder("local/data/yh.qh"), yhChange));
            package = folder("tampered.cssj");
            QCOMPARE(exchange::PackFolder(folder("local/data"), package, true), QString());
        }
        auto desk = serverDesk("server");
        QVERIFY(desk);
        const QString root = desk->context.paths.root();
        const auto before = serverRecords(conninfo());
        const QByteArray ownFile = take(root + "/id.qh");

        std::unique_ptr<Interrupter> interrupter;
        if (kill) {
            interrupter = std::make_unique<Interrupter>(
                conninfo(), "UPDATE bd_tables SET stamp=stamp WHERE name='yh'");
        }
        exchange::RestoreWindow restore(desk->context, *desk->window);
        restore.setPath(package);
        desk->platform.answer(ui::Answer::Yes);
        desk->platform.answer(ui::Answer::Ok);
        restore.RestoreData();
        if (interrupter)
            QVERIFY(interrupter->finish());
        const auto boxes = desk->platform.takeBoxes();
        QCOMPARE(boxes.size(), 2);
        QVERIFY2(boxes[1].text.startsWith("数据恢复失败：") && boxes[1].text.contains(reason) &&
                     boxes[1].text.contains("现有数据没有改动"),
                 qPrintable(boxes[1].text));
        QCOMPARE(boxes[1].icon, QStringLiteral("error"));
        QVERIFY(restore.result() != int(QDialog::Accepted));

        QCOMPARE(serverRecords(conninfo()), before);
        QCOMPARE(take(root + "/id.qh"), ownFile);
        QVERIFY(QDir(root).entryList({".*-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
        QCOMPARE(desk->store.recordCount(), 4);

        if (kill) {
            desk->platform.answer(ui::Answer::Yes);
            desk->platform.answer(ui::Answer::Ok);
            restore.RestoreData();
            QCOMPARE(desk->platform.boxes().constLast().text, QStringLiteral("数据恢复成功！"));
            QCOMPARE(serverRecords(conninfo()), fileRecords(folder("local/data")));
        }
    }

    void restoreRefused_data() {
        QTest::addColumn<QString>("userType");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("shown");  // the one box after the question, if any
        QTest::newRow("ordinary user")
            << "普通用户" << false << "只有管理员才能恢复数据库服务器上的数据！";
        QTest::newRow("question answered no") << "管理员" << true << "";
    }

    void restoreRefused() {
        QFETCH(QString, userType);
        QFETCH(bool, asked);
        QFETCH(QString, shown);
        const QString package = localPackage("local");
        QVERIFY(!package.isEmpty());
        auto desk = serverDesk("server", userType);
        QVERIFY(desk);
        const QString root = desk->context.paths.root();
        const auto before = serverRecords(conninfo());
        const QByteArray ownFile = take(root + "/id.qh");

        exchange::RestoreWindow restore(desk->context, *desk->window);
        restore.setPath(package);
        desk->platform.answer(asked ? ui::Answer::No : ui::Answer::Ok);
        restore.RestoreData();
        const auto boxes = desk->platform.boxes();
        QCOMPARE(boxes.size(), 1);
        if (asked)
            QCOMPARE(boxes[0].title, QStringLiteral("询问！"));
        else
            QCOMPARE(boxes[0].text, shown);
        QCOMPARE(serverRecords(conninfo()), before);
        QCOMPARE(take(root + "/id.qh"), ownFile);
        QVERIFY(QDir(folder("server")).entryList({"data-before-restore-*"}).isEmpty());
    }

    // A merge appends the package's records to the server's "sj" in one transaction: another
    // desk sees them after it refreshes; a package with a bad record, or a connection lost on
    // the way, adds none, and the merge runs again.
    void mergeOnServer() {
        const QString package = localPackage("local");
        QVERIFY(!package.isEmpty());
        QVERIFY(
            tamper(folder("local/data/sj.qh"), "UPDATE bd_records SET f4='not a date' WHERE id=5"));
        const QString bad = folder("bad.cssj");
        QCOMPARE(exchange::PackFolder(folder("local/data"), bad, true), QString());
        auto desk = serverDesk("server");
        QVERIFY(desk);
        Desk second(folder("second/data"), conninfo(), kAdministrator, false);
        second.store.select("sj");
        QCOMPARE(second.store.recordCount(), 4);

        exchange::MergeWindow merge(desk->context, *desk->window);
        merge.setPath(bad);
        desk->platform.answer(ui::Answer::Ok);
        merge.MergeData();
        QVERIFY2(
            desk->platform.boxes().constLast().text.startsWith("数据合并失败，没有合并任何记录："),
            qPrintable(desk->platform.boxes().constLast().text));
        QVERIFY(second.store.refresh());
        QCOMPARE(second.store.recordCount(), 4);

        merge.setPath(package);
        {
            // The connection dropped while the merge waits for another desk's write.
            Interrupter interrupter(conninfo(), "UPDATE bd_tables SET stamp=stamp WHERE name='sj'");
            desk->platform.answer(ui::Answer::Ok);
            merge.MergeData();
            QVERIFY(interrupter.finish());
        }
        QVERIFY2(desk->platform.boxes().constLast().text.startsWith(
                     "数据合并失败，没有合并任何记录：与数据库服务器"),
                 qPrintable(desk->platform.boxes().constLast().text));
        QVERIFY(second.store.refresh());
        QCOMPARE(second.store.recordCount(), 4);

        desk->platform.answer(ui::Answer::Ok);
        merge.MergeData();
        QCOMPARE(desk->platform.boxes().constLast().text, QStringLiteral("数据合并成功！"));
        QCOMPARE(desk->hint(), QStringLiteral("共有8条记录！"));
        QVERIFY(second.store.refresh());
        QStringList numbers;
        QVERIFY(second.store.scan([&](int, const store::Record& r) {
            numbers << r.text("出生证编号");
            return true;
        }));
        // The demo record, S1..S3, then the package's live records (L2 was marked deleted).
        QCOMPARE(numbers.mid(1), (QStringList{"S1", "S2", "S3", "L1", "L3", "L4", "L5"}));
        QList<store::LogEntry> log;
        QString error;
        QVERIFY2(store::server::ServerLog::read(*desk->link, 1, 1000, &log, &error),
                 qPrintable(error));
        QCOMPARE(log.constLast().action, QStringLiteral("数据合并"));
    }

    // The server dropping the connection while a backup reads it: a clear message, no package,
    // and the next backup works.
    void backupServerGoneMidway() {
        auto desk = serverDesk("server");
        QVERIFY(desk);
        const QString package = folder("server.cssj");
        exchange::BackupWindow backup(desk->context, *desk->window);
        backup.setPath(package);
        {
            // "yh" is read after "sj" and "mr".
            Interrupter interrupter(conninfo(), "LOCK TABLE bd_r_yh IN ACCESS EXCLUSIVE MODE");
            desk->platform.answer(ui::Answer::Ok);
            backup.BackupData();
            QVERIFY(interrupter.finish());
        }
        const auto shown = desk->platform.takeBoxes();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.startsWith("无法读取数据库服务器上的数据："),
                 qPrintable(shown[0].text));
        QCOMPARE(shown[0].icon, QStringLiteral("error"));
        QVERIFY(!QFileInfo::exists(package));
        QVERIFY(QDir(m_env.root()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(QDir(desk->context.paths.root())
                    .entryList({".backup-*"}, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());

        desk->platform.answer(ui::Answer::Ok);
        backup.BackupData();
        QCOMPARE(desk->platform.boxes().constLast().text, QStringLiteral("数据备份成功！"));
        const QString unpacked = folder("unpacked");
        QCOMPARE(exchange::UnpackPackage(package, unpacked, true), QString());
        QCOMPARE(fileRecords(unpacked + "/data"), serverRecords(conninfo()));
    }

    // The spreadsheet export of a desk on a server holds the server's records, not what the
    // data folder kept from before.
    void exportReadsTheServer() {
        auto desk = serverDesk("server");
        QVERIFY(desk);
        const QString name = folder("births");
        desk->platform.answerFile(name, 0);
        desk->platform.answer(ui::Answer::Ok);
        exchange::ExportSpreadsheet(desk->context, *desk->window);
        QCOMPARE(desk->platform.boxes().constLast().text, QStringLiteral("导出成功！"));
        const QString text = store::fromGbk(take(name + ".xls"));
        QStringList numbers;
        for (const char* number : {"S1", "S2", "S3"}) {
            if (text.contains(QStringLiteral(">%1</td>").arg(QLatin1String(number))))
                numbers << QLatin1String(number);
        }
        QCOMPARE(numbers, (QStringList{"S1", "S2", "S3"}));
        QVERIFY(QDir(desk->context.paths.root())
                    .entryList({".backup-*"}, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());
    }
};

QTEST_MAIN(ServerExchangeTest)
#include "tst_serverexchange.moc"
