#include "store/core/RecordStore.h"
#include "store/server/ServerTable.h"
#include "support/TestEnv.h"
#include "support/TestServer.h"

#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

using store::FieldKind;
using store::RecordStore;
using store::server::PgConnection;
using store::server::ServerTable;

namespace {

const store::FieldList kFields = {
    {QStringLiteral("省"), FieldKind::Text, 20},
    {QStringLiteral("数量"), FieldKind::Integer, 0},
    {QStringLiteral("作废"), FieldKind::YesNo, 0},
};

QStringList names(const RecordStore& rs) {
    QStringList out;
    if (!rs.scan([&out](int number, const store::Record& r) {
            out << QString::number(number) + r.text(QStringLiteral("省"));
            return true;
        })) {
        out << QStringLiteral("(read failed: %1)").arg(rs.lastError());
    }
    return out;
}

}  // namespace

// Two desks, each with its own store and connection, on one table of one server.
class TestServerTable : public QObject {
    Q_OBJECT
    test::TestEnv env;
    std::unique_ptr<test::ServerDatabase> m_database;

    // A desk's own connection to the test's database.
    std::shared_ptr<PgConnection> connect() {
        QString error;
        std::shared_ptr link = PgConnection::open(m_database->connection(), &error);
        if (!link)
            qWarning("%s", qPrintable(error));
        return link;
    }

    // A desk on table "t" of the test schema.
    void openDesk(RecordStore& rs) {
        QString error;
        auto link = connect();
        QVERIFY(link);
        auto table = ServerTable::open(link, QStringLiteral("t"), &error);
        QVERIFY2(table, qPrintable(error));
        QVERIFY(rs.adopt(std::move(table), QStringLiteral("t")));
    }

    // Table "t" holding a, b, c, and two desks on it.
    void twoDesks(RecordStore& a, RecordStore& b) {
        QString error;
        auto link = connect();
        QVERIFY(link);
        QVERIFY2(ServerTable::create(link, QStringLiteral("t.qh"), kFields, &error),
                 qPrintable(error));
        openDesk(a);
        for (const char* name : {"a", "b", "c"})
            QVERIFY2(a.append({QString::fromLatin1(name), 1}), qPrintable(a.lastError()));
        openDesk(b);
        QCOMPARE(b.recordCount(), 3);
    }

private slots:
    void initTestCase() { BIRTHDESK_SERVER_DATABASE_IN(m_database); }

    void cleanupTestCase() { m_database.reset(); }

    // Each test starts on an empty database.
    void init() {
        QString error;
        const auto link = connect();
        QVERIFY(link);
        QVERIFY2(link->run("DROP SCHEMA public CASCADE", &error) &&
                     link->run("CREATE SCHEMA public", &error),
                 qPrintable(error));
    }

