// Looking records up by field values through the birth-record file's indexes: indexes made on
// opening (older files included), exact matches with bound values, days of a date-time, record
// numbers in the file, and files with the indexes passing the checks of restore and merge.

#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "store/server/ServerTable.h"
#include "support/TestEnv.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sqlite3.h>

using store::FieldMatch;
using store::RecordStore;

namespace {

QVariantList birth(const QString& name, const QString& certificate, const QString& mother,
                   const QDateTime& when) {
    QVariantList row = store::demoRecord(QDate(2004, 5, 20));
    const auto fields = store::birthRecordFields();
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name == QStringLiteral("新生儿姓名"))
            row[i] = name;
        else if (fields[i].name == QStringLiteral("出生证编号"))
            row[i] = certificate;
        else if (fields[i].name == QStringLiteral("母亲身份证号"))
            row[i] = mother;
        else if (fields[i].name == QStringLiteral("出生时间"))
            row[i] = when;
    }
    return row;
}

QDateTime at(int d, int h, int m) {
    return QDateTime(QDate(2004, 5, d), QTime(h, m));
}

// The names of the indexes the file holds beside the store's own.
QStringList indexes(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'bd_ix%' "
                       "ORDER BY name",
                       -1, &stmt, nullptr);
    QStringList names;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return names;
}

const QStringList kBirthIndexes{"bd_ix_1", "bd_ix_25_4", "bd_ix_44"};

}  // namespace

class LookUpTest : public QObject {
    Q_OBJECT
    test::TestEnv env;
    int serial = 0;

    // Table "sj" in the database on the test server holding these rows, current in the store.
    void serverTable(RecordStore& store, const test::ServerDatabase& database,
                     const QList<QVariantList>& rows) {
        QString error;
        std::shared_ptr link = store::server::PgConnection::open(database.connection(), &error);
        QVERIFY2(link, qPrintable(error));
        namespace server = store::server;
        QVERIFY2(server::ServerTable::create(link, QStringLiteral("sj"), store::birthRecordFields(),
                                             &error),
                 qPrintable(error));
        QVERIFY(store.adopt(server::ServerTable::open(link, QStringLiteral("sj"), &error),
                            QStringLiteral("sj")));
        for (const auto& row : rows)
            QVERIFY2(store.append(row), qPrintable(store.lastError()));
    }

    // A data folder whose "sj" was made without indexes, as older versions made it, holding
    // these rows; opened as the program opens it.
    QString olderFolder(RecordStore& store, const QList<QVariantList>& rows) {
        const store::DataPaths paths(
            QDir(env.root()).absoluteFilePath(QStringLiteral("data-%1").arg(++serial)));
        QDir().mkpath(paths.root());
        RecordStore plain;
        if (!plain.create(paths.sj(), store::birthRecordFields()) || !plain.open(paths.sj()))
            qFatal("%s", qPrintable(plain.lastError()));
        for (const auto& row : rows) {
            if (!plain.append(row))
                qFatal("%s", qPrintable(plain.lastError()));
        }
        plain.closeAll();
        if (!indexes(paths.sj()).isEmpty())
            qFatal("older file with indexes");
        QString error;
        store::SeedOptions seed;
        seed.now = QDateTime(QDate(2004, 5, 20), QTime(9, 0));
        if (!store::openDataFiles(store, paths, seed, &error))
            qFatal("%s", qPrintable(error));
        store.select(QStringLiteral("sj"));
        return paths.root();
    }

private slots:
    void olderFileGainsIndexes();
    void lookUp_data();
    void lookUp();
    void lookUpEach_data();
    void lookUpEach();
    void indexedFilesRestoreAndMerge();
};

