/*
 * Checks RecordStore's behaviour by running one set of tests twice, first on local SQLite record
 * files and then on tables of a PostgreSQL server. main() builds a test object for each run; the
 * second differs only in a flag that makeFile() and init() consult, so a test that gets its rows
 * from makeFile() need not know where they live. The rows come from fill(), whose letters and
 * numbers the expected values are worked out from. A test makes its own RecordStore as a local, so
 * the store is gone before cleanup() drops the connection. Between tests, init() empties the
 * folder and, on the server, the schema.
 */
#include "store/core/RecordStore.h"
#include "store/core/Text.h"
#include "store/server/ServerTable.h"
#include "support/TestEnv.h"
#include "support/TestServer.h"

#include <QFile>
#include <QtTest>

#include <sqlite3.h>

using store::FieldKind;
using store::RecordStore;

namespace {

// The order is part of the tests: fields are addressed by 1-based position, so 1 is 省, 4 is 时间 and
// 5 is 备注. The number after a Text kind is its limit in bytes, not characters: 20 holds ten
// Chinese characters at two bytes apiece.
const store::FieldList kFields = {
    {QStringLiteral("省"), FieldKind::Text, 20},   {QStringLiteral("数量"), FieldKind::Integer, 0},
    {QStringLiteral("作废"), FieldKind::YesNo, 0}, {QStringLiteral("时间"), FieldKind::DateTime, 0},
    {QStringLiteral("备注"), FieldKind::Text, 6},
};

// Builds a local time; hour and minute default to midnight, which is what fill() stores.
QDateTime at(int y, int m, int d, int h = 0, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Row i, counted from 0, gets the letter 'a' + i, the number i + 1 and day i + 1 of September
// 2003, so row 2 is c, 3, 2003-09-03. Keep rows at 30 or below, as day 31 would not be a valid
// date. Rows are appended to whichever file is current.
void fill(RecordStore& rs, int rows) {
    for (int i = 0; i < rows; ++i) {
        // Only four of the five values are given; 备注 is left to the store's empty value.
        QVERIFY2(rs.append({QString(QChar('a' + i)), i + 1, false, at(2003, 9, i + 1)}),
                 qPrintable(rs.lastError()));
    }
}

// A local record file with rows named a, b, c … (field 省), 数量 = position.
void makeLocalFile(RecordStore& rs, const QString& path, int rows) {
    // create() only makes the file; the open() after it is what makes it current, so that fill()
    // has something to append to.
    QVERIFY2(rs.create(path, kFields), qPrintable(rs.lastError()));
    QVERIFY(rs.open(path));
    fill(rs, rows);
}

// Collects 省 in record order, including records marked as removed but not yet packed. It reads by
// scan().
QStringList names(RecordStore& rs) {
    QStringList out;
    if (!rs.scan([&out](int, const store::Record& r) {
            out << r.text(QStringLiteral("省"));
            return true;
        })) {
        // A failed read adds an extra entry, so a comparison with the expected names fails and
        // shows the reason instead of a merely shorter list.
        out << QStringLiteral("(read failed: %1)").arg(rs.lastError());
    }
    return out;
}

}  // namespace

// The semantics of the store, run against a local record file; TestRecordStoreOnServer runs
// the same against a table on a PostgreSQL server.
class TestRecordStore : public QObject {
    Q_OBJECT
    test::TestEnv env;

protected:
    // Set before QTest::qExec() starts, because initTestCase() already depends on it.
    bool m_onServer = false;
    // Held for the whole run of the class, whereas m_link is opened anew for each test; cleanup()
    // lets go of the link before cleanupTestCase() drops this. Both stay null in the local run.
    std::unique_ptr<test::ServerDatabase> m_database;
    std::shared_ptr<store::server::PgConnection> m_link;

    // The table "t" of "t.qh" on the server, or the local file, opened under "t".
    void makeFile(RecordStore& rs, const QString& path, int rows) {
        // Both branches must end in the same state: the file open, current, known by its base name
        // and holding the filled rows.
        if (!m_onServer) {
            makeLocalFile(rs, path, rows);
            return;
        }
        namespace server = store::server;
        QString error;
        QVERIFY2(server::ServerTable::create(m_link, path, kFields, &error), qPrintable(error));
        auto table = server::ServerTable::open(m_link, path, &error);
        QVERIFY2(table, qPrintable(error));
        // The store takes over the table. The alias is passed explicitly as the base name, "t" for
        // "t.qh", which is the alias open() gives a local file when none is named.
        QVERIFY(rs.adopt(std::move(table), QFileInfo(path).completeBaseName()));
        fill(rs, rows);
    }

private slots:
    void initTestCase() {
        if (m_onServer) {
            // Without a server the outcome depends on the environment: a failure where one is
            // required, otherwise a skip. QSKIP in initTestCase() skips the test functions of the
            // whole class.
            if (test::serverConnection().isEmpty()) {
                QVERIFY2(!test::serverRequired(), "BIRTHDESK_TEST_DATABASE is not set");
                QSKIP(
                    "no PostgreSQL test server (scripts/pg-test-server.sh, "
                    "BIRTHDESK_TEST_DATABASE)");
            }
            m_database = std::make_unique<test::ServerDatabase>();
            QVERIFY2(m_database->isValid(), qPrintable(m_database->error()));
        }
    }