    // Only a plain name reaches SQL, as a table of its own; anything else is refused.
    void tableNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("table");  // empty: refused
        QTest::newRow("record file") << "data/sj.qh" << QByteArray("\"bd_r_sj\"");
        QTest::newRow("alias") << "Cx_1" << QByteArray("\"bd_r_cx_1\"");
        QTest::newRow("quote") << "t\"; DROP TABLE bd_tables; --" << QByteArray();
        QTest::newRow("space") << "a b" << QByteArray();
        QTest::newRow("digit first") << "1t" << QByteArray();
        QTest::newRow("Chinese") << "出生" << QByteArray();
        QTest::newRow("empty") << "" << QByteArray();
    }

    void tableNames() {
        QFETCH(QString, name);
        QFETCH(QByteArray, table);
        QCOMPARE(ServerTable::tableName(name).value_or(QByteArray()), table);
        if (table.isEmpty()) {
            QString error;
            auto link = connect();
            QVERIFY(link);
            QVERIFY(!ServerTable::create(link, name, kFields, &error));
            QVERIFY(error.contains(QStringLiteral("无效")));
        }
    }

    // The second write to a record changed since its desk read it is refused, and that desk
    // then shows what is stored; a write after showing it goes through.
    void changedElsewhereIsRefused_data() {
        QTest::addColumn<QString>("first");   // the write at desk A
        QTest::addColumn<QString>("second");  // then the write at desk B, on its stale record
        for (const char* first : {"modify", "mark", "delete"}) {
            for (const char* second : {"modify", "mark", "delete"})
                QTest::addRow("%s, then %s", first, second) << first << second;
        }
    }

    void changedElsewhereIsRefused() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        const auto write = [](RecordStore& rs, const QString& what) {
            if (what == u"modify")
                return rs.modify({QVariant(), 7});
            if (what == u"mark")
                return rs.remove();
            return rs.deleteCurrent();
        };
        RecordStore a, b;
        twoDesks(a, b);
        a.go(2);
        b.go(2);
        QCOMPARE(b.readText("省"), QStringLiteral("b"));  // desk B shows the record
        QVERIFY2(write(a, first), qPrintable(a.lastError()));
        QVERIFY(!write(b, second));
        QCOMPARE(b.lastError(), ServerTable::changedElsewhere());
        // B now holds what the server holds.
        QVERIFY(b.refresh());
        QCOMPARE(names(b), names(a));
        if (first == u"delete") {
            QCOMPARE(b.recordCount(), 2);
            QVERIFY(b.pastEnd() || b.readText("省") != u"b");
            return;
        }
        QCOMPARE(b.recordNumber(), 2);
        QCOMPARE(b.readInt("数量"), first == u"modify" ? 7 : 1);
        QCOMPARE(b.current()->isDeleted(), first == u"mark");
        // Shown anew, the record takes B's write.
        QVERIFY2(b.modify({QStringLiteral("b2")}), qPrintable(b.lastError()));
        QVERIFY(a.refresh());
        a.go(2);
        QCOMPARE(a.readText("省"), QStringLiteral("b2"));
    }

    // Two desks save the record they both show at the same moment: exactly one save lands.
    void concurrentModify() {
        RecordStore a, b;
        twoDesks(a, b);
        for (int round = 1; round <= 5; ++round) {
            QVERIFY(a.refresh());
            QVERIFY(b.refresh());
            a.go(1);
            b.go(1);
            QVERIFY(a.current() && b.current());  // both desks read the same version
            std::atomic<int> ready = 0;
            bool savedA = false, savedB = false;
            const auto save = [&ready](RecordStore& rs, int value, bool* saved) {
                ++ready;
                while (ready < 2) {
                }
                *saved = rs.modify({QVariant(), value});
            };
            std::thread ta(save, std::ref(a), round * 10 + 1, &savedA);
            std::thread tb(save, std::ref(b), round * 10 + 2, &savedB);
            ta.join();
            tb.join();
            QVERIFY2(savedA != savedB, qPrintable(QStringLiteral("round %1: %2 / %3")
                                                      .arg(round)
                                                      .arg(a.lastError(), b.lastError())));
            const RecordStore& loser = savedA ? b : a;
            QCOMPARE(loser.lastError(), ServerTable::changedElsewhere());
            // The loser shows the winner's value.
            QCOMPARE(loser.readInt("数量"), round * 10 + (savedA ? 1 : 2));
        }
    }

    // The record a desk shows is deleted at another desk: at its refresh the desk shows the
    // record that took its number (the last one when it was last), never a place past the end.
    void shownRecordDeletedElsewhere_data() {
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("then");
        QTest::newRow("middle") << 2 << "c";
        QTest::newRow("last") << 3 << "b";
    }
    void shownRecordDeletedElsewhere() {
        QFETCH(int, shown);
        QFETCH(QString, then);
        RecordStore a, b;
        twoDesks(a, b);
        b.go(shown);
        QVERIFY(b.current());
        a.go(shown);
        QVERIFY2(a.deleteCurrent(), qPrintable(a.lastError()));
        QVERIFY(b.refresh());
        QCOMPARE(b.recordCount(), 2);
        QVERIFY(!b.pastEnd());
        QCOMPARE(b.readText("省"), then);
    }

    // What one desk adds, marks or packs reaches the other at its next refresh (or its next
    // write); until then the other keeps its numbers.
    void otherDeskFollows() {
        RecordStore a, b;
        twoDesks(a, b);
        b.go(3);
        QVERIFY(a.append({QStringLiteral("d"), 4}));
        QCOMPARE(b.recordCount(), 3);
        QVERIFY(b.refresh());
        QCOMPARE(b.recordCount(), 4);
        QCOMPARE(b.recordNumber(), 3);  // still on the same record
        QCOMPARE(b.readText("省"), QStringLiteral("c"));
        QCOMPARE(names(b), (QStringList{"1a", "2b", "3c", "4d"}));

        // A marks and packs b away: B, still on c, finds it under its new number.
        a.go(2);
        QVERIFY(a.remove());
        QVERIFY(a.pack());
        QCOMPARE(names(b), (QStringList{"1a", "3c", "4d"}));  // a gap until B refreshes
        QVERIFY(b.refresh());
        QCOMPARE(b.recordNumber(), 2);
        QCOMPARE(b.readText("省"), QStringLiteral("c"));
        QCOMPARE(names(b), (QStringList{"1a", "2c", "3d"}));

        // A desk's own write brings in what the other wrote meanwhile.
        QVERIFY(a.append({QStringLiteral("e")}));
        QVERIFY(b.append({QStringLiteral("f")}));
        QCOMPARE(b.recordCount(), 5);
        QCOMPARE(b.recordNumber(), 5);
        QCOMPARE(b.readText("省"), QStringLiteral("f"));
        QVERIFY(a.append({QStringLiteral("g")}));
        QCOMPARE(names(a), (QStringList{"1a", "2c", "3d", "4e", "5f", "6g"}));
    }

    // The server drops the desks' connections and takes no new ones for a while: a save then
    // fails with the reason and changes nothing; once the server takes connections again the
    // desks carry on by themselves.
    void serverGoneAway() {
        RecordStore a, b;
        twoDesks(a, b);
        a.go(2);
        QCOMPARE(a.readText("省"), QStringLiteral("b"));
        QString error;
        const auto admin = PgConnection::open(test::serverConnection(), &error);
        QVERIFY2(admin, qPrintable(error));
        // A generated name of letters and digits.
        const QByteArray database = m_database->name().toLatin1();
        const auto allow = [&](bool yes) {
            return admin->run(
                ("ALTER DATABASE " + database + " ALLOW_CONNECTIONS " + (yes ? "true" : "false"))
                    .constData(),
                &error);
        };
        QVERIFY2(allow(false), qPrintable(error));
        const char* terminate =
            "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE datname=$1";
        QVERIFY2(admin->exec(terminate, {database}, &error), qPrintable(error));
        QVERIFY(!a.modify({QStringLiteral("x")}));
        QVERIFY2(a.lastError().contains(QStringLiteral("数据库服务器")), qPrintable(a.lastError()));
        QVERIFY(!a.append({QStringLiteral("d")}));
        QVERIFY(!b.refresh());
        QVERIFY2(allow(true), qPrintable(error));
        QCOMPARE(a.recordCount(), 3);
        QVERIFY2(a.modify({QStringLiteral("x")}), qPrintable(a.lastError()));
        QVERIFY2(b.refresh(), qPrintable(b.lastError()));
        QCOMPARE(names(b), (QStringList{"1a", "2x", "3c"}));

        // Dropped while the server takes new connections (a restart): the desks do not notice.
        QCOMPARE(a.readText("省"), QStringLiteral("x"));
        QVERIFY2(admin->exec(terminate, {database}, &error), qPrintable(error));
        QVERIFY2(a.modify({QStringLiteral("y")}), qPrintable(a.lastError()));
        QVERIFY2(admin->exec(terminate, {database}, &error), qPrintable(error));
        QVERIFY2(b.refresh(), qPrintable(b.lastError()));
        QCOMPARE(names(b), (QStringList{"1a", "2y", "3c"}));
    }

    // A refused append of a file (a value that breaks the field's width) leaves the table as
    // it was: the whole file goes in one transaction or nothing does.
    void appendFileIsOneWrite() {
        RecordStore a, b;
        twoDesks(a, b);
        RecordStore local;
        QVERIFY(local.create("in.qh", kFields));
        QVERIFY(local.open("in.qh"));
        for (int i = 0; i < 300; ++i)
            QVERIFY(local.append({QStringLiteral("r%1").arg(i), i}));
        local.closeAll();
        QVERIFY2(a.appendFile("in.qh"), qPrintable(a.lastError()));
        QCOMPARE(a.recordCount(), 303);
        QVERIFY(b.refresh());
        QCOMPARE(b.recordCount(), 303);
        b.go(303);
        QCOMPARE(b.readText("省"), QStringLiteral("r299"));

        // A record beyond the width, written behind the store's back, spoils the whole file.
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open("in.qh", &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "UPDATE bd_records SET f1='123456789012345678901' WHERE id=250",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        QVERIFY(!a.appendFile("in.qh"));
        QVERIFY2(a.lastError().contains(QStringLiteral("第250条记录的字段“省”")),
                 qPrintable(a.lastError()));
        QCOMPARE(a.recordCount(), 303);
        RecordStore c;
        openDesk(c);
        QCOMPARE(c.recordCount(), 303);
    }

    // Tables saved together come from one snapshot: a write committed while the save waits
    // for the second table is in neither file. Each record keeps its id and delete mark.
    void saveTablesIsOneSnapshot() {
        RecordStore a;
        RecordStore b;
        twoDesks(a, b);
        a.go(2);
        QVERIFY(a.remove());
        QString error;
        auto link = connect();
        QVERIFY(link);
        QVERIFY2(ServerTable::create(link, QStringLiteral("u"), kFields, &error),
                 qPrintable(error));
        auto holder = connect();
        QVERIFY(holder);
        QVERIFY2(holder->run("BEGIN", &error) &&
                     holder->run("LOCK TABLE bd_r_u IN ACCESS EXCLUSIVE MODE", &error),
                 qPrintable(error));
        std::atomic<bool> written{false};
        std::thread writer([&] {
            QString ignored;
            auto watcher = connect();
            const QByteArray pid = QByteArray::number(holder->serverPid());
            for (int i = 0; watcher && i < 3000; ++i) {
                const auto waiting = watcher->exec(
                    "SELECT 1 FROM pg_stat_activity WHERE datname=current_database() AND "
                    "wait_event_type='Lock' AND pid<>$1",
                    {pid}, &ignored);
                if (waiting && waiting->rows() > 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            written = holder->run("INSERT INTO bd_r_t(f1) VALUES('late')", &ignored) &&
                      holder->run("INSERT INTO bd_r_u(f1) VALUES('late')", &ignored) &&
                      holder->run("COMMIT", &ignored);
        });
        const bool saved = ServerTable::saveTables(
            *link, {QStringLiteral("t"), QStringLiteral("u")}, env.root(), &error);
        writer.join();
        QVERIFY2(saved, qPrintable(error));
        QVERIFY(written);

        QStringList rows;
        for (const char* name : {"t.qh", "u.qh"}) {
            const auto file = store::RecordFile::open(env.root() + '/' + name, &error);
            QVERIFY2(file, qPrintable(error));
            QVERIFY(file->scan(
                [&](int, const store::Record& r) {
                    rows << QStringLiteral("%1 %2 %3%4")
                                .arg(QLatin1String(name))
                                .arg(r.id())
                                .arg(r.text(QStringLiteral("省")))
                                .arg(r.isDeleted() ? QStringLiteral(" marked") : QString());
                    return true;
                },
                &error));
        }
        QCOMPARE(rows, (QStringList{"t.qh 1 a", "t.qh 2 b marked", "t.qh 3 c"}));
        QVERIFY(b.refresh());
        QCOMPARE(b.recordCount(), 4);
    }
};

QTEST_GUILESS_MAIN(TestServerTable)
#include "tst_servertable.moc"
