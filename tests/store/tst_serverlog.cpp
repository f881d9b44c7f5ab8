// The change log of records on a server: each logged write leaves its entry in the same
// transaction, desks writing at once keep one chain, and an entry edited on the server is found.
#include "store/core/RecordStore.h"
#include "store/server/ServerLog.h"
#include "store/server/ServerTable.h"
#include "support/TestEnv.h"
#include "support/TestServer.h"

#include <QtTest>

#include <thread>

using store::FieldKind;
using store::LogEntry;
using store::RecordStore;
using store::server::PgConnection;
using store::server::ServerLog;
using store::server::ServerTable;

namespace {

// The logged entries take their birth number and child name from the first two fields. The third
// is column f3 of the server table, which a constraint in failedWriteLeavesNoEntry names directly.
const store::FieldList kFields = {
    {QStringLiteral("出生编号"), FieldKind::Text, 10},
    {QStringLiteral("新生儿姓名"), FieldKind::Text, 10},
    {QStringLiteral("数量"), FieldKind::Integer, 0},
};

// Fills in only what the desk knows about itself and the action. The sequence number, time,
// identity and changes are left for the logged write to supply.
LogEntry entryBy(const QString& operatorName, const char* action) {
    LogEntry entry;
    entry.operatorName = operatorName;
    entry.accountType = QStringLiteral("管理员");
    entry.host = QStringLiteral("desk");
    entry.action = QString::fromUtf8(action);
    return entry;
}

// Changes as "field:before>after" lines, to compare whole.
QStringList changeLines(const QList<store::FieldChange>& changes) {
    // An added field has nothing before the sign, as in "数量:>4", and a deleted one nothing after
    // it, as in "数量:1>".
    QStringList out;
    for (const auto& c : changes)
        out << c.field + u':' + c.before + u'>' + c.after;
    return out;
}

}  // namespace

// The tests share one database, whose schema is made anew before each of them. The helpers open a
// new connection each time, so what they read is what has been committed, not what a writer's own
// session sees.
class TestServerLog : public QObject {
    Q_OBJECT
    test::TestEnv env;
    // Every connection takes its address from here, so it must be set before init() first runs.
    std::unique_ptr<test::ServerDatabase> m_database;

    // Gives null after a warning when the server cannot be reached, so each caller checks the
    // result before using it.
    std::shared_ptr<PgConnection> connect() {
        QString error;
        std::shared_ptr link = PgConnection::open(m_database->connection(), &error);
        if (!link)
            qWarning("%s", qPrintable(error));
        return link;
    }

    // A desk on the named table.
    void openDesk(RecordStore& rs, const QString& name = QStringLiteral("t")) {
        // Each desk gets its own connection and so its own server session, as separate machines
        // would have. A failed check marks the test as failed but returns only from this helper.
        QString error;
        auto link = connect();
        QVERIFY(link);
        auto table = ServerTable::open(link, name, &error);
        QVERIFY2(table, qPrintable(error));
        QVERIFY(rs.adopt(std::move(table), name));
    }

    // Table "t" holding B1 甲 1, B2 乙 2, B3 丙 3 (written without entries).
    void threeRecords(RecordStore& rs) {
        QString error;
        auto link = connect();
        QVERIFY(link);
        QVERIFY2(ServerTable::create(link, QStringLiteral("t"), kFields, &error),
                 qPrintable(error));
        openDesk(rs);
        // No entry is passed, so the log stays empty and the first logged write of a test gets
        // sequence number 1. The records get ids 1 to 3, which the expected rows count on.
        QVERIFY(rs.append({QStringLiteral("B1"), QStringLiteral("甲"), 1}));
        QVERIFY(rs.append({QStringLiteral("B2"), QStringLiteral("乙"), 2}));
        QVERIFY(rs.append({QStringLiteral("B3"), QStringLiteral("丙"), 3}));
    }

    // Reads from sequence number 1, in the log's order. A failure leaves a warning and whatever
    // was read so far.
    QList<LogEntry> entries() {
        QList<LogEntry> out;
        QString error;
        auto link = connect();
        if (!link || !ServerLog::read(*link, 1, 100000, &out, &error))
            qWarning("%s", qPrintable(error));
        return out;
    }