    void cleanupTestCase() { m_database.reset(); }

    void init() {
        // Tests reuse names such as t.qh, and create() refuses a file that exists, so leftovers of
        // the previous test would make the next one fail.
        for (const QString& f : QDir(env.root()).entryList(QDir::Files))
            QFile::remove(env.root() + '/' + f);
        if (!m_onServer)
            return;
        QString error;
        m_link = store::server::PgConnection::open(m_database->connection(), &error);
        QVERIFY2(m_link, qPrintable(error));
        // Each test starts on an empty database.
        QVERIFY2(m_link->run("DROP SCHEMA public CASCADE", &error) &&
                     m_link->run("CREATE SCHEMA public", &error),
                 qPrintable(error));
    }

    void cleanup() { m_link.reset(); }

    void positions() {
        RecordStore rs;
        makeFile(rs, "t.qh", 3);
        QCOMPARE(rs.currentAlias(), QStringLiteral("t"));
        QCOMPARE(rs.recordCount(), 3);
        QCOMPARE(rs.recordNumber(), 3);  // an append leaves the new record current
        rs.first();
        QCOMPARE(rs.readText("省"), QStringLiteral("a"));
        rs.skip();
        QCOMPARE(rs.readInt("数量"), 2);
        // With three records, 4 is a legal position that holds no record; reading there yields an
        // empty value rather than that of the last record.
        rs.go(4);  // count + 1 is the past-end position
        QVERIFY(rs.pastEnd());
        QCOMPARE(rs.recordNumber(), 4);
        QCOMPARE(rs.readText("省"), QString());
        rs.last();
        QVERIFY(!rs.pastEnd());
        QCOMPARE(rs.readText("省"), QStringLiteral("c"));
        // Fields can be read by name or by 1-based position; 4 is 时间.
        QCOMPARE(rs.read(4).toDateTime(), at(2003, 9, 3));
        QCOMPARE(rs.fieldCount(), 5);
        QCOMPARE(rs.fieldName(2), QStringLiteral("数量"));
    }

    void emptyValues() {
        RecordStore rs;
        makeFile(rs, "t.qh", 0);
        // An append with no values still makes a record, and a field left out gets the empty value
        // of its kind: empty text, 0, false or the empty date-time.
        QVERIFY(rs.append({}));
        QCOMPARE(rs.read("省"), QVariant(QString()));
        QCOMPARE(rs.read("数量"), QVariant(0));
        QCOMPARE(rs.read("作废"), QVariant(false));
        QCOMPARE(rs.readDateTime("时间"), store::emptyDateTime());
    }

    void modifyKeepsOmittedValues() {
        RecordStore rs;
        makeFile(rs, "t.qh", 2);
        rs.first();
        // A null QVariant keeps the stored value, and so does leaving off the end of the list: 省
        // is kept by the null, 时间 because the list stops after 42. In append() an omitted value
        // means the kind's empty value instead.
        QVERIFY(rs.modify({QVariant(), 42}));
        QCOMPARE(rs.readText("省"), QStringLiteral("a"));
        QCOMPARE(rs.readInt("数量"), 42);
        QCOMPARE(rs.readDateTime("时间"), at(2003, 9, 1));
        rs.go(2);
        QCOMPARE(rs.readInt("数量"), 2);
    }

    void packRenumbers() {
        RecordStore rs;
        makeFile(rs, "t.qh", 5);
        // remove() only marks, so numbers hold still and go(4) below still means d. Once b and d
        // are packed away, a, c and e are numbered 1 to 3 and the next append becomes 4.
        rs.go(2);
        QVERIFY(rs.remove());
        QVERIFY(rs.current()->isDeleted());
        QCOMPARE(rs.recordCount(), 5);  // marked, still there until pack
        rs.go(4);
        QVERIFY(rs.remove());
        QVERIFY(rs.pack());
        QCOMPARE(rs.recordCount(), 3);
        QCOMPARE(names(rs), QStringList({"a", "c", "e"}));
        rs.go(3);
        QCOMPARE(rs.readText("省"), QStringLiteral("e"));
        QVERIFY(rs.append({QStringLiteral("f")}));
        QCOMPARE(rs.recordNumber(), 4);
        QCOMPARE(names(rs), QStringList({"a", "c", "e", "f"}));
    }

    // The record last read is kept for the next read only while its position still holds it.
    void readAfterPackIsOfTheRecordNowThere() {
        RecordStore rs;
        makeFile(rs, "t.qh", 3);
        rs.first();
        QVERIFY(rs.remove());
        // This read is needed for the test: it makes a, marked as removed, the record last read.
        // After the pack position 1 holds b, and a store that went by the number alone would still
        // answer with a and its mark.
        QVERIFY(rs.current()->isDeleted());
        QVERIFY(rs.pack());
        rs.first();
        QCOMPARE(rs.readText("省"), QStringLiteral("b"));
        QVERIFY(!rs.current()->isDeleted());
    }