void LookUpTest::olderFileGainsIndexes() {
    RecordStore store;
    const store::DataPaths paths(olderFolder(store, {birth("甲", "A1", "M", at(10, 8, 30))}));
    QCOMPARE(indexes(paths.sj()), kBirthIndexes);
    QCOMPARE(store.recordCount(), 1);
    // A copy made for query results carries none.
    QVERIFY(store.copyMatching(paths.cx(), [](const store::Record&) { return true; }));
    QVERIFY(store.open(paths.cx(), QStringLiteral("cx")));
    QCOMPARE(indexes(paths.cx()), QStringList());
    // Opening again finds them there and changes nothing.
    store.closeAll();
    QVERIFY(store.open(paths.sj()));
    QCOMPARE(indexes(paths.sj()), kBirthIndexes);
    // A file put in place by a restore, opened again under "sj", gains them as well.
    const QString restored = QDir(env.root()).absoluteFilePath(QStringLiteral("restored/sj.qh"));
    QDir().mkpath(QFileInfo(restored).path());
    QVERIFY(store.create(restored, store::birthRecordFields()));
    QCOMPARE(indexes(restored), QStringList());
    QVERIFY(store.open(restored));
    QCOMPARE(store.currentAlias(), QStringLiteral("sj"));
    QCOMPARE(indexes(restored), kBirthIndexes);
}

void LookUpTest::lookUp_data() {
    QTest::addColumn<bool>("onServer");  // a table on the test server instead of the file
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QDate>("day");          // 出生时间 on that day as well, when valid
    QTest::addColumn<QStringList>("found");  // "number:name"
    for (const bool onServer : {false, true}) {
        const char* where = onServer ? "server" : "file";
        QTest::addRow("certificate, %s", where)
            << onServer << "出生证编号" << QVariant("A2") << QDate() << QStringList{"2:乙"};
        QTest::addRow("certificate, exact text only, %s", where)
            << onServer << "出生证编号" << QVariant("a2") << QDate() << QStringList{};
        QTest::addRow("quote in the value is a value, %s", where)
            << onServer << "出生证编号" << QVariant("A' OR 'x'='x") << QDate()
            << QStringList{"4:丁"};
        QTest::addRow("mother on a day, %s", where)
            << onServer << "母亲身份证号" << QVariant("M") << QDate(2004, 5, 10)
            << QStringList{"1:甲", "2:乙"};
        QTest::addRow("mother on the next day, %s", where)
            << onServer << "母亲身份证号" << QVariant("M") << QDate(2004, 5, 11)
            << QStringList{"3:丙"};
        QTest::addRow("value wider than the field, %s", where)
            << onServer << "出生证编号" << QVariant(QString(30, u'A')) << QDate() << QStringList{};
    }
}

// Numbers are positions in the file after a record before them went; marked records are out.
void LookUpTest::lookUp() {
    QFETCH(bool, onServer);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(QDate, day);
    QFETCH(QStringList, found);
    QList<FieldMatch> where{{field, value}};
    if (day.isValid())
        where.append({QStringLiteral("出生时间"), day});
    const QList<QVariantList> rows{
        birth("删", "A2", "M", at(10, 1, 0)),           birth("甲", "A1", "M", at(10, 0, 0)),
        birth("乙", "A2", "M", at(10, 23, 59)),         birth("丙", "A3", "M", at(11, 0, 0)),
        birth("丁", "A' OR 'x'='x", "N", at(12, 0, 0)), birth("戊", "A2", "M", at(10, 12, 0))};
    RecordStore store;
    std::unique_ptr<test::ServerDatabase> database;
    if (onServer) {
        if (test::serverConnection().isEmpty()) {
            QVERIFY2(!test::serverRequired(), "BIRTHDESK_TEST_DATABASE is not set");
            QSKIP("no PostgreSQL test server");
        }
        database = std::make_unique<test::ServerDatabase>();
        QVERIFY2(database->isValid(), qPrintable(database->error()));
        serverTable(store, *database, rows);
    } else {
        olderFolder(store, rows);
    }
    store.first();
    QVERIFY(store.deleteCurrent());
    store.go(5);
    QVERIFY(store.remove());
    store.go(3);
    const auto records = store.lookUp(where, {QStringLiteral("新生儿姓名")});
    QVERIFY2(records, qPrintable(store.lastError()));
    QStringList names;
    for (const auto& r : *records)
        names << QStringLiteral("%1:%2").arg(r.number).arg(r.values.value(0).toString());
    QCOMPARE(names, found);
    QCOMPARE(store.recordNumber(), 3);
    QCOMPARE(store.recordCount(), 5);
}