    // An empty result means the chain is whole; otherwise it is the sequence number where it
    // breaks. Without a connection the answer is 0, which is no entry's number, so it passes
    // neither for a whole log nor for an expected break.
    std::optional<qint64> check() {
        QString error;
        auto link = connect();
        if (!link)
            return 0;
        return ServerLog::verify(*link, &error);
    }

private slots:
    void initTestCase() { BIRTHDESK_SERVER_DATABASE_IN(m_database); }

    void cleanupTestCase() { m_database.reset(); }

    // QtTest calls this before every test function and again for every data row. Dropping the
    // schema with CASCADE takes the record tables, the log and its head together, so no chain is
    // left over and numbering starts at 1.
    void init() {
        QString error;
        const auto link = connect();
        QVERIFY(link);
        QVERIFY2(link->run("DROP SCHEMA public CASCADE", &error) &&
                     link->run("CREATE SCHEMA public", &error),
                 qPrintable(error));
    }

    // The op column selects the call to make, and the other columns say what the entry and the
    // table must hold afterwards. Each row starts from the three records of threeRecords().
    void loggedWrite_data() {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("birthNumber");
        QTest::addColumn<QString>("childName");
        QTest::addColumn<qint64>("recordId");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QStringList>("after");  // 出生编号 of the records left, in order

        QTest::newRow("add") << "add" << store::action::add << "B4"
                             << "丁" << qint64(4)
                             << QStringList{"出生编号:>B4", "新生儿姓名:>丁", "数量:>4"} << ""
                             << QStringList{"B1", "B2", "B3", "B4"};
        // Only fields whose value changes are listed; the identity is the new one.
        QTest::newRow("modify") << "modify" << store::action::modify << "B2"
                                << "乙二" << qint64(2) << QStringList{"新生儿姓名:乙>乙二"} << ""
                                << QStringList{"B1", "B2", "B3"};
        // A voided record is still met by a scan, so B3 stays in the last column, and no field
        // counts as changed.
        QTest::newRow("void") << "void" << store::action::voidRecord << "B3"
                              << "丙" << qint64(3) << QStringList{} << ""
                              << QStringList{"B1", "B2", "B3"};
        // The deleted record's values survive in the entry as before values, while B1 itself is
        // gone from the table.
        QTest::newRow("delete") << "delete" << store::action::remove << "B1"
                                << "甲" << qint64(1)
                                << QStringList{"出生编号:B1>", "新生儿姓名:甲>", "数量:1>"} << ""
                                << QStringList{"B2", "B3"};
        // Packing concerns no single record: the identity is empty, the record id is 0, and the
        // number of records removed is given in the details.
        QTest::newRow("pack") << "pack" << store::action::pack << ""
                              << "" << qint64(0) << QStringList{} << "移除1条已删除的记录"
                              << QStringList{"B1", "B3"};
        QTest::newRow("append file") << "appendFile" << store::action::merge << ""
                                     << "" << qint64(0) << QStringList{} << "加入2条记录"
                                     << QStringList{"B1", "B2", "B3", "F1", "F2"};
    }