    void find() {
        RecordStore rs;
        makeFile(rs, "t.qh", 5);
        rs.go(2);
        const auto even = [](const store::Record& r) { return r.integer("数量") % 2 == 0; };
        // The search includes the current record, so a caller that wants the next match must
        // skip() first; without that, the second find() would stop at 2 again. From 5, the last
        // record and an odd one, it finds nothing and returns false.
        QVERIFY(rs.find(even));
        QCOMPARE(rs.recordNumber(), 2);  // from the current record on
        rs.skip();
        QVERIFY(rs.find(even));
        QCOMPARE(rs.recordNumber(), 4);
        rs.skip();
        QVERIFY(!rs.find(even));
    }

    void copyMatchingKeepsSourceLink() {
        RecordStore rs;
        makeFile(rs, "t.qh", 5);
        rs.go(2);
        // Matches a, c and e (1, 3, 5), so c is record 2 in the copy but record 3 in the source.
        // The differing numbers let the checks below tell a position from an identity.
        const auto odd = [](const store::Record& r) { return r.integer("数量") % 2 == 1; };
        QVERIFY2(rs.copyMatching("cx.qh", odd), qPrintable(rs.lastError()));
        QCOMPARE(rs.currentAlias(), QStringLiteral("t"));
        QCOMPARE(rs.recordNumber(), 2);  // current file and record unchanged

        QVERIFY(rs.open("cx.qh"));
        QCOMPARE(rs.fieldCount(), 5);
        QCOMPARE(names(rs), QStringList({"a", "c", "e"}));
        rs.go(2);
        // origin() is the identity of the record copied from, and goToId() in the source takes it.
        // It is not a record number, and a record copied from a copy passes on the first origin,
        // not the identity it had in between.
        const qint64 origin = rs.current()->origin();
        QVERIFY(origin != 0);
        // A copy of a copy still leads back to the original record.
        QVERIFY(
            rs.copyMatching("cx1.qh", [](const store::Record& r) { return r.text("省") == "c"; }));
        QVERIFY(rs.open("cx1.qh"));
        QCOMPARE(rs.recordCount(), 1);
        QCOMPARE(rs.current()->origin(), origin);

        QVERIFY(rs.select("t"));
        QVERIFY(rs.goToId(origin));
        QCOMPARE(rs.readText("省"), QStringLiteral("c"));
        QCOMPARE(rs.recordNumber(), 3);
        // The link survives a pack of the source.
        rs.first();
        // Removing a moves c from number 3 to number 2; only the identity still leads to it.
        QVERIFY(rs.remove());
        QVERIFY(rs.pack());
        QVERIFY(rs.goToId(origin));
        QCOMPARE(rs.readText("省"), QStringLiteral("c"));
    }

    void narrowScanStillReadsEveryField() {
        RecordStore rs;
        makeFile(rs, "t.qh", 4);
        QStringList seen;
        // The field list says what to decode up front and does not restrict what the visitor may
        // read. A name the file lacks does not make the scan fail.
        QVERIFY(rs.scan(
            [&seen](int number, const store::Record& r) {
                // 数量 is decoded by the scan, 省 and 时间 are fetched on demand.
                seen << QStringLiteral("%1:%2:%3:%4")
                            .arg(number)
                            .arg(r.integer("数量"))
                            .arg(r.text("省"), store::formatDate(r.dateTime("时间")));
                // Returning false ends the scan after the third record, so d is not visited;
                // scan() still returns true, since stopping early is not an error.
                return number < 3;
            },
            {QStringLiteral("数量"), QStringLiteral("no such field")}));
        QCOMPARE(seen, QStringList({"1:1:a:2003-09-01", "2:2:b:2003-09-02", "3:3:c:2003-09-03"}));
    }

    void datePartOfDateTimes() {
        RecordStore rs;
        makeFile(rs, "t.qh", 2);
        // Has no date, so it stores the empty date-time, whose date part is 1899-12-30 in the
        // expected list.
        QVERIFY(rs.append({QStringLiteral("empty")}));
        QList<QDate> scanned, fetched;
        // The same date is read along two paths: this scan decodes 时间 itself, while the next one
        // names only 省 and has to fetch 时间 on demand. Both must give the same days.
        QVERIFY(rs.scan(
            [&](int, const store::Record& r) {
                scanned << r.date(4);
                return true;
            },
            {QStringLiteral("时间")}));
        QVERIFY(rs.scan(
            [&](int, const store::Record& r) {
                fetched << r.date(4);
                return true;
            },
            {QStringLiteral("省")}));
        const QList<QDate> expected = {QDate(2003, 9, 1), QDate(2003, 9, 2), QDate(1899, 12, 30)};
        QCOMPARE(scanned, expected);
        QCOMPARE(fetched, expected);
        rs.go(2);
        QCOMPARE(rs.current()->date(4), QDate(2003, 9, 2));
        QVERIFY(!rs.current()->date(1).isValid());  // not a date-time field
    }

