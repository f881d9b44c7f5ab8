// A desk saving records to a server, killed at random moments: the server holds exactly the
// writes that were acknowledged (the one in flight may or may not be there), each with its
// change-log entry, and nothing half-written.
#include "store/core/RecordStore.h"
#include "store/server/ServerLog.h"
#include "store/server/ServerTable.h"
#include "support/TestEnv.h"
#include "support/TestServer.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

#include <cstdio>

using store::LogEntry;
using store::RecordStore;
using store::server::PgConnection;
using store::server::ServerLog;
using store::server::ServerTable;

namespace {

// Values passed to append and modify follow this order, and fields count from 1: the checks read 名
// by name and 值 as value(2).
const store::FieldList kFields = {{QStringLiteral("名"), store::FieldKind::Text, 20},
                                  {QStringLiteral("值"), store::FieldKind::Integer, 0}};

// Sets only the operator and the action. The callers pass the entry by address along with the
// write it belongs to.
LogEntry entryOf(const char* action) {
    LogEntry entry;
    entry.operatorName = QStringLiteral("护士");
    entry.action = QString::fromUtf8(action);
    return entry;
}

// Appends and modifies for ever, each write logged, printing an acknowledgement after each
// write returns.
int runWriter(const QString& conninfo) {
    QString error;
    std::shared_ptr<PgConnection> link = PgConnection::open(conninfo, &error);
    if (!link)
        return 2;
    // A writer that cannot start returns 2, a refused append 3 and a refused modify 4. These are
    // all normal exits, so the test can tell them from its own kill.
    auto table = ServerTable::open(link, QStringLiteral("k"), &error);
    RecordStore rs;
    if (!table || !rs.adopt(std::move(table), QStringLiteral("k")))
        return 2;
    // Numbering goes on from what the table holds, so a writer started after a kill carries on:
    // with 7 records its first append is A8. This keeps name A<n> on record number n, which the
    // test relies on when it looks records up by number.
    for (int i = rs.recordCount() + 1;; ++i) {
        LogEntry added = entryOf(store::action::add);
        if (!rs.append({QStringLiteral("A%1").arg(i), 0}, &added))
            return 3;
        std::printf("A %d\n", i);
        // Output to a pipe is buffered, and a kill would drop it. Flushing here, after the write
        // has returned and before the next one starts, leaves at most one write without its
        // acknowledgement.
        std::fflush(stdout);
        // The target already exists, as it is never above i: for i = 1, 2, 3, 4, 5 it is 1, 1, 2,
        // 2, 3. The value written is i itself, which grows with each write, so a record's value
        // tells which modify reached it last.
        const int target = (i + 1) / 2;
        rs.go(target);
        LogEntry changed = entryOf(store::action::modify);
        // The empty QVariant leaves 名 as it is, so only 值 changes.
        if (!rs.modify({QVariant(), i}, &changed))
            return 4;
        std::printf("M %d %d\n", target, i);
        std::fflush(stdout);
    }
}

// Replaces tables "k" and "l" by the record files k.qh and l.qh of the folder, logged.
int runRestorer(const QString& conninfo, const QString& folder) {
    QString error;
    std::shared_ptr<PgConnection> link = PgConnection::open(conninfo, &error);
    if (!link)
        return 2;
    LogEntry entry = entryOf(store::action::restore);
    // The entry stands for two whole tables, so there is no single record to take an identity
    // from.
    entry.identify = false;
    // Both tables and the entry go in one call, and "k" is listed before "l". The kill test
    // depends on that order, because it stops the restore at "l".
    const bool ok =
        ServerTable::replaceTables(*link,
                                   {{QStringLiteral("k"), folder + QStringLiteral("/k.qh")},
                                    {QStringLiteral("l"), folder + QStringLiteral("/l.qh")}},
                                   &entry, &error);
    return ok ? 0 : 3;
}

// The names and values of a table, in record order.
QStringList contentOf(const std::shared_ptr<PgConnection>& link, const QString& name) {
    QString error;
    auto table = ServerTable::open(link, name, &error);
    QStringList out;
    // A failure to open becomes a line of the result, so a failed comparison prints the reason
    // instead of an empty list.
    if (!table)
        return {QStringLiteral("(no table: %1)").arg(error)};
    if (!table->scan(
            [&out](int, const store::Record& r) {
                // A record with id 1, name k1 and value 1 gives "1 k1=1". The id is included so
                // that a record removed and written again under a new id would show as a
                // difference.
                out << QStringLiteral("%1 %2=%3")
                           .arg(r.id())
                           .arg(r.text(QStringLiteral("名")), r.value(2).toString());
                return true;
            },
            &error)) {
        out << QStringLiteral("(read failed: %1)").arg(error);
    }
    return out;
}

QString changed(const LogEntry& entry, const QString& field, bool after) {
    for (const auto& change : entry.changes) {
        if (change.field == field)
            return after ? change.after : change.before;
    }
    // The text matches no stored number, so comparing a before value with it fails; toInt() would
    // turn it into 0.
    return QStringLiteral("(none)");
}

// The sessions on the test database besides the asking one; -1 when they cannot be counted.
int otherSessions(PgConnection& admin) {
    QString error;
    const auto others = admin.exec(
        "SELECT count(*) FROM pg_stat_activity WHERE datname=current_database() "
        "AND pid<>pg_backend_pid()",
        {}, &error);
    // The tests wait for 0 or 1 sessions, so -1 from a failed count keeps them waiting until the
    // timeout.
    return others ? static_cast<int>(others->integer(0, 0)) : -1;
}

}  // namespace