void LookUpTest::lookUpEach_data() {
    QTest::addColumn<QString>("second");  // the field of the second of three look-ups
    QTest::addColumn<bool>("answered");
    QTest::newRow("all answered") << "出生编号" << true;
    QTest::newRow("the second cannot be answered") << "没有的字段" << false;
}

// Look-ups answered together give each its own answer, and the file is free for other writers
// afterwards whether or not they were all answered.
void LookUpTest::lookUpEach() {
    QFETCH(QString, second);
    QFETCH(bool, answered);
    RecordStore store;
    const store::DataPaths paths(olderFolder(
        store, {birth("甲", "A1", "M", at(10, 8, 30)), birth("乙", "A2", "M", at(10, 9, 0))}));
    const QList<QList<FieldMatch>> each{{{QStringLiteral("出生证编号"), QStringLiteral("A2")}},
                                        {{second, QStringLiteral("none")}},
                                        {{QStringLiteral("母亲身份证号"), QStringLiteral("M")},
                                         {QStringLiteral("出生时间"), QDate(2004, 5, 10)}}};
    const auto found = store.lookUpEach(each, {QStringLiteral("新生儿姓名")});
    QCOMPARE(bool(found), answered);
    if (found) {
        QCOMPARE(found->size(), 3);
        for (int i = 0; i < 3; ++i) {
            const auto alone = store.lookUp(each[i], {QStringLiteral("新生儿姓名")});
            QVERIFY(alone);
            QCOMPARE(found->at(i).size(), alone->size());
            for (int j = 0; j < alone->size(); ++j)
                QCOMPARE(found->at(i)[j].id, alone->at(j).id);
        }
        QCOMPARE(found->at(2).size(), 2);
    } else {
        QVERIFY(store.lastError().contains(second));
    }
    // A read lock kept by the look-ups would stop this commit of another connection.
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(paths.sj()).constData(), &other), SQLITE_OK);
    const int rc = sqlite3_exec(other, "CREATE TABLE other_writer(x)", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(rc, SQLITE_OK);
    QVERIFY2(store.append(birth("丙", "A3", "N", at(12, 0, 0))), qPrintable(store.lastError()));
}

// A file with the indexes passes the checks a restore makes, and a merge of one into another
// keeps both sets of records findable.
void LookUpTest::indexedFilesRestoreAndMerge() {
    RecordStore store;
    const store::DataPaths paths(olderFolder(store, {birth("甲", "A1", "M", at(10, 8, 30))}));
    QString why;
    QVERIFY2(store::checkRecordFile(paths.sj(), store::birthRecordFields(), &why), qPrintable(why));
    RecordStore other;
    const store::DataPaths theirs(olderFolder(other, {birth("乙", "B1", "N", at(11, 9, 0))}));
    other.closeAll();
    QCOMPARE(indexes(theirs.sj()), kBirthIndexes);
    QVERIFY2(store.appendFile(theirs.sj()), qPrintable(store.lastError()));
    const auto found = store.lookUp({{QStringLiteral("出生证编号"), QStringLiteral("B1")}});
    QVERIFY(found);
    QCOMPARE(found->size(), 1);
    QCOMPARE(found->front().number, 2);
    QVERIFY(!store.lookUp({{QStringLiteral("没有的字段"), 1}}));
    QVERIFY(!store.lastError().isEmpty());
}

QTEST_GUILESS_MAIN(LookUpTest)
#include "tst_lookup.moc"