    void narrowCopyCopiesWholeRecords() {
        RecordStore rs;
        makeFile(rs, "t.qh", 5);
        // The list covers what the condition reads, here only 数量, and does not limit what is
        // copied: d and e (4 and 5) arrive with their names, dates and origins.
        QVERIFY(rs.copyMatching("cx.qh",
                                [](const store::Record& r) { return r.integer("数量") > 3; },
                                {QStringLiteral("数量")}));
        QVERIFY(rs.open("cx.qh"));
        QCOMPARE(names(rs), QStringList({"d", "e"}));
        rs.last();
        QCOMPARE(rs.readDateTime("时间"), at(2003, 9, 5));
        const qint64 origin = rs.current()->origin();
        QVERIFY(rs.select("t"));
        QVERIFY(rs.goToId(origin));
        QCOMPARE(rs.readText("省"), QStringLiteral("e"));
    }

    // Copies of files with other fields, made one after the other, each hold their own
    // source's fields and records.
    void copiesOfOtherFieldsKeepTheirOwn() {
        RecordStore rs;
        // Uses a local file in the server run as well, since w.qh beside it is made by create()
        // and open().
        makeLocalFile(rs, "t.qh", 3);
        store::FieldList wider = kFields;
        wider.append({QStringLiteral("编号"), FieldKind::Text, 12});
        QVERIFY(rs.create("w.qh", wider));
        QVERIFY(rs.open("w.qh"));
        QVERIFY(rs.append({QStringLiteral("w"), 7, true, at(2004, 1, 2), QString(), u"N1"_qs}));
        const auto all = [](const store::Record&) { return true; };
        // Alternating five and six fields makes each copy follow one of a different layout, so
        // anything kept over from the previous copy would show up as wrong fields or values.
        for (const char* source : {"t", "w", "t", "w"}) {
            QVERIFY(rs.select(source));
            // Fields and rows are taken before the copy is opened, because opening it makes it the
            // current file.
            const store::FieldList fields = rs.fields();
            const QList<QVariantList> rows = [&] {
                QList<QVariantList> out;
                (void)rs.scan([&](int, const store::Record& r) {
                    QVariantList row;
                    for (int i = 1; i <= fields.size(); ++i)
                        row << r.value(i);
                    out << row;
                    return true;
                });
                return out;
            }();
            // copyMatching() refuses a target that is open, so the copy of the previous round is
            // closed first; in the first round there is none. The file itself remains and is
            // replaced, unlike with create(), which refuses an existing file.
            rs.close("copy");
            QVERIFY2(rs.copyMatching("copy.qh", all), qPrintable(rs.lastError()));
            QVERIFY(rs.open("copy.qh", "copy"));
            QCOMPARE(rs.fields(), fields);
            QList<QVariantList> copied;
            QVERIFY(rs.scan([&](int, const store::Record& r) {
                QVariantList row;
                for (int i = 1; i <= fields.size(); ++i)
                    row << r.value(i);
                copied << row;
                return true;
            }));
            QCOMPARE(copied, rows);
        }
    }

    void copyMatchingRefusesOpenTarget() {
        RecordStore rs;
        makeFile(rs, "t.qh", 2);
        QVERIFY(rs.copyMatching("cx.qh", [](const store::Record&) { return true; }));
        QVERIFY(rs.open("cx.qh"));
        QVERIFY(rs.select("t"));
        // This condition matches nothing, so had the target been overwritten, cx would now be
        // empty; its two records show that the refusal came before any change.
        QVERIFY(!rs.copyMatching("cx.qh", [](const store::Record&) { return false; }));
        QVERIFY(rs.select("cx"));
        QCOMPARE(rs.recordCount(), 2);
    }