// The desk to be killed is this same executable, started again with an argument that main() looks
// for. A separate process is needed because the kill must cut off a real server session in the
// middle of its work.
class TestServerKill : public QObject {
    Q_OBJECT
    test::TestEnv env;

private slots:
    // The table, the log and the expected contents all carry over from round to round. Each round
    // kills one writer, reads its acknowledgements, waits for its session to end, and then
    // compares the table with the acknowledgements and the log with the table.
    void killedDeskLeavesOnlyWholeWrites() {
        BIRTHDESK_SERVER_DATABASE(database);
        QString error;
        std::shared_ptr<PgConnection> admin = PgConnection::open(database.connection(), &error);
        QVERIFY2(admin, qPrintable(error));
        QVERIFY2(ServerTable::create(admin, QStringLiteral("k"), kFields, &error),
                 qPrintable(error));

        // Record number -> (name, value), from acknowledged writes.
        QMap<int, QPair<QString, int>> expected;
        // Counts over all rounds, and is set to the log's size at the end of each, so that an
        // unacknowledged write that landed is included from then on.
        int acknowledgedWrites = 0;
        auto* random = QRandomGenerator::global();
        for (int round = 0; round < 20; ++round) {
            QProcess writer;
            writer.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--server-writer"), database.connection()});
            QVERIFY(writer.waitForStarted());
            // The wait is 60 to 399 ms, as the upper bound is exclusive. The spread lets the kill
            // fall at different points of the writer's loop.
            QTest::qWait(static_cast<int>(random->bounded(60, 400)));
            writer.kill();
            QVERIFY(writer.waitForFinished());
            // A writer that gave up by itself with code 2, 3 or 4 would show NormalExit and fail
            // here.
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

            // The one write that may have landed without an acknowledgement. A writer begins with
            // an append, so with 7 records known this starts as "A 8".
            QString inFlight =
                QStringLiteral("A %1").arg(expected.isEmpty() ? 1 : expected.lastKey() + 1);
            // Each acknowledgement also tells what came next: after "A 5" the writer was at "M 3
            // 5", and after "M 3 5" at "A 6". The empty piece after the last newline has one part
            // and matches neither form.
            for (const QByteArray& line : writer.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 2 && parts[0] == "A") {
                    const int i = parts[1].toInt();
                    expected[i] = {QStringLiteral("A%1").arg(i), 0};
                    inFlight = QStringLiteral("M %1 %2").arg((i + 1) / 2).arg(i);
                    ++acknowledgedWrites;
                } else if (parts.size() == 3 && parts[0] == "M") {
                    expected[parts[1].toInt()].second = parts[2].toInt();
                    inFlight = QStringLiteral("A %1").arg(parts[2].toInt() + 1);
                    ++acknowledgedWrites;
                }
            }

            // The server ends the killed desk's session (and rolls back its open transaction,
            // or finishes a commit already sent) before the check reads.
            QTRY_COMPARE_WITH_TIMEOUT(otherSessions(*admin), 0, 20000);

            RecordStore rs;
            auto table = ServerTable::open(admin, QStringLiteral("k"), &error);
            QVERIFY2(table, qPrintable(error));
            QVERIFY(rs.adopt(std::move(table), QStringLiteral("k")));
            const int count = rs.recordCount();
            const int acked = expected.isEmpty() ? 0 : expected.lastKey();
            // One record too many is allowed only while an append was in flight. If "A 5" was the
            // last line, the open write was a modify and the count must be exactly 5.
            QVERIFY2(
                count == acked || (count == acked + 1 && inFlight.startsWith('A')),
                qPrintable(QStringLiteral("%1 records, %2 acknowledged").arg(count).arg(acked)));
            // What the table holds, by id, for the log to be compared with.
            QMap<qint64, QPair<QString, int>> held;
            QVERIFY(rs.scan([&](int number, const store::Record& r) {
                const QString name = r.text(QStringLiteral("名"));
                const int value = static_cast<int>(r.value(2).toInt());
                held[r.id()] = {name, value};
                // An append that landed unacknowledged is not in expected yet. The default then
                // accepts its name as found but still requires the value 0 that appends write.
                const auto want = expected.value(number, {name, 0});
                // Only the exact modify in flight may differ: with "M 3 5" open, record 3 may hold
                // its old value or 5, and no other record may differ.
                const bool inFlightHere =
                    inFlight == QStringLiteral("M %1 %2").arg(number).arg(value);
                if (name != want.first || (value != want.second && !inFlightHere)) {
                    qWarning("record %d holds %s %d, expected %s %d", number, qPrintable(name),
                             value, qPrintable(want.first), want.second);
                    // QtTest's checks return without a value and cannot be used in this bool
                    // callback. The emptied map makes the size comparison after the scan fail
                    // instead.
                    held.clear();
                    return false;
                }
                expected[number] = {name, value};  // the in-flight write, when it landed
                return true;
            }));
            // Also shows that the ids are distinct, since two records with one id would share a
            // place in the map.
            QCOMPARE(held.size(), count);

            // The log is one whole chain, and replaying it gives exactly what the table holds:
            // every committed write has its entry, and no entry is without its write.
            QCOMPARE(ServerLog::verify(*admin, &error), std::nullopt);
            QList<LogEntry> log;
            QVERIFY2(ServerLog::read(*admin, 1, 1000000, &log, &error), qPrintable(error));
            QMap<qint64, QPair<QString, int>> replayed;
            for (const LogEntry& entry : log) {
                if (entry.action == QString::fromUtf8(store::action::add)) {
                    QVERIFY(!replayed.contains(entry.recordId));
                    replayed[entry.recordId] = {changed(entry, QStringLiteral("名"), true),
                                                changed(entry, QStringLiteral("值"), true).toInt()};
                } else {
                    QCOMPARE(entry.action, QString::fromUtf8(store::action::modify));
                    QVERIFY(replayed.contains(entry.recordId));
                    // The before value must be what the replay has reached, so entries have to
                    // stand in the order of the writes. Record 1 goes 0 to 1 and then 1 to 2;
                    // swapped entries would fail here.
                    QCOMPARE(changed(entry, QStringLiteral("值"), false),
                             QString::number(replayed[entry.recordId].second));
                    replayed[entry.recordId].second =
                        changed(entry, QStringLiteral("值"), true).toInt();
                }
            }
            QCOMPARE(replayed, held);
            // With 40 writes counted the log may hold 40 entries or 41, the last being the write
            // in flight.
            QVERIFY(log.size() >= acknowledgedWrites && log.size() <= acknowledgedWrites + 1);
            acknowledgedWrites = static_cast<int>(log.size());
        }
        // Otherwise every kill fell before the first write and the test showed nothing.
        QVERIFY(acknowledgedWrites > 0);
    }

    // A desk killed while it replaces several tables, one replaced already: the server holds
    // every table as before, and no log entry.
    void killedRestoreChangesNothing() {
        BIRTHDESK_SERVER_DATABASE(database);
        QString error;
        std::shared_ptr<PgConnection> admin = PgConnection::open(database.connection(), &error);
        QVERIFY2(admin, qPrintable(error));
        for (const QString& name : {QStringLiteral("k"), QStringLiteral("l")}) {
            QVERIFY2(ServerTable::create(admin, name, kFields, &error), qPrintable(error));
            auto table = ServerTable::open(admin, name, &error);
            QVERIFY2(table, qPrintable(error));
            for (int i = 1; i <= 3; ++i)
                QVERIFY2(table->append({name + QString::number(i), i}, &error), qPrintable(error));
            // The files of the restore hold other records.
            RecordStore file;
            // The restorer builds the same path from the folder it is given, so the file must be
            // named after the table.
            const QString path = env.root() + '/' + name + QStringLiteral(".qh");
            // The file's five negative values differ from the table's three records in both count
            // and content, so a partial restore could not pass for the old state. The store goes
            // out of scope before the restorer starts.
            QVERIFY(file.create(path, kFields) && file.open(path));
            for (int i = 1; i <= 5; ++i)
                QVERIFY(file.append({QStringLiteral("new") + QString::number(i), -i}));
        }
        const QStringList k = contentOf(admin, QStringLiteral("k"));
        const QStringList l = contentOf(admin, QStringLiteral("l"));
        // Also rules out that the contents to compare with are only an error line.
        QCOMPARE(k.size(), 3);

        // "l" is replaced after "k": its stamp held here keeps the restore waiting there.
        std::shared_ptr<PgConnection> holder = PgConnection::open(database.connection(), &error);
        QVERIFY2(holder, qPrintable(error));
        // The update changes no value, but PostgreSQL keeps the row locked until the transaction
        // ends. It needs a connection of its own, because admin has to go on asking meanwhile.
        QVERIFY2(holder->run("BEGIN", &error) &&
                     holder->run("UPDATE bd_tables SET stamp=stamp WHERE name='l'", &error),
                 qPrintable(error));
        QProcess restorer;
        restorer.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--server-restorer"), database.connection(), env.root()});
        QVERIFY(restorer.waitForStarted());
        // The macro evaluates the expression again and again, so the lambda asks the server each
        // time. A session waiting for a lock means the restorer has reached the held row; a failed
        // query counts as not there yet.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto waiting = admin->exec(
                    "SELECT 1 FROM pg_stat_activity WHERE datname=current_database() AND "
                    "wait_event_type='Lock'",
                    {}, &error);
                return waiting && waiting->rows() > 0;
            }(),
            20000);
        restorer.kill();
        QVERIFY(restorer.waitForFinished());
        QCOMPARE(restorer.exitStatus(), QProcess::CrashExit);
        // The lock is released after the kill, so the restorer cannot go on to commit. Its server
        // session may notice the lost client only once it stops waiting for the lock, so this must
        // come before the wait for it to end.
        QVERIFY(holder->run("ROLLBACK", &error));
        QTRY_COMPARE_WITH_TIMEOUT(otherSessions(*admin), 1, 20000);  // the holder

        QCOMPARE(contentOf(admin, QStringLiteral("k")), k);
        QCOMPARE(contentOf(admin, QStringLiteral("l")), l);
        QList<LogEntry> log;
        QVERIFY2(ServerLog::read(*admin, 1, 1000, &log, &error), qPrintable(error));
        for (const LogEntry& entry : log)
            QVERIFY(entry.action != QString::fromUtf8(store::action::restore));

        // Run to its end, the same restore replaces both tables.
        QProcess again;
        again.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--server-restorer"), database.connection(), env.root()});
        QVERIFY(again.waitForFinished(60000));
        QCOMPARE(again.exitCode(), 0);
        // The ids start at 1 again and follow the order of the records in the file.
        QCOMPARE(contentOf(admin, QStringLiteral("k")),
                 (QStringList{"1 new1=-1", "2 new2=-2", "3 new3=-3", "4 new4=-4", "5 new5=-5"}));
        QCOMPARE(contentOf(admin, QStringLiteral("l")).size(), 5);
    }
};

// Written out instead of using a QtTest main macro, because the two child modes must be recognised
// before QtTest reads the arguments. The counts include the program name: the writer takes a
// connection, the restorer a connection and a folder.
int main(int argc, char* argv[]) {
    if (argc == 3 && qstrcmp(argv[1], "--server-writer") == 0) {
        QCoreApplication app(argc, argv);
        return runWriter(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 4 && qstrcmp(argv[1], "--server-restorer") == 0) {
        QCoreApplication app(argc, argv);
        return runRestorer(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestServerKill test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_serverkill.moc"
