// The query index answers exactly as testing every record does: on generated records full of
// polyphones, after every kind of write, and after a write it did not see.
#include "query/core/Query.h"
#include "store/core/DataFiles.h"
#include "store/core/QueryIndex.h"
#include "store/core/ReadingKeys.h"
#include "store/core/RecordStore.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <set>

using query::QueryCondition;
Q_DECLARE_METATYPE(query::QueryCondition)

namespace {

enum Field {
    Name = 0,
    BirthTime = 1,
    Sex = 2,
    Health = 3,
    Mother = 4,
    Father = 5,
    Hospital = 6,
    IssueDate = 7
};

// Polyphones (行 长 乐 重 朝 曾 单 藏 和), their sound-alikes, fuzzy pairs (张/臧, 陈/程, 林/玲,
// 王/万) and characters without a reading (Latin, digits, a symbol). Only GBK characters can
// be stored, so none lies outside the BMP.
const char16_t* const kCharacters[] = {u"行", u"航", u"杭", u"星", u"长", u"常", u"张", u"章",
                                       u"臧", u"乐", u"勒", u"月", u"岳", u"重", u"中", u"虫",
                                       u"朝", u"招", u"曾", u"增", u"层", u"单", u"丹", u"善",
                                       u"藏", u"仓", u"和", u"河", u"贺", u"陈", u"程", u"林",
                                       u"玲", u"王", u"万", u"李", u"A",  u"a",  u"7",  u"-"};

QString randomText(QRandomGenerator& random) {
    // Lengths 0 to 4, most of them two or three.
    static const int kLengths[] = {0, 1, 2, 2, 2, 3, 3, 4};
    const int length = kLengths[random.bounded(int(std::size(kLengths)))];
    QString text;
    for (int i = 0; i < length; ++i)
        text += QString::fromUtf16(kCharacters[random.bounded(int(std::size(kCharacters)))]);
    return text;
}

QDateTime randomTime(QRandomGenerator& random) {
    // One record in forty has the empty date-time.
    if (random.bounded(40) == 0)
        return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    return QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addSecs(random.bounded(3 * 365 * 24 * 3600));
}

QVariantList randomRecord(QRandomGenerator& random) {
    const QHash<QString, QVariant> values = {
        {u"新生儿姓名"_qs, randomText(random)}, {u"性别"_qs, randomText(random).left(1)},
        {u"健康状况"_qs, randomText(random)},   {u"母亲姓名"_qs, randomText(random)},
        {u"父亲姓名"_qs, randomText(random)},   {u"出生医院"_qs, randomText(random)},
        {u"出生时间"_qs, randomTime(random)},   {u"签发日期"_qs, randomTime(random)},
    };
    QVariantList row;
    for (const store::FieldDef& field : store::birthRecordFields())
        row << values.value(field.name);
    return row;
}

// The ids of the main file's records that meet the condition (and the second one), testing
// every record.
QList<qint64> scanned(store::RecordStore& store, const QueryCondition& condition,
                      const std::optional<QueryCondition>& second = std::nullopt) {
    // A failure leaves -1 in the list, which no comparison accepts.
    if (!store.select(u"sj"_qs))
        return {-1};
    const store::Condition test = query::recordTest(condition, store.fields());
    const store::Condition also =
        second ? query::recordTest(*second, store.fields()) : store::Condition();
    QList<qint64> ids;
    const bool read = store.scan([&](int, const store::Record& record) {
        if (test(record) && (!also || also(record)))
            ids << record.id();
        return true;
    });
    return read ? ids : QList<qint64>{-1};
}

// The main-file ids of the records in the current result file, in order.
QList<qint64> result(store::RecordStore& store) {
    QList<qint64> ids;
    const bool read = store.scan([&](int, const store::Record& record) {
        ids << record.origin();
        return true;
    });
    return read ? ids : QList<qint64>{-1};
}

QStringList tables(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    QStringList names;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master ORDER BY name", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return names;
}

bool bareExec(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    const bool ok =
        sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace

class TestQueryIndex : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void sameAsEveryRecordTested_data();
    void sameAsEveryRecordTested();
    void everyRecordFiledUnderItsText();
    void keysOfStoredBytes_data();
    void keysOfStoredBytes();
    void twoConditions_data();
    void twoConditions();
    void copyTestedInSqlite_data();
    void copyTestedInSqlite();
    void keptInStepByEveryWrite_data();
    void keptInStepByEveryWrite();
    void modifyFilesOnlyItsRecord();
    void appendedRecordsFiledWhenMany();
    void outsideWriteRebuildsIt();
    void filesStayAsTheyWere();
    void stampReadOnlyInItsOwnForm();

private:
    void fill(int count);
    // Runs the query, checks it used the index when `indexed`, and compares with the scan.
    void compareWithScan(const QueryCondition& condition, bool indexed);

    test::TestEnv m_env;
    std::unique_ptr<store::RecordStore> m_store;
    std::unique_ptr<store::DataPaths> m_paths;
    QRandomGenerator m_random{20260101};
};

void TestQueryIndex::initTestCase() {
    QDir(m_env.dataRoot()).removeRecursively();
    QVERIFY(QDir().mkpath(m_env.dataRoot()));
    m_paths = std::make_unique<store::DataPaths>(m_env.dataRoot());
    m_store = std::make_unique<store::RecordStore>();
    QVERIFY(m_store->create(m_paths->sj(), store::birthRecordFields()));
    fill(3000);
    // An older program left some names out (NULL), wrote some as numbers and some not as
    // UTF-8 (行 and a stray byte).
    QVERIFY(bareExec(m_paths->sj(),
                     "UPDATE bd_records SET f2=NULL WHERE id % 97 = 0; "
                     "UPDATE bd_records SET f2=7 WHERE id % 89 = 0; "
                     "UPDATE bd_records SET f2=CAST(X'E8A18CFF' AS TEXT) "
                     "WHERE id % 83 = 0"));
    // Opened as the desk opens it: every change goes into the change log.
    m_store->setChangeLog(m_paths->log(), {m_paths->sj()});
    QVERIFY(m_store->open(m_paths->sj()));
}

void TestQueryIndex::cleanup() {
    QVERIFY(m_store->select(u"sj"_qs));
}

void TestQueryIndex::fill(int count) {
    // Written in one transaction the way an older program wrote its files: without any index.
    // The store's own appends would each wait for the disk.
    const store::FieldList fields = store::birthRecordFields();
    QStringList columns, marks;
    for (int i = 1; i <= fields.size(); ++i) {
        columns << u"f%1"_qs.arg(i);
        marks << u"?"_qs;
    }
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(m_paths->sj()).constData(), &db), SQLITE_OK);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    const QByteArray sql =
        u"INSERT INTO bd_records(%1) VALUES(%2)"_qs.arg(columns.join(u","_qs), marks.join(u","_qs))
            .toUtf8();
    QCOMPARE(sqlite3_prepare_v2(db, sql.constData(), -1, &insert, nullptr), SQLITE_OK);
    for (int n = 0; n < count; ++n) {
        const QVariantList row = randomRecord(m_random);
        sqlite3_reset(insert);
        for (int i = 0; i < fields.size(); ++i) {
            QByteArray text;
            if (fields[i].kind == store::FieldKind::DateTime) {
                const QDateTime when = row[i].isValid() ? row[i].toDateTime()
                                                        : QDateTime(QDate(1899, 12, 30), QTime());
                text = when.toString(u"yyyy-MM-dd hh:mm:ss"_qs).toUtf8();
            } else if (fields[i].kind == store::FieldKind::Text) {
                text = row[i].toString().toUtf8();
            }
            if (fields[i].kind == store::FieldKind::Text ||
                fields[i].kind == store::FieldKind::DateTime) {
                sqlite3_bind_text(insert, i + 1, text.constData(), text.size(), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int(insert, i + 1, 0);
            }
        }
        QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
    }
    sqlite3_finalize(insert);
    QCOMPARE(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

void TestQueryIndex::compareWithScan(const QueryCondition& condition, bool indexed) {
    const QList<qint64> expected = scanned(*m_store, condition);
    const query::QueryOutcome outcome =
        query::runQuery(*m_store, *m_paths, condition, std::nullopt);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(result(*m_store), expected);
    QVERIFY(m_store->select(u"sj"_qs));
    const auto candidates = query::candidates(*m_store, condition);
    QCOMPARE(candidates.has_value(), indexed);
    if (candidates) {
        // The index narrows the search and never leaves a matching record out.
        for (qint64 id : expected)
            QVERIFY(std::binary_search(candidates->begin(), candidates->end(), id));
    }
}

void TestQueryIndex::sameAsEveryRecordTested_data() {
    QTest::addColumn<QueryCondition>("condition");
    QTest::addColumn<bool>("indexed");
    const QDate jan1(2020, 1, 1);
    // clang-format off
    QTest::newRow("name 行 alone")            << QueryCondition{Name, u"行"_qs, {}, {}}         << true;
    QTest::newRow("name 长乐")                << QueryCondition{Name, u"长乐"_qs, {}, {}}       << true;
    QTest::newRow("name 乐行长")              << QueryCondition{Name, u"乐行长"_qs, {}, {}}     << true;
    QTest::newRow("name with spaces")         << QueryCondition{Name, u" 重 朝 "_qs, {}, {}}   << true;
    QTest::newRow("name 张王, strict")        << QueryCondition{Name, u"张王"_qs, {}, {}}       << true;
    QTest::newRow("name four long")           << QueryCondition{Name, u"曾单藏和"_qs, {}, {}}   << true;
    QTest::newRow("name Latin, case kept")    << QueryCondition{Name, u"Aa"_qs, {}, {}}         << true;
    QTest::newRow("name digit then 行")       << QueryCondition{Name, u"7行"_qs, {}, {}}        << true;
    QTest::newRow("name only spaces")         << QueryCondition{Name, u"  "_qs, {}, {}}         << true;
    QTest::newRow("name 7, some a number")    << QueryCondition{Name, u"7"_qs, {}, {}}          << true;
    QTest::newRow("name 行, a stray byte")    << QueryCondition{Name, u"行\uFFFD"_qs, {}, {}}  << true;
    QTest::newRow("name not there")           << QueryCondition{Name, u"赵钱"_qs, {}, {}}       << true;
    QTest::newRow("mother 张林, loose")       << QueryCondition{Mother, u"张林"_qs, {}, {}}     << true;
    QTest::newRow("mother 陈行, loose")       << QueryCondition{Mother, u"陈行"_qs, {}, {}}     << true;
    QTest::newRow("father 长, loose")         << QueryCondition{Father, u"长"_qs, {}, {}}       << true;
    QTest::newRow("father 乐乐乐, loose")     << QueryCondition{Father, u"乐乐乐"_qs, {}, {}}   << true;
    QTest::newRow("sex 和")                   << QueryCondition{Sex, u"和"_qs, {}, {}}          << true;
    QTest::newRow("health 中行")              << QueryCondition{Health, u"中行"_qs, {}, {}}     << true;
    QTest::newRow("hospital 万-")             << QueryCondition{Hospital, u"万-"_qs, {}, {}}    << true;
    QTest::newRow("birth, one day")           << QueryCondition{BirthTime, {}, jan1.addDays(40), jan1.addDays(40)} << true;
    QTest::newRow("birth, a month")           << QueryCondition{BirthTime, {}, jan1.addDays(300), jan1.addDays(330)} << true;
    QTest::newRow("birth, from after to")     << QueryCondition{BirthTime, {}, jan1.addDays(9), jan1}   << true;
    QTest::newRow("issued, a year")           << QueryCondition{IssueDate, {}, jan1, jan1.addDays(365)} << true;
    QTest::newRow("issued, the empty day")    << QueryCondition{IssueDate, {}, QDate(1899, 12, 1), QDate(1900, 1, 1)} << false;
    // clang-format on
}

void TestQueryIndex::sameAsEveryRecordTested() {
    QFETCH(QueryCondition, condition);
    QFETCH(bool, indexed);
    compareWithScan(condition, indexed);
}

void TestQueryIndex::everyRecordFiledUnderItsText() {
    QVERIFY(query::runQuery(*m_store, *m_paths, {Name, u"行"_qs, {}, {}}, std::nullopt).ok);
    QVERIFY(m_store->select(u"sj"_qs));
    // The keys of every record's text in each text field, as the window's text reads it.
    std::set<std::pair<qint64, qint64>> expected;
    QVERIFY(m_store->scan([&](int, const store::Record& record) {
        for (int field : {Name, Sex, Health, Mother, Father, Hospital}) {
            for (int p = 1; p <= record.fieldCount(); ++p) {
                if (record.fieldName(p) != query::queryField(field).field)
                    continue;
                std::vector<qint64> keys;
                store::keys::textKeys(p, record.value(p).toString(), &keys);
                for (qint64 key : keys)
                    expected.insert({key, record.id()});
            }
        }
        return true;
    }));
    m_store->closeAll();
    std::set<std::pair<qint64, qint64>> filed;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(m_paths->sj()).constData(), &db, SQLITE_OPEN_READONLY,
                    nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT key, id FROM bd_keys", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        filed.insert({sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1)});
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    QVERIFY(m_store->open(m_paths->sj()));
    QCOMPARE(filed.size(), expected.size());
    QVERIFY(filed == expected);
}

void TestQueryIndex::keysOfStoredBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("polyphones") << QByteArray("长乐行");
    QTest::newRow("Latin and digits") << QByteArray("Aa7-");
    QTest::newRow("four bytes") << QByteArray("\xF0\xA0\x80\x80\xE8\xA1\x8C");
    QTest::newRow("a NUL inside") << QByteArray("\xE8\xA1\x8C\0\xE9\x95\xBF", 7);
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF\xE8\xA1\x8C");
    QTest::newRow("stray byte first") << QByteArray("\xFF\xE8\xA1\x8C");
    QTest::newRow("stray byte third") << QByteArray("长乐\xFF");
    QTest::newRow("lone continuation") << QByteArray("\x80\x80\xE8\xA1\x8C");
    QTest::newRow("cut short") << QByteArray("\xE8\xA1");
    QTest::newRow("overlong") << QByteArray("\xC0\xAF\xE0\x80\xAF");
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80\xED\xB0\x80");
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
    QTest::newRow("noncharacter") << QByteArray("\xEF\xBF\xBE\xE8\xA1\x8C");
}

void TestQueryIndex::keysOfStoredBytes() {
    // The index files stored bytes under the keys of the text a record reads them as.
    QFETCH(QByteArray, bytes);
    std::vector<qint64> fromBytes, fromText;
    store::keys::utf8Keys(2, bytes, &fromBytes);
    store::keys::textKeys(2, QString::fromUtf8(bytes), &fromText);
    QVERIFY(!fromBytes.empty());
    QCOMPARE(fromBytes, fromText);
}

void TestQueryIndex::twoConditions_data() {
    QTest::addColumn<QueryCondition>("first");
    QTest::addColumn<QueryCondition>("second");
    const QDate jan1(2020, 1, 1);
    // clang-format off
    QTest::newRow("name, then sex")           << QueryCondition{Name, u"长"_qs, {}, {}}
                                              << QueryCondition{Sex, u"和"_qs, {}, {}};
    QTest::newRow("mother, then health")      << QueryCondition{Mother, u"陈行"_qs, {}, {}}
                                              << QueryCondition{Health, {}, {}, {}};
    QTest::newRow("father, then hospital")    << QueryCondition{Father, u"长"_qs, {}, {}}
                                              << QueryCondition{Hospital, u"长"_qs, {}, {}};
    QTest::newRow("birth, then name")         << QueryCondition{BirthTime, {}, jan1, jan1.addDays(400)}
                                              << QueryCondition{Name, u"行"_qs, {}, {}};
    QTest::newRow("name, then empty name")    << QueryCondition{Name, u" "_qs, {}, {}}
                                              << QueryCondition{Name, {}, {}, {}};
    QTest::newRow("name, then issued")        << QueryCondition{Name, u"7"_qs, {}, {}}
                                              << QueryCondition{IssueDate, {}, jan1, jan1.addDays(500)};
    // clang-format on
}

void TestQueryIndex::twoConditions() {
    QFETCH(QueryCondition, first);
    QFETCH(QueryCondition, second);
    const QList<qint64> expected = scanned(*m_store, first, second);
    const query::QueryOutcome outcome = query::runQuery(*m_store, *m_paths, first, second);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    // The second condition leaves the records of the first that meet it, and leads back to them.
    QCOMPARE(m_store->currentAlias(), u"cx1"_qs);
    QCOMPARE(result(*m_store), expected);
    // The first result file has no query index; a date range still narrows its records.
    QVERIFY(m_store->select(u"cx"_qs));
    QCOMPARE(query::candidates(*m_store, second).has_value(),
             query::queryField(second.field).dateRange);
}

void TestQueryIndex::copyTestedInSqlite_data() {
    QTest::addColumn<int>("passing");  // names of these lengths pass, of 0 to 4
    // Lengths 0 to 4 come one, one, three, two and one in eight: most pass, or few.
    QTest::newRow("most pass") << 0b10111;
    QTest::newRow("few pass") << 0b01000;
    QTest::newRow("all pass") << 0b11111;
    QTest::newRow("none passes") << 0;
}

// A copy tested in SQLite holds the same records, values and marks as one tested record by
// record, however many pass; marked originals and the stored oddities (no name, a number, bytes
// that are not UTF-8) included.
void TestQueryIndex::copyTestedInSqlite() {
    QFETCH(int, passing);
    QVERIFY(m_store->select(u"sj"_qs));
    for (int number : {2, 5, 40}) {
        m_store->go(number);
        if (!m_store->current()->isDeleted())
            QVERIFY(m_store->remove());
    }
    int position = 0;
    for (int i = 1; i <= m_store->fieldCount(); ++i) {
        if (m_store->fieldName(i) == u"新生儿姓名"_qs)
            position = i;
    }
    QVERIFY(position > 0);
    const auto passes = [passing](QStringView text) {
        return text.size() <= 4 && (passing >> text.size() & 1) != 0;
    };
    const QString inSqlite = m_env.root() + u"/in-sqlite.qh"_qs;
    const QString oneByOne = m_env.root() + u"/one-by-one.qh"_qs;
    QFile::remove(inSqlite);
    QFile::remove(oneByOne);
    QVERIFY(m_store->copyMatchingText(inSqlite, position, passes));
    QVERIFY(m_store->copyMatching(oneByOne, [&](const store::Record& record) {
        return passes(record.value(position).toString());
    }));
    // Each copy's records: what they lead back to, their mark and every value.
    const auto contents = [&](const QString& path) {
        QList<QVariantList> rows;
        const QString alias = QFileInfo(path).baseName();
        if (!m_store->open(path, alias))
            return rows;
        const bool read = m_store->scan([&](int, const store::Record& record) {
            QVariantList row{record.origin(), record.isDeleted()};
            for (int i = 1; i <= m_store->fieldCount(); ++i)
                row << record.value(i);
            rows << row;
            return true;
        });
        m_store->close(alias);
        return read ? rows : QList<QVariantList>{};
    };
    const QList<QVariantList> expected = contents(oneByOne);
    QCOMPARE(contents(inSqlite), expected);
    // The row-by-row copy itself holds what a scan of the originals finds.
    QVERIFY(m_store->select(u"sj"_qs));
    QList<qint64> found;
    QVERIFY(m_store->scan([&](int, const store::Record& record) {
        if (passes(record.value(position).toString()))
            found << record.id();
        return true;
    }));
    QCOMPARE(expected.size(), found.size());
    for (int i = 0; i < found.size(); ++i) {
        QCOMPARE(expected[i][0].toLongLong(), found[i]);
        QCOMPARE(expected[i][1].toBool(), false);
    }
}

void TestQueryIndex::keptInStepByEveryWrite_data() {
    QTest::addColumn<QString>("write");
    QTest::newRow("append") << u"append"_qs;
    QTest::newRow("modify") << u"modify"_qs;
    QTest::newRow("mark deleted") << u"mark"_qs;
    QTest::newRow("delete at once") << u"delete"_qs;
    QTest::newRow("pack") << u"pack"_qs;
    QTest::newRow("merge a file") << u"merge"_qs;
}

// Every write of the desk, its log entry, and the entry's later move into the log all keep the
// index in step: the next query uses it without building it again.
void TestQueryIndex::keptInStepByEveryWrite() {
    QFETCH(QString, write);
    store::LogEntry entry;
    entry.operatorName = u"超级用户"_qs;
    entry.action = write;
    const QueryCondition name{Name, u"长乐"_qs, {}, {}};
    const QueryCondition born{BirthTime, {}, QDate(2020, 3, 1), QDate(2020, 3, 31)};
    compareWithScan(name, true);
    QVERIFY(m_store->select(u"sj"_qs));
    // A record that the two conditions find, and one they found before.
    QVariantList found = randomRecord(m_random);
    found[1] = u"常月"_qs;
    found[3] = QDateTime(QDate(2020, 3, 15), QTime(10, 0));
    m_store->go(7);
    if (write == u"append") {
        QVERIFY(m_store->append(found, &entry));
    } else if (write == u"modify") {
        QVERIFY(m_store->modify(found, &entry));
        // And one that was found before no longer is.
        m_store->go(scanned(*m_store, name).isEmpty() ? 1 : 2);
        QVariantList other(found.size());
        other[1] = u"李"_qs;
        store::LogEntry again = entry;
        QVERIFY(m_store->modify(other, &again));
    } else if (write == u"mark") {
        QVERIFY(m_store->remove(&entry));
    } else if (write == u"delete") {
        const QList<qint64> before = scanned(*m_store, name);
        QVERIFY(!before.isEmpty());
        QVERIFY(m_store->goToId(before.first()));
        QVERIFY(m_store->deleteCurrent(&entry));
    } else if (write == u"pack") {
        for (qint64 id : scanned(*m_store, name)) {
            QVERIFY(m_store->goToId(id));
            QVERIFY(m_store->remove());
        }
        QVERIFY(m_store->pack(&entry));
    } else if (write == u"merge") {
        const QString other = m_env.root() + u"/other.qh"_qs;
        QFile::remove(other);
        store::RecordStore theirs;
        QVERIFY(theirs.create(other, store::birthRecordFields()));
        QVERIFY(theirs.open(other));
        for (int i = 0; i < 30; ++i)
            QVERIFY(theirs.append(randomRecord(m_random)));
        QVERIFY(theirs.append(found));
        theirs.closeAll();
        QVERIFY2(m_store->appendFile(other, &entry), qPrintable(m_store->lastError()));
    }
    QVERIFY(m_store->stagedEntries() > 0);
    // Appended records wait unfiled until a quiet moment; queries find them meanwhile.
    compareWithScan(name, true);
    compareWithScan(born, true);
    QVERIFY(m_store->select(u"sj"_qs));
    QVERIFY2(m_store->settleLog(), qPrintable(m_store->lastError()));
    // In step before any query could build it again.
    QVERIFY(query::candidates(*m_store, name).has_value());
    compareWithScan(name, true);
    compareWithScan(born, true);
}

// A modification files its own record's keys and no other record's. The last record's keys are
// taken out behind the store's back (with the index's stamp kept in step) and must stay out.
void TestQueryIndex::modifyFilesOnlyItsRecord() {
    const QueryCondition name{Name, u"长"_qs, {}, {}};
    compareWithScan(name, true);
    QVERIFY(m_store->select(u"sj"_qs));
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(m_paths->sj()).constData(), &db), SQLITE_OK);
    const auto closeDb = qScopeGuard([db] { sqlite3_close(db); });
    const auto count = [db](const char* sql, qint64 id) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        sqlite3_bind_int64(stmt, 1, id);
        const qint64 n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return n;
    };
    const char keysOf[] = "SELECT count(*) FROM bd_keys WHERE id=?";
    QCOMPARE(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const qint64 last = count("SELECT max(id) FROM bd_keys WHERE id>?", 0);
    QVERIFY(count(keysOf, last) > 0);
    // The index's stamp stays in step: the file's next change counter as its user version.
    const QByteArray inStep =
        "PRAGMA user_version=" +
        QByteArray::number(qint32(store::index_detail::changeCounter(db) + 1));
    QCOMPARE(sqlite3_exec(db, inStep.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    const QByteArray unfile = "DELETE FROM bd_keys WHERE id=" + QByteArray::number(last);
    QCOMPARE(sqlite3_exec(db, unfile.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY(query::candidates(*m_store, name).has_value());

    QVERIFY(m_store->select(u"sj"_qs));
    m_store->go(3);
    const qint64 modified = m_store->current()->id();
    QVariantList renamed(store::birthRecordFields().size());
    renamed[1] = u"常乐"_qs;
    QVERIFY(m_store->modify(renamed));
    QVERIFY(query::candidates(*m_store, name).has_value());
    QVERIFY(count(keysOf, modified) > 0);
    QCOMPARE(count(keysOf, last), 0);
}

// Without a change log no quiet moment files the appended records; they are filed together when
// many wait, so no query reads more than a few unfiled ones.
void TestQueryIndex::appendedRecordsFiledWhenMany() {
    const QString path = m_env.root() + u"/unlogged.qh"_qs;
    QFile::remove(path);
    store::RecordStore unlogged;
    QVERIFY(unlogged.create(path, store::birthRecordFields()));
    QVERIFY(unlogged.open(path));
    QVERIFY(unlogged.ensureIndex(query::indexFields(unlogged.fields())));
    const auto filedKeys = [&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM bd_keys", -1, &stmt, nullptr);
        const qint64 n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return n;
    };
    QVariantList named = randomRecord(m_random);
    named[1] = u"长乐"_qs;
    for (int i = 0; i < 255; ++i)
        QVERIFY(unlogged.append(named));
    QCOMPARE(filedKeys(), 0);
    QVERIFY(unlogged.append(named));
    QVERIFY(filedKeys() >= 256);
    const auto found = unlogged.keyedIds(2, {});
    QVERIFY(found.has_value());
    // The index is in step: no key asked, and nothing waits unfiled.
    QVERIFY(found->empty());
}

void TestQueryIndex::outsideWriteRebuildsIt() {
    const QueryCondition name{Name, u"乐"_qs, {}, {}};
    compareWithScan(name, true);
    m_store->closeAll();
    // Another program renames every record to 乐 behind the index's back.
    QVERIFY(bareExec(m_paths->sj(), "UPDATE bd_records SET f2='乐' WHERE id % 5 = 0"));
    QVERIFY(m_store->open(m_paths->sj()));
    QVERIFY(!query::candidates(*m_store, name).has_value());
    qint64 last = 0, total = -1;
    const query::QueryOutcome outcome =
        query::runQuery(*m_store, *m_paths, name, std::nullopt, [&](qint64 done, qint64 all) {
            QVERIFY(done >= last);
            last = done;
            total = all;
        });
    QVERIFY(outcome.ok);
    QCOMPARE(last, total);
    const QList<qint64> found = result(*m_store);
    QCOMPARE(found, scanned(*m_store, name));
    QVERIFY(query::candidates(*m_store, name).has_value());
}

void TestQueryIndex::filesStayAsTheyWere() {
    QVERIFY(query::runQuery(*m_store, *m_paths, {Name, u"长"_qs, {}, {}},
                            QueryCondition{Sex, u"和"_qs, {}, {}})
                .ok);
    m_store->closeAll();
    QString why;
    // The indexed main file passes the check that restore and merge make.
    QVERIFY2(store::checkRecordFile(m_paths->sj(), store::birthRecordFields(), &why),
             qPrintable(why));
    QVERIFY(tables(m_paths->sj()).contains(u"bd_keys"_qs));
    // Result files are plain copies, as they always were.
    const QStringList plain = {u"bd_fields"_qs,      u"bd_ids"_qs,
                               u"bd_marked"_qs,      u"bd_meta"_qs,
                               u"bd_records"_qs,     u"sqlite_autoindex_bd_meta_1"_qs,
                               u"sqlite_sequence"_qs};
    QCOMPARE(tables(m_paths->cx()), plain);
    QCOMPARE(tables(m_paths->cx1()), plain);
    QVERIFY(m_store->open(m_paths->sj()));
}

// The stamp names the indexed fields and the filed mark; any other text, however close, means
// the index is not current. Read after one another, as saves read it.
void TestQueryIndex::stampReadOnlyInItsOwnForm() {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(m_env.root() + u"/stamp.qh"_qs).constData(), &db),
             SQLITE_OK);
    const auto closed = qScopeGuard([db] { sqlite3_close(db); });
    QCOMPARE(sqlite3_exec(db, "CREATE TABLE bd_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    const store::IndexFields two{{2, 5}, {4}};
    const store::IndexFields one{{2}, {}};
    const QString head = store::index_detail::stamp(two, 0).chopped(1);
    QString tampered = head;
    tampered[0] = u'9';  // another version of the index
    struct Step {
        QString stored;
        std::optional<std::pair<store::IndexFields, qint64>> read;
    };
    const Step steps[] = {
        {store::index_detail::stamp(two, 10), {{two, 10}}},
        {store::index_detail::stamp(two, 11), {{two, 11}}},
        {head + u"011"_qs, std::nullopt},
        {head + u"+12"_qs, std::nullopt},
        {head + u"x"_qs, std::nullopt},
        {head, std::nullopt},
        {store::index_detail::stamp(one, 3), {{one, 3}}},
        {tampered + u"3"_qs, std::nullopt},
        {store::index_detail::stamp(two, 12), {{two, 12}}},
    };
    for (const Step& step : steps) {
        // Written as an index write writes it: the header's user version is the change counter
        // the commit gives the file.
        const quint32 next = store::index_detail::changeCounter(db) + 1;
        const QByteArray sql = "BEGIN; INSERT OR REPLACE INTO bd_meta VALUES('query-index', '" +
                               step.stored.toUtf8() +
                               "'); PRAGMA user_version=" + QByteArray::number(next) + "; COMMIT;";
        QCOMPARE(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        store::IndexFields fields;
        qint64 filed = -1;
        const bool found = store::index_detail::currentIndex(db, &fields, nullptr, &filed);
        QVERIFY2(found == step.read.has_value(), qPrintable(step.stored));
        if (found) {
            QVERIFY(fields == step.read->first);
            QCOMPARE(filed, step.read->second);
        }
    }
}

QTEST_MAIN(TestQueryIndex)
#include "tst_query_index.moc"