    void appendFile() {
        RecordStore rs;
        // The source of appendFile() is a local file in both runs. It is made first so that t,
        // opened second, is the current file that receives the records.
        makeLocalFile(rs, "other.qh", 2);
        makeFile(rs, "t.qh", 3);
        QVERIFY2(rs.appendFile("other.qh"), qPrintable(rs.lastError()));
        QCOMPARE(names(rs), QStringList({"a", "b", "c", "a", "b"}));

        // The appended records are reachable by number and by identity.
        QCOMPARE(rs.recordNumber(), 5);
        QCOMPARE(rs.readText("省"), QStringLiteral("b"));
        const qint64 last = rs.current()->id();
        rs.first();
        QVERIFY(rs.goToId(last));
        QCOMPARE(rs.recordNumber(), 5);

        // Lacks four of the fields, and a source with other fields is refused. create() leaves t
        // current, so the refusal is about the source alone.
        QVERIFY(rs.create("foreign.qh", {{QStringLiteral("省"), FieldKind::Text, 20}}));
        QVERIFY(!rs.appendFile("foreign.qh"));
        QVERIFY(!rs.lastError().isEmpty());
        QFile garbage("garbage.qh");
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // Long enough to fill whole pages, yet not a database, so it is refused for its content
        // rather than for being too short.
        garbage.write(QByteArray(8192, 'x'));
        garbage.close();
        QVERIFY(!rs.appendFile("garbage.qh"));
        QVERIFY(!rs.appendFile("missing.qh"));
        // After three refusals both the count and the current record are as they were.
        QCOMPARE(rs.recordCount(), 5);
        QCOMPARE(rs.recordNumber(), 5);
        // A refused source leaves nothing attached: the next append works. The last record is
        // gone first, so the new ids do not follow on from the last id present.
        QVERIFY(rs.remove());
        QVERIFY(rs.pack());
        QVERIFY2(rs.appendFile("other.qh"), qPrintable(rs.lastError()));
        QCOMPARE(names(rs), QStringList({"a", "b", "c", "a", "a", "b"}));
        // The identity of the packed record is not given out again. If it were, an origin kept in
        // some copy would lead to an unrelated new record.
        QVERIFY(rs.current()->id() > last);
        for (int number = 1; number <= rs.recordCount(); ++number) {
            rs.go(number);
            const qint64 id = rs.current()->id();
            // Moves away first, so that goToId() has to find the record and cannot pass by staying
            // where it is.
            rs.first();
            QVERIFY(rs.goToId(id));
            QCOMPARE(rs.recordNumber(), number);
        }
    }

    // The reads that skip QVariant agree with value(), whether the scan decoded the field or
    // fetches it by id.
    void rawReads_data() {
        // These are the fields the scan is asked to decode; the test reads 省 and 时间 whichever row
        // is run, so "fetched", which names only 数量, forces both through the lookup by id.
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("decoded") << QStringList{QStringLiteral("省"), QStringLiteral("时间")};
        QTest::newRow("fetched") << QStringList{QStringLiteral("数量")};
        QTest::newRow("all") << QStringList();
    }

    void rawReads() {
        QFETCH(QStringList, fields);
        RecordStore rs;
        makeFile(rs, "t.qh", 1);
        // Text that mixes Chinese with ASCII signs, and a leap day at 23:59, so that lost
        // characters or a shifted time would show.
        QVERIFY(rs.append({QStringLiteral("河北 <&>"), 2, true, at(2004, 2, 29, 23, 59)}));
        QVERIFY(rs.append({}));
        QStringList texts;
        QList<QDateTime> times;
        QVERIFY(rs.scan(
            [&](int, const store::Record& r) {
                texts << QString::fromUtf8(r.utf8(1));
                const auto [date, time] = r.dateAndTime(4);
                times << QDateTime(date, time);
                // QCOMPARE and QVERIFY leave the enclosing function with a plain return, which
                // does not compile in a visitor that returns bool; the inner lambda returns void
                // and gives them a place to stand.
                [&] {
                    QCOMPARE(texts.last(), r.text("省"));
                    QCOMPARE(times.last(), r.dateTime("时间"));
                    QVERIFY(r.utf8(2).isEmpty());  // not a text field
                    QVERIFY(!r.dateAndTime(1).first.isValid());
                }();
                return true;
            },
            fields));
        QCOMPARE(texts, QStringList({"a", "河北 <&>", ""}));
        QCOMPARE(times,
                 QList<QDateTime>({at(2003, 9, 1), at(2004, 2, 29, 23, 59), at(1899, 12, 30)}));
    }

    void refusedWrites_data() {
        // position is the 1-based field and error the start of the expected message. The length
        // cases pin the limit too: eleven Chinese characters are 22 bytes against 20, and "abcde中"
        // is 5 + 2 = 7 against 6, so the last character would be cut in half.
        QTest::addColumn<int>("position");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("21 bytes") << 1 << QVariant(QString(21, 'x')) << "字段“省”最多20字节";
        QTest::newRow("11 Chinese")
            << 1 << QVariant(QStringLiteral("一二三四五六七八九十一")) << "字段“省”最多20字节";
        QTest::newRow("straddles")
            << 5 << QVariant(QStringLiteral("abcde中")) << "字段“备注”最多6字节";
        QTest::newRow("outside GBK") << 1 << QVariant(QStringLiteral("a\U0001F600")) << "字段“省”";
        QTest::newRow("not a number") << 2 << QVariant(QStringLiteral("12x")) << "字段“数量”";
        QTest::newRow("not a date") << 4 << QVariant(QStringLiteral("2003-13-45")) << "字段“时间”";
        // Eight digits give a day without a time. The typed form accepted below has twelve, as in
        // 200309050807.
        QTest::newRow("half a date") << 4 << QVariant(QStringLiteral("20030905")) << "字段“时间”";
        QTest::newRow("lone surrogate") << 1 << QVariant(QString(QChar(0xD800))) << "字段“省”";
        QTest::newRow("year 12345")
            << 4 << QVariant(QDateTime(QDate(12345, 1, 1), QTime(0, 0))) << "字段“时间”";
        QTest::newRow("year -5") << 4 << QVariant(QDateTime(QDate(-5, 1, 1), QTime(0, 0)))
                                 << "字段“时间”";
        QTest::newRow("fraction as text") << 2 << QVariant(QStringLiteral("1.9")) << "字段“数量”";
        // Fractions are refused, not rounded, while -15.0 is accepted below as -15.
        QTest::newRow("fraction") << 2 << QVariant(-15.5) << "字段“数量”";
        QTest::newRow("yes/no 否") << 3 << QVariant(QStringLiteral("否")) << "字段“作废”";
        QTest::newRow("yes/no abc") << 3 << QVariant(QStringLiteral("abc")) << "字段“作废”";
        // Of the numbers tried for a yes/no field, 1 and 0 are accepted below; 2 is not taken as
        // "true because not zero".
        QTest::newRow("yes/no 2") << 3 << QVariant(2) << "字段“作废”";
    }