    // Each logged write leaves one entry: its action, operator, identity and changed fields,
    // chained so that the check finds the log whole.
    void loggedWrite() {
        QFETCH(QString, op);
        QFETCH(QString, action);
        RecordStore rs;
        threeRecords(rs);
        // The temporary bytes live until the end of this statement, which is enough because
        // entryBy makes its own QString of them.
        LogEntry entry = entryBy(QStringLiteral("王医生"), action.toUtf8().constData());
        // Several records come in under one entry, so it must not be given the identity of one of
        // them.
        if (op == "appendFile")
            entry.identify = false;
        bool ok = false;
        if (op == "add") {
            ok = rs.append({QStringLiteral("B4"), QStringLiteral("丁"), 4}, &entry);
        } else if (op == "modify") {
            rs.go(2);
            ok = rs.modify({QVariant(), QStringLiteral("乙二"), 2}, &entry);
        } else if (op == "void") {
            rs.go(3);
            ok = rs.remove(&entry);
        } else if (op == "delete") {
            rs.go(1);
            ok = rs.deleteCurrent(&entry);
        } else if (op == "pack") {
            rs.go(2);
            // B2 is voided without an entry, so that pack has a record to remove and its entry is
            // still the only one in the log.
            QVERIFY(rs.remove());
            ok = rs.pack(&entry);
        } else if (op == "appendFile") {
            const QString source = env.root() + QStringLiteral("/more.qh");
            RecordStore file;
            QVERIFY(file.create(source, kFields));
            QVERIFY(file.open(source));
            QVERIFY2(file.append({QStringLiteral("F1"), QStringLiteral("戊"), 5}),
                     qPrintable(file.lastError()));
            QVERIFY(file.append({QStringLiteral("F2"), QStringLiteral("己"), 6}));
            // The source is closed before appendFile opens it by its path.
            file.closeAll();
            ok = rs.appendFile(source, &entry);
        }
        QVERIFY2(ok, qPrintable(rs.lastError()));

        const QList<LogEntry> log = entries();
        QCOMPARE(log.size(), 1);
        const LogEntry& stored = log.first();
        QCOMPARE(stored.seq, qint64(1));
        // The write fills in the caller's entry too, so the desk knows the number and the time its
        // entry was stored under.
        QCOMPARE(entry.seq, qint64(1));
        QCOMPARE(stored.action, action);
        QCOMPARE(stored.operatorName, QStringLiteral("王医生"));
        QCOMPARE(stored.accountType, QStringLiteral("管理员"));
        QCOMPARE(stored.host, QStringLiteral("desk"));
        QTEST(stored.birthNumber, "birthNumber");
        QTEST(stored.childName, "childName");
        QTEST(stored.recordId, "recordId");
        QTEST(changeLines(stored.changes), "changes");
        QTEST(stored.details, "details");
        QCOMPARE(stored.at, entry.at);
        QVERIFY(stored.at.isValid());
        QCOMPARE(check(), std::nullopt);

        // The change itself is on the server for another desk.
        RecordStore other;
        // A second session sees only committed data, so this shows that the record change was
        // committed along with the entry.
        openDesk(other);
        QStringList numbers;
        QVERIFY(other.scan([&](int, const store::Record& r) {
            numbers << r.text(QStringLiteral("出生编号"));
            return true;
        }));
        QTEST(numbers, "after");
    }

    // A secret field's values never reach the server's log.
    void secretFieldIsMasked() {
        RecordStore rs;
        threeRecords(rs);
        LogEntry entry = entryBy(QStringLiteral("王"), store::action::modify);
        entry.secretFields << QStringLiteral("新生儿姓名");
        rs.go(1);
        // Two values are given for three fields; 数量 is left as it was and so does not appear among
        // the changes.
        QVERIFY2(rs.modify({QVariant(), QStringLiteral("秘密")}, &entry),
                 qPrintable(rs.lastError()));
        const QList<LogEntry> log = entries();
        QCOMPARE(log.size(), 1);
        // The entry still tells that the field was changed, but both its values are replaced by
        // the marker text.
        QCOMPARE(changeLines(log.first().changes), QStringList{"新生儿姓名:（不记录）>（不记录）"});
    }

    // Two desks on two tables of one server (so only the log's head orders them) write at
    // once: every write succeeds and the log is one unbroken chain holding every write.
    void twoDesksKeepOneChain() {
        QString error;
        auto link = connect();
        QVERIFY(link);
        QVERIFY2(ServerTable::create(link, QStringLiteral("t"), kFields, &error),
                 qPrintable(error));
        QVERIFY2(ServerTable::create(link, QStringLiteral("u"), kFields, &error),
                 qPrintable(error));
        RecordStore a, b;
        openDesk(a, QStringLiteral("t"));
        openDesk(b, QStringLiteral("u"));
        constexpr int kEach = 60;
        // Each thread works on its own store, connection and failure list, so they share nothing
        // in this process and meet only at the server. Failures are collected and checked after
        // both threads have been joined.
        const auto save = [](RecordStore* rs, const QString& who, QStringList* failures) {
            for (int i = 1; i <= kEach; ++i) {
                LogEntry entry = entryBy(who, store::action::add);
                if (!rs->append({who + QString::number(i), who, i}, &entry))
                    failures->append(rs->lastError());
            }
        };
        QStringList failedA, failedB;
        std::thread ta(save, &a, QStringLiteral("A"), &failedA);
        std::thread tb(save, &b, QStringLiteral("B"), &failedB);
        ta.join();
        tb.join();
        QCOMPARE(failedA, QStringList());
        QCOMPARE(failedB, QStringList());
        QCOMPARE(check(), std::nullopt);
        const QList<LogEntry> log = entries();
        // Two desks with 60 writes each must leave 120 entries.
        QCOMPARE(log.size(), 2 * kEach);
        QSet<QString> logged;
        for (int i = 0; i < log.size(); ++i) {
            // The numbers must run from 1 to 120 without a gap or a repeat, whichever desk wrote
            // each entry.
            QCOMPARE(log[i].seq, qint64(i + 1));
            logged.insert(log[i].birthNumber);
        }
        // The names run from A1 to A60 and B1 to B60, so 120 different ones mean that no write was
        // logged twice in place of another.
        QCOMPARE(logged.size(), 2 * kEach);
        QVERIFY(logged.contains(QStringLiteral("A%1").arg(kEach)));
        QVERIFY(logged.contains(QStringLiteral("B%1").arg(kEach)));
    }

