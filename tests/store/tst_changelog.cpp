// The change log: a record change and its entry are committed together, also when the writer
// is killed, and any entry edited, removed or moved in the file is found at the next check.
#include "store/core/ChangeLog.h"
#include "store/core/RecordStore.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QtTest>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <thread>

Q_DECLARE_METATYPE(store::LogFilter)

namespace {

const store::FieldList kFields = {{QStringLiteral("出生编号"), store::FieldKind::Text, 20},
                                  {QStringLiteral("值"), store::FieldKind::Integer, 0}};

store::LogEntry entry(const QString& action) {
    store::LogEntry e;
    e.operatorName = QStringLiteral("超级用户");
    e.accountType = QStringLiteral("管理员");
    e.host = QStringLiteral("desk");
    e.action = action;
    return e;
}

// Appends and modifies for ever with a log entry each, printing an acknowledgement after each
// write returns: "A n" after record Bn was added, "M n v" after record n got the value v.
int runWriter(const QString& path, const QString& log) {
    store::RecordStore rs;
    rs.setChangeLog(log, {path});
    if (!rs.open(path))
        return 2;
    for (int i = rs.recordCount() + 1;; ++i) {
        store::LogEntry added = entry(QStringLiteral("新增"));
        if (!rs.append({QStringLiteral("B%1").arg(i), 0}, &added))
            return 3;
        std::printf("A %d\n", i);
        std::fflush(stdout);
        const int target = (i + 1) / 2;
        rs.go(target);
        store::LogEntry changed = entry(QStringLiteral("修改"));
        if (!rs.modify({QVariant(), i}, &changed))
            return 4;
        std::printf("M %d %d\n", target, i);
        std::fflush(stdout);
        if (i % 5 == 0) {
            rs.go(rs.recordCount());
            store::LogEntry deleted = entry(QStringLiteral("删除"));
            if (!rs.deleteCurrent(&deleted))
                return 5;
            std::printf("D %d\n", i);
            std::fflush(stdout);
            store::LogEntry again = entry(QStringLiteral("新增"));
            if (!rs.append({QStringLiteral("B%1").arg(i), 0}, &again))
                return 3;
            std::printf("A %d\n", i);
            std::fflush(stdout);
        }
    }
}

bool integrityOk(sqlite3* db, const char* schema) {
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = QByteArray("PRAGMA ") + schema + ".integrity_check";
    const bool ok = sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK &&
                    sqlite3_step(stmt) == SQLITE_ROW &&
                    qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok") == 0;
    sqlite3_finalize(stmt);
    return ok;
}

// Runs SQL on the log file as someone with an SQLite shell would.
bool tamper(const QString& log, const char* sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(log).constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

QList<store::LogEntry> allEntries(const QString& log) {
    QList<store::LogEntry> page;
    QList<store::LogEntry> out;
    QString error;
    qint64 before = 0;
    do {
        if (!store::ChangeLog::query(log, {}, before, 500, &page, &error))
            return {};
        out += page;
        if (!page.isEmpty())
            before = page.last().seq;
    } while (!page.isEmpty());
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

class TestChangeLog : public QObject {
    Q_OBJECT
    test::TestEnv env;

private slots:
    // After any kill, the record file and the log agree: every record added has its entry,
    // every entry of an addition its record, every record holds the value its last entry
    // says, and nothing acknowledged is missing.
    void killedWriterKeepsChangesAndEntriesTogether() {
        const QString path = env.root() + QStringLiteral("/k.qh");
        const QString log = env.root() + QStringLiteral("/k-log.qh");
        QString error;
        QVERIFY(store::RecordFile::create(path, kFields, &error));
        QVERIFY2(store::ChangeLog::ensure(log, &error), qPrintable(error));

        QSet<QString> acknowledged;
        QHash<int, int> acknowledgedValue;
        auto* random = QRandomGenerator::global();
        for (int round = 0; round < 25; ++round) {
            QProcess writer;
            writer.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--writer"), path, log});
            QVERIFY(writer.waitForStarted());
            QTest::qWait(static_cast<int>(random->bounded(30, 250)));
            writer.kill();
            QVERIFY(writer.waitForFinished());
            // After "M t i" for a multiple of five, the deletion of Bi may be in flight.
            QString mayBeDeleted;
            for (const QByteArray& line : writer.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 2 && parts[0] == "A")
                    acknowledged.insert(QStringLiteral("B") + QString::fromLatin1(parts[1]));
                else if (parts.size() == 2 && parts[0] == "D")
                    acknowledged.remove(QStringLiteral("B") + QString::fromLatin1(parts[1]));
                else if (parts.size() == 3 && parts[0] == "M")
                    acknowledgedValue[parts[1].toInt()] = parts[2].toInt();
                if (!line.isEmpty()) {
                    mayBeDeleted = parts.size() == 3 && parts[2].toInt() % 5 == 0
                                       ? QStringLiteral("B") + QString::fromLatin1(parts[2])
                                       : QString();
                }
            }

            // Opened as the program opens it: the log attached, a cut commit rolled back.
            store::RecordStore rs;
            rs.setChangeLog(log, {path});
            QVERIFY2(rs.open(path), qPrintable(rs.lastError()));
            {
                sqlite3* db = nullptr;
                QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
                const QByteArray attach = "ATTACH DATABASE '" + QFile::encodeName(log) + "' AS log";
                QCOMPARE(sqlite3_exec(db, attach.constData(), nullptr, nullptr, nullptr),
                         SQLITE_OK);
                const bool ok = integrityOk(db, "main") && integrityOk(db, "log");
                sqlite3_close(db);
                QVERIFY2(ok, "integrity check failed after a kill");
            }
            // A journal may stay only when it never became hot: a kill before its first sync
            // leaves its header zero, and SQLite ignores it until the next write.
            bool journalLeft = false;
            for (const QString& journal :
                 {path + QStringLiteral("-journal"), log + QStringLiteral("-journal")}) {
                QFile file(journal);
                if (file.open(QIODevice::ReadOnly)) {
                    journalLeft = true;
                    // Empty when the kill came between creating and writing it.
                    const QByteArray header = file.read(8);
                    QVERIFY2(header.isEmpty() || header == QByteArray(8, '\0'),
                             header.toHex().constData());
                }
            }
            if (!journalLeft)
                QVERIFY(QDir(env.root()).entryList({QStringLiteral("*-mj*")}).isEmpty());
            QCOMPARE(store::ChangeLog::verify(log, &error), std::nullopt);

            // What the log says the file holds, entry by entry.
            QHash<qint64, QString> added;
            QHash<qint64, int> lastValue;
            for (const store::LogEntry& e : allEntries(log)) {
                if (e.action == QStringLiteral("新增"))
                    added[e.recordId] = e.birthNumber;
                else if (e.action == QStringLiteral("删除"))
                    QVERIFY2(added.remove(e.recordId), "a deletion of a record never added");
                else if (e.action == QStringLiteral("修改") && !e.changes.isEmpty())
                    lastValue[e.recordId] = e.changes.first().after.toInt();
            }
            QHash<qint64, QString> held;
            QSet<QString> names;
            const bool scanned = rs.scan([&](int, const store::Record& r) {
                held[r.id()] = r.text(QStringLiteral("出生编号"));
                names.insert(r.text(QStringLiteral("出生编号")));
                if (r.integer(QStringLiteral("值")) != lastValue.value(r.id(), 0)) {
                    qWarning("record %lld holds %d, its last entry says %d", r.id(),
                             r.integer(QStringLiteral("值")), lastValue.value(r.id(), 0));
                    held[r.id()].clear();
                }
                return true;
            });
            QVERIFY(scanned);
            QCOMPARE(held, added);
            QSet<QString> lost = acknowledged - names;
            lost.remove(mayBeDeleted);
            QVERIFY2(lost.isEmpty(), "an acknowledged record is missing");
            acknowledged = names;
            for (int number : acknowledgedValue.keys()) {
                // Records are never renumbered below the deleted last one, so number n is the
                // n-th record as long as it is still there.
                if (number > rs.recordCount())
                    continue;
                rs.go(number);
                QVERIFY(rs.readInt(QStringLiteral("值")) >= acknowledgedValue[number]);
            }
        }
        QVERIFY(!acknowledged.isEmpty());
    }

    // Six entries, of which the first three were found whole by an earlier check. `whole` is
    // the first broken entry the whole check names, `sinceChecked` the one the start's check
    // of the newer entries names (0: none). That check also reads the last checked entry, so
    // the mark cannot be moved or rewritten unseen; an edit behind it is for the whole check.
    void tamperingIsFound_data() {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<qint64>("whole");
        QTest::addColumn<qint64>("sinceChecked");
        QTest::newRow("untouched") << QByteArray() << qint64(0) << qint64(0);
        QTest::newRow("detail edited")
            << QByteArray("UPDATE bd_log SET details='x' WHERE seq=5") << qint64(5) << qint64(5);
        QTest::newRow("last checked edited")
            << QByteArray("UPDATE bd_log SET details='x' WHERE seq=3") << qint64(3) << qint64(3);
        QTest::newRow("operator edited behind the mark")
            << QByteArray("UPDATE bd_log SET operator='普通用户' WHERE seq=2") << qint64(2)
            << qint64(0);
        QTest::newRow("time edited")
            << QByteArray("UPDATE bd_log SET at='2020-01-01 00:00:00' WHERE seq=5") << qint64(5)
            << qint64(5);
        QTest::newRow("middle deleted")
            << QByteArray("DELETE FROM bd_log WHERE seq=4") << qint64(4) << qint64(4);
        QTest::newRow("first deleted")
            << QByteArray("DELETE FROM bd_log WHERE seq=1") << qint64(1) << qint64(0);
        QTest::newRow("last deleted")
            << QByteArray("DELETE FROM bd_log WHERE seq=6") << qint64(6) << qint64(6);
        QTest::newRow("all deleted") << QByteArray("DELETE FROM bd_log") << qint64(1) << qint64(3);
        QTest::newRow("two swapped whole")
            << QByteArray(
                   "UPDATE bd_log SET seq=-seq WHERE seq IN (4,5);"
                   "UPDATE bd_log SET seq=CASE seq WHEN -4 THEN 5 ELSE 4 END WHERE seq<0")
            << qint64(4) << qint64(4);
        QTest::newRow("two contents swapped")
            << QByteArray(
                   "UPDATE bd_log SET details='第3条' WHERE seq=2;"
                   "UPDATE bd_log SET details='第2条' WHERE seq=3")
            << qint64(2) << qint64(3);
        QTest::newRow("mark moved on")
            << QByteArray("UPDATE bd_log_meta SET value=6 WHERE key='checked_seq'") << qint64(0)
            << qint64(6);
        QTest::newRow("mark's link rewritten")
            << QByteArray("UPDATE bd_log_meta SET value=zeroblob(32) WHERE key='checked_link'")
            << qint64(0) << qint64(3);
        QTest::newRow("mark past the head")
            << QByteArray("UPDATE bd_log_meta SET value=9 WHERE key='checked_seq'") << qint64(0)
            << qint64(7);
    }

    void tamperingIsFound() {
        QFETCH(QByteArray, sql);
        QFETCH(qint64, whole);
        QFETCH(qint64, sinceChecked);
        static int serial = 0;
        const QString path = env.root() + QStringLiteral("/t%1.qh").arg(++serial);
        const QString log = env.root() + QStringLiteral("/t%1-log.qh").arg(serial);
        const auto answer = [](qint64 seq) {
            return seq ? std::optional<qint64>(seq) : std::nullopt;
        };
        store::RecordStore rs;
        rs.setChangeLog(log, {path});
        QVERIFY(rs.create(path, kFields));
        QVERIFY(rs.open(path));
        QString error;
        for (int i = 1; i <= 6; ++i) {
            store::LogEntry e = entry(QStringLiteral("新增"));
            e.details = QStringLiteral("第%1条").arg(i);
            QVERIFY2(rs.append({QStringLiteral("B%1").arg(i), i}, &e), qPrintable(rs.lastError()));
            QVERIFY2(rs.settleLog(), qPrintable(rs.lastError()));
            QCOMPARE(allEntries(log).size(), i);
            if (i == 3)
                QCOMPARE(store::ChangeLog::verify(log, &error), std::nullopt);
        }
        rs.closeAll();
        QVERIFY(tamper(log, sql.isEmpty() ? "SELECT 1" : sql.constData()));
        QCOMPARE(store::ChangeLog::verify(log, &error, store::ChainScope::SinceChecked),
                 answer(sinceChecked));
        QCOMPARE(store::ChangeLog::verify(log, &error), answer(whole));
        // A break is never passed over by a later check, which would then begin behind it;
        // a whole chain sets the mark anew.
        QCOMPARE(store::ChangeLog::verify(log, &error, store::ChainScope::SinceChecked),
                 whole ? answer(sinceChecked) : std::nullopt);
    }

    // A check of the newer entries reads on from the last whole check, and one that finds them
    // whole moves the mark on to its own last entry.
    void checkedMarkMovesOn() {
        const QString path = env.root() + QStringLiteral("/marks.qh");
        const QString log = env.root() + QStringLiteral("/marks-log.qh");
        store::RecordStore rs;
        rs.setChangeLog(log, {path});
        QVERIFY(rs.create(path, kFields));
        QVERIFY(rs.open(path));
        QString error;
        const auto add = [&](int i) {
            store::LogEntry e = entry(QStringLiteral("新增"));
            return rs.append({QStringLiteral("B%1").arg(i), i}, &e) && rs.settleLog();
        };
        QVERIFY(add(1) && add(2));
        QCOMPARE(store::ChangeLog::verify(log, &error, store::ChainScope::SinceChecked),
                 std::nullopt);
        QVERIFY(add(3) && add(4));
        QCOMPARE(store::ChangeLog::verify(log, &error, store::ChainScope::SinceChecked),
                 std::nullopt);
        rs.closeAll();
        // Entry 2 is now behind the mark at 4, entry 3 too: an edit of 3 goes unseen by the
        // start's check and is found by the whole one.
        QVERIFY(tamper(log, "UPDATE bd_log SET details='x' WHERE seq=3"));
        QCOMPARE(store::ChangeLog::verify(log, &error, store::ChainScope::SinceChecked),
                 std::nullopt);
        QCOMPARE(store::ChangeLog::verify(log, &error), std::optional<qint64>(3));
    }

    // Another connection holding the log for a moment (a reader, or a writer such as a save or
    // another check's mark) only delays a check's mark and a merge's entry: both wait for it
    // and are written, none fails or is dropped.
    void heldLogDelaysMarkAndMerge_data() {
        QTest::addColumn<QByteArray>("hold");
        QTest::addColumn<bool>("merge");
        const QByteArray read("BEGIN; SELECT count(*) FROM bd_log;");
        const QByteArray write("BEGIN IMMEDIATE;");
        QTest::newRow("reader, check") << read << false;
        QTest::newRow("writer, check") << write << false;
        QTest::newRow("reader, merge") << read << true;
        QTest::newRow("writer, merge") << write << true;
    }
    void heldLogDelaysMarkAndMerge() {
        QFETCH(QByteArray, hold);
        QFETCH(bool, merge);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).remove(u' ');
        const QString path = env.root() + QStringLiteral("/held%1.qh").arg(tag);
        const QString log = env.root() + QStringLiteral("/held%1-log.qh").arg(tag);
        const QString source = env.root() + QStringLiteral("/held%1-src.qh").arg(tag);
        store::RecordStore rs;
        rs.setChangeLog(log, {path});
        QVERIFY(rs.create(path, kFields) && rs.create(source, kFields));
        QVERIFY(rs.open(path));
        for (int i = 1; i <= 3; ++i) {
            store::LogEntry e = entry(QStringLiteral("新增"));
            QVERIFY(rs.append({QStringLiteral("B%1").arg(i), i}, &e));
        }
        QVERIFY(rs.settleLog());
        {
            store::RecordStore other;
            QVERIFY(other.open(source));
            QVERIFY(other.append({QStringLiteral("S1"), 1}));
        }
        QSemaphore holding;
        std::thread holder([&] {
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(log).constData(), &db);
            const bool held =
                sqlite3_exec(db, hold.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
            holding.release();
            if (held) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            }
            sqlite3_close(db);
        });
        holding.acquire();
        QString error;
        if (merge) {
            store::LogEntry merged = entry(QStringLiteral("合并"));
            // The merge waits beside its records; moving it into the log waits for the holder.
            const bool ok = rs.appendFile(source, &merged) && rs.settleLog();
            holder.join();
            QVERIFY2(ok, qPrintable(rs.lastError()));
            QCOMPARE(rs.recordCount(), 4);
            QCOMPARE(allEntries(log).size(), 4);
            QCOMPARE(allEntries(log).last().action, QStringLiteral("合并"));
        } else {
            const auto broken = store::ChangeLog::verify(log, &error);
            holder.join();
            QCOMPARE(broken, std::nullopt);
            sqlite3* db = nullptr;
            sqlite3_stmt* mark = nullptr;
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(log).constData(), &db, SQLITE_OPEN_READONLY,
                                     nullptr),
                     SQLITE_OK);
            sqlite3_prepare_v2(db, "SELECT value FROM bd_log_meta WHERE key='checked_seq'", -1,
                               &mark, nullptr);
            const bool marked = sqlite3_step(mark) == SQLITE_ROW;
            const qint64 seq = marked ? sqlite3_column_int64(mark, 0) : 0;
            sqlite3_finalize(mark);
            sqlite3_close(db);
            QVERIFY2(marked, "the whole check left no mark");
            QCOMPARE(seq, qint64(3));
        }
    }

    // Each filter of the log window reads its page through the index that holds few entries
    // beyond the page: a record's own when a record is given (an operator or an action has a
    // great many), never a pass over the whole log.
    void everyFilterReadsByAnIndex_data() {
        QTest::addColumn<store::LogFilter>("filter");
        QTest::addColumn<bool>("paged");
        QTest::addColumn<QStringList>("indexes");
        const QDate from(2026, 1, 1);
        const QDate to(2026, 3, 1);
        const QString op = QStringLiteral("王护士");
        const QString act = QStringLiteral("修改记录");
        const QString rec = QStringLiteral("张三");
        const QStringList byRecord = {QStringLiteral("bd_log_birth_no"),
                                      QStringLiteral("bd_log_child_name")};
        const auto row = [](const char* name, store::LogFilter f, bool paged,
                            const QStringList& indexes) {
            QTest::newRow(name) << f << paged << indexes;
        };
        row("newest", {}, false, {QStringLiteral("bd_log_at")});
        row("dates", {from, to, {}, {}, {}, 0}, false, {QStringLiteral("bd_log_at")});
        row("operator", {{}, {}, op, {}, {}, 0}, false, {QStringLiteral("bd_log_operator")});
        row("operator, next page", {{}, {}, op, {}, {}, 0}, true,
            {QStringLiteral("bd_log_operator")});
        row("operator and dates", {from, to, op, {}, {}, 0}, false,
            {QStringLiteral("bd_log_operator")});
        row("action", {{}, {}, {}, act, {}, 0}, false, {QStringLiteral("bd_log_action")});
        row("operator and action", {from, to, op, act, {}, 0}, false,
            {QStringLiteral("bd_log_operator_action")});
        row("record", {{}, {}, {}, {}, rec, 0}, false, byRecord);
        row("record, next page", {{}, {}, {}, {}, rec, 0}, true, byRecord);
        row("record and operator", {{}, {}, op, {}, rec, 0}, false, byRecord);
        row("record, action and dates", {from, to, {}, act, rec, 0}, false, byRecord);
        row("record, operator and action", {{}, {}, op, act, rec, 0}, true, byRecord);
        row("record's history", {{}, {}, {}, {}, {}, 7}, false, {QStringLiteral("bd_log_record")});
        row("record's history by operator", {{}, {}, op, {}, {}, 7}, false,
            {QStringLiteral("bd_log_record")});
    }
    void everyFilterReadsByAnIndex() {
        QFETCH(store::LogFilter, filter);
        QFETCH(bool, paged);
        QFETCH(QStringList, indexes);
        const QString log = env.root() + QStringLiteral("/plans-log.qh");
        QString error;
        if (!QFile::exists(log)) {
            QVERIFY2(store::ChangeLog::ensure(log, &error), qPrintable(error));
            for (int i = 0; i < 3; ++i) {
                store::LogEntry e = entry(QStringLiteral("修改记录"));
                QVERIFY2(store::ChangeLog::append(log, &e, &error), qPrintable(error));
            }
        }
        const QStringList plan = store::ChangeLog::queryPlan(log, filter, paged ? 2 : 0);
        QVERIFY(!plan.isEmpty());
        for (const QString& step : plan) {
            if (step.contains(QStringLiteral("bd_log")))
                QVERIFY2(step.contains(QStringLiteral("USING INDEX")), qPrintable(step));
        }
        for (const QString& index : indexes) {
            QVERIFY2(plan.join(u'\n').contains(
                         QRegularExpression(QStringLiteral("USING INDEX %1\\b").arg(index))),
                     qPrintable(index + QStringLiteral(" not used: ") + plan.join(u'|')));
        }
    }

    // A change given an entry without a log to take it is refused, and the file is unchanged.
    // A change list keeps one field per line, so tabs, line ends and backslashes in values are
    // escaped and come back as they were, wherever they stand.
    void changesComeBackAsWritten_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << u"桐湾市"_qs << u"f\t\t桐湾市"_qs;
        QTest::newRow("each escape") << u"a\\b\tc\nd\re"_qs << u"f\t\ta\\\\b\\tc\\nd\\re"_qs;
        QTest::newRow("at both ends") << u"\t中\n"_qs << u"f\t\t\\t中\\n"_qs;
        QTest::newRow("escapes only") << u"\\\\\r"_qs << u"f\t\t\\\\\\\\\\r"_qs;
    }
    void changesComeBackAsWritten() {
        QFETCH(QString, value);
        QFETCH(QString, stored);
        const QList<store::FieldChange> changes = {{u"f"_qs, QString(), value},
                                                   {u"g"_qs, value, u"x"_qs}};
        const QString encoded = store::encodeChanges(changes);
        QCOMPARE(encoded.section(u'\n', 0, 0), stored);
        const QList<store::FieldChange> decoded = store::decodeChanges(encoded);
        QCOMPARE(decoded.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(decoded[i].field, changes[i].field);
            QCOMPARE(decoded[i].before, changes[i].before);
            QCOMPARE(decoded[i].after, changes[i].after);
        }
    }

    void changeWithoutLogIsRefused() {
        const QString path = env.root() + QStringLiteral("/n.qh");
        store::RecordStore rs;
        QVERIFY(rs.create(path, kFields));
        QVERIFY(rs.open(path));
        store::LogEntry e = entry(QStringLiteral("新增"));
        QVERIFY(!rs.append({QStringLiteral("B1"), 1}, &e));
        QVERIFY(rs.lastError().contains(QStringLiteral("操作日志")));
        QCOMPARE(rs.recordCount(), 0);
    }

    // An entry that cannot be written takes its change with it.
    void failedEntryUndoesTheChange() {
        const QString path = env.root() + QStringLiteral("/f.qh");
        const QString log = env.root() + QStringLiteral("/f-log.qh");
        store::RecordStore rs;
        rs.setChangeLog(log, {path});
        QVERIFY(rs.create(path, kFields));
        QVERIFY(rs.open(path));
        store::LogEntry first = entry(QStringLiteral("新增"));
        QVERIFY(rs.append({QStringLiteral("B1"), 1}, &first));
        QVERIFY(tamper(path,
                       "CREATE TRIGGER no_more BEFORE INSERT ON bd_log_staged BEGIN "
                       "SELECT RAISE(ABORT, 'full'); END"));
        store::LogEntry second = entry(QStringLiteral("新增"));
        QVERIFY(!rs.append({QStringLiteral("B2"), 2}, &second));
        store::LogEntry change = entry(QStringLiteral("修改"));
        rs.go(1);
        QVERIFY(!rs.modify({QVariant(), 9}, &change));
        store::LogEntry gone = entry(QStringLiteral("删除"));
        QVERIFY(!rs.deleteCurrent(&gone));
        rs.closeAll();
        QVERIFY(rs.open(path));
        QCOMPARE(rs.recordCount(), 1);
        QCOMPARE(rs.readInt(QStringLiteral("值")), 1);
    }

    // A save writes the record file alone: its entry waits beside the record, and the log file
    // is not touched until the entries move, in the order they were made, also across files
    // and around an entry written to the log directly. A log that cannot take them keeps
    // nothing from being saved; they wait until it can.
    void entriesWaitBesideTheirRecords() {
        const QString path = env.root() + QStringLiteral("/w.qh");
        const QString other = env.root() + QStringLiteral("/w2.qh");
        const QString log = env.root() + QStringLiteral("/w-log.qh");
        store::RecordStore rs;
        rs.setChangeLog(log, {path, other});
        QVERIFY(rs.create(path, kFields) && rs.create(other, kFields));
        QVERIFY(rs.open(other, QStringLiteral("b")) && rs.open(path, QStringLiteral("a")));
        const auto logBytes = [&log] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const auto add = [&rs](const QString& alias, const QString& name) {
            store::LogEntry e = entry(QStringLiteral("新增"));
            e.details = name;
            return rs.select(alias) && rs.append({name, 1}, &e);
        };
        const QByteArray before = logBytes();
        QVERIFY(add(QStringLiteral("a"), QStringLiteral("a1")));
        QCOMPARE(logBytes(), before);
        QCOMPARE(rs.stagedEntries(), qint64(1));
        QVERIFY(add(QStringLiteral("b"), QStringLiteral("b1")));
        QVERIFY(add(QStringLiteral("a"), QStringLiteral("a2")));
        store::LogEntry direct = entry(QStringLiteral("登录"));
        direct.details = QStringLiteral("direct");
        QVERIFY2(rs.log(direct), qPrintable(rs.lastError()));
        QCOMPARE(rs.stagedEntries(), qint64(0));

        QVERIFY(tamper(log,
                       "CREATE TRIGGER no_more BEFORE INSERT ON bd_log BEGIN "
                       "SELECT RAISE(ABORT, 'full'); END"));
        QVERIFY(add(QStringLiteral("a"), QStringLiteral("a3")));
        QVERIFY(!rs.settleLog());
        QCOMPARE(rs.stagedEntries(), qint64(1));
        QCOMPARE(rs.recordCount(), 3);
        QVERIFY(tamper(log, "DROP TRIGGER no_more"));
        QVERIFY2(rs.settleLog(), qPrintable(rs.lastError()));

        QStringList order;
        for (const store::LogEntry& e : allEntries(log))
            order << e.details;
        QCOMPARE(order, QStringList({"a1", "b1", "a2", "direct", "a3"}));
        QString error;
        QCOMPARE(store::ChangeLog::verify(log, &error), std::nullopt);
    }

    // A record file from outside (a package restored, a safety copy brought back) may hold
    // entries its own desk had not yet moved: they are dropped, never written into this log.
    void entriesOfAFileFromOutsideAreDropped() {
        const QString path = env.root() + QStringLiteral("/o.qh");
        const QString copy = env.root() + QStringLiteral("/o-copy.qh");
        const QString log = env.root() + QStringLiteral("/o-log.qh");
        const QString ourLog = env.root() + QStringLiteral("/o-ours.qh");
        QString error;
        {
            store::RecordStore rs;
            rs.setChangeLog(log, {path});
            QVERIFY(rs.create(path, kFields));
            QVERIFY(rs.open(path));
            store::LogEntry e = entry(QStringLiteral("新增"));
            QVERIFY(rs.append({QStringLiteral("B1"), 1}, &e));
            QVERIFY(QFile::copy(path, copy));
        }
        QVERIFY2(store::LogStage::drop(copy, &error), qPrintable(error));
        store::RecordStore rs;
        rs.setChangeLog(ourLog, {copy});
        QVERIFY(rs.open(copy));
        QCOMPARE(rs.recordCount(), 1);
        QVERIFY(rs.settleLog());
        QVERIFY(allEntries(ourLog).isEmpty());
        // The file it came from moved its own entry into its own log.
        QCOMPARE(allEntries(log).size(), 1);
    }

    // Modify logs each changed field with its old and new value, and the record's identity.
    void modifyLogsChangedFields() {
        const QString path = env.root() + QStringLiteral("/m.qh");
        const QString log = env.root() + QStringLiteral("/m-log.qh");
        store::RecordStore rs;
        rs.setChangeLog(log, {path},
                        [] { return QDateTime(QDate(2026, 12, 13), QTime(9, 30, 5)); });
        QVERIFY(rs.create(path, kFields));
        QVERIFY(rs.open(path));
        store::LogEntry add = entry(QStringLiteral("新增"));
        QVERIFY(rs.append({QStringLiteral("B1"), 1}, &add));
        const QList<store::FieldChange> added = {{QStringLiteral("出生编号"), {}, "B1"},
                                                 {QStringLiteral("值"), {}, "1"}};
        QCOMPARE(add.changes, added);
        store::LogEntry change = entry(QStringLiteral("修改"));
        QVERIFY(rs.modify({QStringLiteral("B1\t新\n行"), 1}, &change));
        const QList<store::FieldChange> changed = {
            {QStringLiteral("出生编号"), "B1", QStringLiteral("B1\t新\n行")}};
        QCOMPARE(change.changes, changed);
        QCOMPARE(change.birthNumber, QStringLiteral("B1\t新\n行"));
        QVERIFY(rs.settleLog());
        const QList<store::LogEntry> entries = allEntries(log);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[1].changes, changed);
        QCOMPARE(entries[1].recordId, add.recordId);
        QCOMPARE(entries[1].at, QDateTime(QDate(2026, 12, 13), QTime(9, 30, 5)));
    }
};

int main(int argc, char* argv[]) {
    if (argc == 4 && qstrcmp(argv[1], "--writer") == 0) {
        QCoreApplication app(argc, argv);
        return runWriter(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestChangeLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_changelog.moc"