    void refusedWrites() {
        QFETCH(int, position);
        QFETCH(QVariant, value);
        QFETCH(QString, error);
        RecordStore rs;
        makeFile(rs, "t.qh", 1);
        // Nulls fill the places before the tested field: for position 4 the list is three nulls
        // and the value. modify() reads them as "keep" and append() as "empty", so only the last
        // value can be the cause of a refusal.
        QVariantList values;
        for (int i = 1; i < position; ++i)
            values << QVariant();
        values << value;
        QVERIFY(!rs.modify(values));
        QVERIFY2(rs.lastError().startsWith(error), qPrintable(rs.lastError()));
        QVERIFY(!rs.append(values));
        // A refused append leaves no record behind, and the reads below show that the refused
        // modify() did not change the first record either.
        QCOMPARE(rs.recordCount(), 1);
        rs.first();
        QCOMPARE(rs.readText("省"), QStringLiteral("a"));
        QCOMPARE(rs.readInt("数量"), 1);
        QCOMPARE(rs.readDateTime("时间"), at(2003, 9, 1));
    }

    void acceptedWrites_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("stored");
        // Exactly at the limit: 10 × 2 = 20 bytes. One character more is the refused "11 Chinese"
        // case.
        QTest::newRow("ten Chinese fill 20")
            << 1 << QVariant(QStringLiteral("一二三四五六七八九十"))
            << QVariant(QStringLiteral("一二三四五六七八九十"));
        QTest::newRow("typed date-time")
            << 4 << QVariant(QStringLiteral("200309050807")) << QVariant(at(2003, 9, 5, 8, 7));
        QTest::newRow("shown date-time")
            << 4 << QVariant(QStringLiteral("2003-09-05 08:07")) << QVariant(at(2003, 9, 5, 8, 7));
        // An empty text clears the date, unlike a null, which would keep the stored one.
        QTest::newRow("empty date-time")
            << 4 << QVariant(QString()) << QVariant(store::emptyDateTime());
        QTest::newRow("whole number") << 2 << QVariant(-15.0) << QVariant(-15);
        QTest::newRow("yes from 1") << 3 << QVariant(1) << QVariant(true);
        QTest::newRow("yes from text") << 3 << QVariant(QStringLiteral("true")) << QVariant(true);
        QTest::newRow("no from 0") << 3 << QVariant(0) << QVariant(false);
        QTest::newRow("number text") << 2 << QVariant(QStringLiteral("220")) << QVariant(220);
    }

    void acceptedWrites() {
        QFETCH(int, position);
        QFETCH(QVariant, value);
        QFETCH(QVariant, stored);
        RecordStore rs;
        makeFile(rs, "t.qh", 1);
        QVariantList values;
        for (int i = 1; i < position; ++i)
            values << QVariant();
        values << value;
        QVERIFY2(rs.modify(values), qPrintable(rs.lastError()));
        // Compares what is read back, so the conversion to the field's kind is checked along with
        // the acceptance.
        QCOMPARE(rs.read(position), stored);
    }

    void openRefuses_data() {
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::addColumn<bool>("whole");          // with the check of every page
        for (const bool whole : {true, false}) {
            const char* check = whole ? "whole" : "header";
            QTest::addRow("missing, %s", check) << QByteArray() << whole;
            QTest::addRow("plain text, %s", check) << QByteArray("not a record file\n") << whole;
            // "foreign" and "damaged" are not file contents but keywords: openRefuses() builds a
            // real record file for them and then alters it. Other non-empty content is written as
            // it stands.
            QTest::addRow("foreign SQLite, %s", check) << QByteArray("foreign") << whole;
            QTest::addRow("damaged, %s", check) << QByteArray("damaged") << whole;
        }
    }