    // The rows only name a fault; the test itself brings it about, since each needs different
    // preparation on the server or on disk.
    void failedWriteLeavesNoEntry_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("changed at another desk") << "changed";
        QTest::newRow("source file unreadable") << "source";
        QTest::newRow("entry refused by the server") << "entry";
        QTest::newRow("record refused by the server") << "record";
    }

    // A write that fails leaves neither its change nor its entry, and the chain goes on from
    // where it stood.
    void failedWriteLeavesNoEntry() {
        QFETCH(QString, fault);
        RecordStore rs;
        threeRecords(rs);
        QString error;
        auto admin = connect();
        QVERIFY(admin);
        // The action stays modify for the cases that append as well, which makes no difference
        // because the entry must not be stored.
        LogEntry entry = entryBy(QStringLiteral("王"), store::action::modify);
        // Starts as true so that a fault name matching no branch fails the check below instead of
        // passing.
        bool ok = true;
        if (fault == "changed") {
            // This desk shows the record, then another desk changes it.
            rs.go(2);
            QCOMPARE(rs.readText(QStringLiteral("新生儿姓名")), QStringLiteral("乙"));
            RecordStore other;
            openDesk(other);
            other.go(2);
            // The other desk's change is made without an entry, so the log must still be empty
            // afterwards.
            QVERIFY(other.modify({QVariant(), QStringLiteral("别处")}));
            ok = rs.modify({QVariant(), QStringLiteral("这里")}, &entry);
            QCOMPARE(rs.lastError(), ServerTable::changedElsewhere());
        } else if (fault == "source") {
            const QString source = env.root() + QStringLiteral("/bad.qh");
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a record file");
            file.close();
            entry.identify = false;
            ok = rs.appendFile(source, &entry);
        } else if (fault == "entry") {
            // The change is made first in the transaction; the entry after it fails.
            QVERIFY2(admin->run("ALTER TABLE bd_log ADD CHECK (operator <> '拒绝')", &error),
                     qPrintable(error));
            entry.operatorName = QStringLiteral("拒绝");
            ok = rs.append({QStringLiteral("B9"), QStringLiteral("癸"), 9}, &entry);
        } else if (fault == "record") {
            // The three records hold 1, 2 and 3, so the constraint can be added. The modify to 100
            // is the first value it refuses, and the 5 appended later passes.
            QVERIFY2(admin->run("ALTER TABLE bd_r_t ADD CHECK (f3 < 100)", &error),
                     qPrintable(error));
            rs.go(1);
            ok = rs.modify({QVariant(), QVariant(), 100}, &entry);
        }
        QVERIFY(!ok);
        QVERIFY(!rs.lastError().isEmpty());
        QCOMPARE(entries().size(), 0);

        RecordStore other;
        openDesk(other);
        QStringList rows;
        QVERIFY(other.scan([&](int, const store::Record& r) {
            // The name is left out on purpose, because in the first case the other desk's new name
            // rightly stays. B1 with 数量 1 reads "B11".
            rows << r.text(QStringLiteral("出生编号")) + r.text(QStringLiteral("数量"));
            return true;
        }));
        QCOMPARE(rows, (QStringList{"B11", "B22", "B33"}));

        // The next write takes up the chain at its start.
        LogEntry next = entryBy(QStringLiteral("李"), store::action::add);
        // Made through the same store that has just failed, so it also shows that no broken
        // transaction was left open on its connection.
        QVERIFY2(rs.append({QStringLiteral("B5"), QStringLiteral("戊"), 5}, &next),
                 qPrintable(rs.lastError()));
        // The failed write used up no number.
        QCOMPARE(next.seq, qint64(1));
        QCOMPARE(check(), std::nullopt);
    }

    // The broken column is the sequence number the check must report. The log being edited has
    // four entries: three modifies and one add.
    void editedEntryIsFound_data() {
        QTest::addColumn<QByteArray>("edit");
        QTest::addColumn<qint64>("broken");
        QTest::newRow("operator") << QByteArray("UPDATE bd_log SET operator='x' WHERE seq=2")
                                  << qint64(2);
        QTest::newRow("time") << QByteArray(
                                     "UPDATE bd_log SET at='2020-01-01 00:00:00' WHERE seq=3")
                              << qint64(3);
        // The added blank leaves the moment the same and changes only the text, so the check has
        // to go by the stored form.
        QTest::newRow("time in another form")
            << QByteArray("UPDATE bd_log SET at=at || ' ' WHERE seq=2") << qint64(2);
        QTest::newRow("changed field")
            << QByteArray("UPDATE bd_log SET changes=replace(changes, '1', '7') WHERE seq=1")
            << qint64(1);
        QTest::newRow("record id")
            << QByteArray("UPDATE bd_log SET record_id=9 WHERE seq=2") << qint64(2);
        QTest::newRow("middle entry removed")
            << QByteArray("DELETE FROM bd_log WHERE seq=2") << qint64(2);
        // The entries that are left still form a proper chain; the gap shows only because the head
        // still stands at 4.
        QTest::newRow("last entry removed")
            << QByteArray("DELETE FROM bd_log WHERE seq=4") << qint64(4);
        // The number -1 holds the first entry while the second takes its place, so that no two
        // rows have the same number at any step.
        QTest::newRow("entries swapped")
            << QByteArray(
                   "UPDATE bd_log SET seq=-1 WHERE seq=1; UPDATE bd_log SET seq=1 WHERE seq=2; "
                   "UPDATE bd_log SET seq=2 WHERE seq=-1")
            << qint64(1);
        // The log itself is untouched here, but entry 4 now lies beyond the head.
        QTest::newRow("head moved back") << QByteArray("UPDATE bd_log_head SET seq=3") << qint64(4);
        // The copy keeps entry 4's link and leaves the head at 4, so the extra entry is reported
        // under its own number 5.
        QTest::newRow("entry added past the head")
            << QByteArray(
                   "INSERT INTO bd_log SELECT 5, at, operator, account_type, host, action, "
                   "birth_no, cert_no, child_name, record_id, details, changes, link "
                   "FROM bd_log WHERE seq=4")
            << qint64(5);
    }

    // An entry edited, removed or moved on the server is found by the check.
    void editedEntryIsFound() {
        QFETCH(QByteArray, edit);
        RecordStore rs;
        threeRecords(rs);
        // Sets 数量 to 11, 12 and 13, giving entries 1 to 3; the append after the loop gives entry
        // 4.
        for (int i = 1; i <= 3; ++i) {
            rs.go(i);
            LogEntry entry = entryBy(QStringLiteral("王"), store::action::modify);
            QVERIFY(rs.modify({QVariant(), QVariant(), 10 + i}, &entry));
        }
        LogEntry last = entryBy(QStringLiteral("王"), store::action::add);
        QVERIFY(rs.append({QStringLiteral("B4"), QStringLiteral("丁"), 4}, &last));
        // The log is whole before the edit, so whatever is found afterwards comes from the edit
        // alone.
        QCOMPARE(check(), std::nullopt);
        QString error;
        auto admin = connect();
        QVERIFY(admin);
        // The statements run one at a time, so an edit text may have semicolons only between
        // statements, not inside a value or at the end.
        for (const QByteArray& statement : edit.split(';'))
            QVERIFY2(admin->run(statement.constData(), &error), qPrintable(error));
        // An edit the check misses gives -1, which no row expects.
        QTEST(check().value_or(-1), "broken");
    }
};

QTEST_GUILESS_MAIN(TestServerLog)
#include "tst_serverlog.moc"