    void openRefuses() {
        QFETCH(QByteArray, content);
        QFETCH(bool, whole);
        if (m_onServer)
            QSKIP("a matter of local record files");
        const QString path = QStringLiteral("bad.qh");
        if (content == "foreign") {
            RecordStore rs;
            makeFile(rs, path, 0);
            // The store must let go of the file before its bytes are edited directly.
            rs.closeAll();
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            const int at = bytes.indexOf("birthdesk-record-file");
            // indexOf() gives -1 when the marker is absent, and the edit below would then have no
            // valid place. Changing one letter of it leaves a readable SQLite database that no
            // longer bears the marker of a record file.
            QVERIFY(at > 0);
            bytes[at] = 'B';
            // readAll() left the position at the end; without the seek the bytes would be added
            // after the old content instead of replacing it.
            f.seek(0);
            f.write(bytes);
        } else if (content == "damaged") {
            RecordStore rs;
            makeFile(rs, path, 0);
            // Enough rows to take the file beyond two pages of 4096 bytes, so that the overwritten
            // stretch lies inside it.
            for (int i = 0; i < 200; ++i)
                QVERIFY(rs.append({QStringLiteral("行%1").arg(i), i}));
            rs.closeAll();
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > 8192);
            // The first page stays intact, so the file still begins as a proper database; the
            // damage must be noticed by the header check as well as by the check of every page.
            f.seek(4096);  // the second page, header included
            f.write(QByteArray(3000, '\xAB'));
        } else if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        RecordStore rs;
        QVERIFY(!rs.open(path, {}, whole ? store::OpenCheck::Whole : store::OpenCheck::Header));
        QVERIFY(!rs.lastError().isEmpty());
        // A refused open leaves nothing registered under the alias it would have had.
        QVERIFY(!rs.isOpen("bad"));
    }

    // Numbers follow the identities whatever the marks, in files with and without the index
    // the identities are read from; an older file gets the index on its first open.
    void reopenKeepsOrder_data() {
        QTest::addColumn<bool>("older");
        QTest::newRow("indexed") << false;
        QTest::newRow("older file") << true;
    }

    void reopenKeepsOrder() {
        QFETCH(bool, older);
        if (m_onServer)
            QSKIP("a matter of local record files");
        {
            // The inner block closes the store before the file is opened directly through SQLite
            // below.
            RecordStore rs;
            makeFile(rs, "t.qh", 6);
            for (const int n : {1, 4, 5}) {
                rs.go(n);
                QVERIFY(rs.remove());
            }
        }
        // Looks through a connection of its own, so it sees what is in the file and not what a
        // store holds in memory.
        const auto indexCount = [] {
            sqlite3* db = nullptr;
            sqlite3_open("t.qh", &db);
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name='bd_ids'", -1,
                               &stmt, nullptr);
            sqlite3_step(stmt);
            const int n = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
            sqlite3_close(db);
            return n;
        };
        QCOMPARE(indexCount(), 1);
        if (older) {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open("t.qh", &db), SQLITE_OK);
            // Makes the file look like an older one by taking away the index; the records and
            // their marks are untouched.
            QCOMPARE(sqlite3_exec(db, "DROP INDEX bd_ids", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
            QCOMPARE(indexCount(), 0);
        }
        RecordStore rs;
        QVERIFY(rs.open("t.qh", {}, store::OpenCheck::Header));
        // The records marked above are still listed, because nothing was packed. The extra
        // parentheses keep the preprocessor from splitting the braced list at its commas.
        QCOMPARE(names(rs), (QStringList{"a", "b", "c", "d", "e", "f"}));
        QString marks;
        for (int n = 1; n <= rs.recordCount(); ++n) {
            rs.go(n);
            marks += rs.current()->isDeleted() ? 'x' : '-';
            QCOMPARE(rs.readInt(QStringLiteral("数量")), n);
        }
        // One sign per record: 1, 4 and 5 were removed, which gives x--xx-.
        QCOMPARE(marks, QStringLiteral("x--xx-"));
        // Opening with the header check alone is enough to bring the index back.
        QCOMPARE(indexCount(), 1);
    }

    // A range is read by number without moving the current record or touching the last error.
    void scanRange_data() {
        // Expected values refer to the five records left once c is deleted: a, b, d, e, f. A range
        // is cut to the numbers that exist: -3 with count 6 covers -3 to 2, of which only 1 and 2
        // are records.
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("seen");  // number:name, …
        QTest::newRow("middle") << 2 << 2 << "2b 3d";
        QTest::newRow("to the end") << 4 << 10 << "4e 5f";
        QTest::newRow("from before the first") << -3 << 6 << "1a 2b";
        QTest::newRow("past the end") << 6 << 3 << "";
        QTest::newRow("none") << 2 << 0 << "";
    }

    void scanRange() {
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(QString, seen);
        RecordStore rs;
        makeFile(rs, "t.qh", 6);
        rs.go(3);
        // deleteCurrent() takes the record out at once, with no mark and no pack.
        QVERIFY(rs.deleteCurrent());  // from here on numbers and identities differ
        QCOMPARE(names(rs), (QStringList{"a", "b", "d", "e", "f"}));
        QVERIFY(!rs.select("nothing"));
        // Provokes a known error text to hold on to; the scans below must leave it in place,
        // including the one that fails on an unknown alias.
        const QString error = rs.lastError();
        QVERIFY(rs.select("t"));  // a failed select leaves nothing current
        rs.go(2);
        QStringList got;
        // Names its file by alias and so does not depend on the current one; the checks after it
        // confirm that record 2 stays current.
        QVERIFY(rs.scanRange("t", first, count,
                             [&](int number, const store::Record& r) {
                                 got << QString::number(number) + r.text(QStringLiteral("省"));
                                 return true;
                             },
                             {QStringLiteral("省")}));
        QCOMPARE(got.join(' '), seen);
        QCOMPARE(rs.recordNumber(), 2);
        QCOMPARE(rs.readText(QStringLiteral("省")), QStringLiteral("b"));
        QVERIFY(!rs.scanRange("nothing", 1, 1, [](int, const store::Record&) { return true; }));
        QCOMPARE(rs.lastError(), error);
    }

    // A visitor may read the same rows again while its scan goes on; each scan sees its own.
    void scanInsideScan() {
        RecordStore rs;
        makeFile(rs, "t.qh", 4);
        QStringList got;
        QVERIFY(rs.scanRange("t", 1, 4,
                             [&](int number, const store::Record& outer) {
                                 QString inner;
                                 // Reads this record and the next, so the inner and outer scans
                                 // overlap: record 1 gives ab, and record 4, with nothing after
                                 // it, gives just d.
                                 const bool ok = rs.scanRange("t", number, 2,
                                                              [&](int, const store::Record& r) {
                                                                  inner +=
                                                                      r.text(QStringLiteral("省"));
                                                                  return true;
                                                              },
                                                              {QStringLiteral("省")});
                                 // The outer record is read after the inner scan has finished, so
                                 // a row shared between the two scans would show the wrong letter
                                 // here.
                                 got << outer.text(QStringLiteral("省")) + ':' + inner;
                                 return ok;
                             },
                             {QStringLiteral("省")}));
        QCOMPARE(got.join(' '), QStringLiteral("a:ab b:bc c:cd d:d"));
    }

    void createRefusesExistingFile() {
        if (m_onServer)
            QSKIP("a matter of local record files");
        RecordStore rs;
        makeFile(rs, "t.qh", 2);
        // With the file closed, the refusal can only be due to its existence, and the count
        // afterwards shows the contents were kept.
        rs.closeAll();
        QVERIFY(!rs.create("t.qh", kFields));
        QVERIFY(rs.open("t.qh"));
        QCOMPARE(rs.recordCount(), 2);
    }

    void aliases() {
        if (m_onServer)
            QSKIP("a matter of local record files");
        RecordStore rs;
        makeFile(rs, "one.qh", 1);
        makeFile(rs, "two.qh", 2);
        // The same file is now open under two aliases, "one" and "first", and the newly opened one
        // is current.
        QVERIFY(rs.open("one.qh", "first"));
        QCOMPARE(rs.currentAlias(), QStringLiteral("first"));
        QVERIFY(rs.select("two"));
        QCOMPARE(rs.recordCount(), 2);
        // Without an alias, close() closes the current file, here "two", and no other takes its
        // place; append() then fails instead of picking one.
        rs.close();
        QVERIFY(!rs.isOpen("two"));
        QVERIFY(rs.currentAlias().isEmpty());
        QVERIFY(!rs.append({}));
        QVERIFY(!rs.select("two"));
        // A failed select leaves nothing current: a write meant for "two" never reaches "first".
        QVERIFY(rs.select("first"));
        QVERIFY(!rs.select("two"));
        QVERIFY(rs.currentAlias().isEmpty());
        QVERIFY(!rs.append({}));
        QVERIFY(rs.select("first"));
        // Still one record: neither of the refused appends reached this file.
        QCOMPARE(rs.recordCount(), 1);
        rs.closeAll();
        QVERIFY(!rs.isOpen("one"));
    }
};

// Inherits the test slots, which QTest finds through the meta-object, so a test added to the base
// class also runs on the server unless it skips itself.
class TestRecordStoreOnServer : public TestRecordStore {
    Q_OBJECT

public:
    // Assigned in the body because a base class member cannot be set in the initializer list of a
    // derived class.
    TestRecordStoreOnServer() { m_onServer = true; }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int failed = 0;
    {
        // The block destroys this object, with its TestEnv, before the server run creates its own.
        TestRecordStore onFile;
        failed |= QTest::qExec(&onFile, argc, argv);
    }
    {
        TestRecordStoreOnServer onServer;
        // qExec() returns a count of failures. Combining with |= keeps the result non-zero if
        // either run failed, but it is not a sum: 1 and 1 give 1.
        failed |= QTest::qExec(&onServer, argc, argv);
    }
    return failed;
}

#include "tst_recordstore.moc"
