/*
 * Checks the query module against a small file of birth records: how a condition is worded, how
 * typed text is reduced for searching, and which files and records runQuery() leaves behind.
 * Before every test row init() builds a new main file, reached as sj, with five records. A query
 * puts its result in cx and, when there is a second condition, the narrowed result in cx1, while
 * sj keeps all its records. The helper names() reads any of these files and then selects the
 * previous one again, so a test can go on checking the query's own result.
 */
#include "query/core/Query.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "store/core/Text.h"
#include "support/Records.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QTest>

#include <memory>
#include <optional>

using query::QueryCondition;
// Lets a test column hold a whole condition, which oneCondition() gets back with QFETCH. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(query::QueryCondition)

namespace {

// The numbers a QueryCondition uses to choose its field. They are not column positions in the
// record file, so birthRecord() places its values by column name instead.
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

// The parsed result is dereferenced unchecked, so text must be a date-time that parseDateTime()
// accepts, such as "2004-05-01 00:00".
QDateTime at(const QString& text) {
    return *store::parseDateTime(text);
}

QVariantList birthRecord(const QString& name, const QString& sex, const QString& mother,
                         const QString& born, const QString& issued) {
    // Father, health and hospital are the same in every record, so a condition on one of them
    // finds either all five or none.
    const QHash<QString, QVariant> values = {
        {u"新生儿姓名"_qs, name},     {u"性别"_qs, sex},
        {u"母亲姓名"_qs, mother},     {u"父亲姓名"_qs, u"赵军"_qs},
        {u"健康状况"_qs, u"良好"_qs}, {u"出生医院"_qs, u"市妇幼"_qs},
        {u"出生时间"_qs, at(born)},   {u"签发日期"_qs, at(issued)},
    };
    QVariantList row;
    // The row follows the file's own field order. A field without an entry above still adds an
    // invalid QVariant, which keeps the later values in their columns.
    for (const store::FieldDef& field : store::birthRecordFields())
        row << values.value(field.name);
    return row;
}

// Lists the children's names in file order. An alias that cannot be selected gives an empty list,
// just as a file without records does.
QStringList names(store::RecordStore& store, const QString& alias) {
    const QString previous = store.currentAlias();
    QStringList list;
    if (store.select(alias)) {
        test::must(store.scan([&](int, const store::Record& r) {
            list << r.text(u"新生儿姓名"_qs);
            return true;
        }),
                   store);
    }
    // Without this, a check made after names() would look at the file just listed instead of the
    // query's result.
    store.select(previous);
    return list;
}

}  // namespace

class TestConditions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void description_data();
    void description();
    void conditionText_data();
    void conditionText();
    void oneCondition_data();
    void oneCondition();
    void twoConditions();
    void everyQueryStartsFromAllRecords();
    void resultKeepsItsSource();
    void copyFailure_data();
    void copyFailure();

private:
    // Declared first and so destroyed last, after the store and the paths that were built on its
    // folder.
    test::TestEnv m_env;
    std::unique_ptr<store::RecordStore> m_store;
    std::unique_ptr<store::DataPaths> m_paths;
};

// If this fails, Qt Test runs none of the test functions.
void TestConditions::initTestCase() {
    QVERIFY(QDir().mkpath(m_env.dataRoot()));
}

// The births lie on the edges of May 2004: 2004-05-01 00:00 and 2004-05-31 23:59 are inside,
// 2004-04-30 23:59 and 2004-06-01 00:00 just outside. The names and mothers are chosen to sound
// alike in exact and in fuzzy ways.
void TestConditions::init() {
    // Also takes away old result files and the folders that copyFailure() puts in their place.
    QDir(m_env.dataRoot()).removeRecursively();
    QVERIFY(QDir().mkpath(m_env.dataRoot()));
    m_paths = std::make_unique<store::DataPaths>(m_env.dataRoot());
    m_store = std::make_unique<store::RecordStore>();
    QVERIFY(m_store->create(m_paths->sj(), store::birthRecordFields()));
    QVERIFY(m_store->open(m_paths->sj()));
    // clang-format off
    const QVariantList rows[] = {
        birthRecord(u"王伟"_qs, u"男"_qs, u"张林"_qs, u"2004-05-01 00:00"_qs, u"2004-06-01 09:00"_qs),
        birthRecord(u"汪玮"_qs, u"女"_qs, u"臧玲"_qs, u"2004-05-31 23:59"_qs, u"2004-07-01 09:00"_qs),
        birthRecord(u"王米"_qs, u"女"_qs, u"李红"_qs, u"2004-06-01 00:00"_qs, u"2004-06-01 09:00"_qs),
        birthRecord(u"航"_qs,   u"男"_qs, u"陈芳"_qs, u"2004-04-30 23:59"_qs, u"2004-07-02 09:00"_qs),
        birthRecord(u"王伟"_qs, u"女"_qs, u"程芳"_qs, u"2005-01-01 08:00"_qs, u"2005-02-01 09:00"_qs),
    };
    // clang-format on
    for (const QVariantList& row : rows)
        QVERIFY2(m_store->append(row), qPrintable(m_store->lastError()));
    m_store->first();
}

// Runs after every row, so no store from the last row is alive when init() removes the folder.
void TestConditions::cleanup() {
    m_store.reset();
    m_paths.reset();
}

void TestConditions::description_data() {
    // A value must have exactly its column's type, which is why the rows turn each Field into an
    // int.
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    const QString range = u"2004-05-01至2004-05-31"_qs;
    // clang-format off
    QTest::newRow("name is called 姓名") << int(Name)      << u" 王 伟 "_qs << u"[姓名]等于[ 王 伟 ]"_qs    << u"且[姓名]等于[ 王 伟 ]"_qs;
    // The typed text does not show up in the expected wording: a date field is described by its
    // two dates alone.
    QTest::newRow("birth time")          << int(BirthTime) << u"ignored"_qs << u"[出生时间]介于["_qs + range + u"]"_qs
                                                                            << u"且[出生时间]介于["_qs + range + u"]"_qs;
    QTest::newRow("sex")                 << int(Sex)       << u"女"_qs      << u"[性别]等于[女]"_qs         << u"且[性别]等于[女]"_qs;
    QTest::newRow("health")              << int(Health)    << u"良好"_qs    << u"[健康状况]等于[良好]"_qs   << u"且[健康状况]等于[良好]"_qs;
    // The inner space stays, because the description shows the text as typed, although the search
    // drops it.
    QTest::newRow("mother")              << int(Mother)    << u"张 林"_qs   << u"[母亲姓名]等于[张 林]"_qs  << u"且[母亲姓名]等于[张 林]"_qs;
    QTest::newRow("father")              << int(Father)    << u"赵军"_qs    << u"[父亲姓名]等于[赵军]"_qs   << u"且[父亲姓名]等于[赵军]"_qs;
    QTest::newRow("hospital")            << int(Hospital)  << u"市妇幼"_qs  << u"[出生医院]等于[市妇幼]"_qs << u"且[出生医院]等于[市妇幼]"_qs;
    QTest::newRow("issue date")          << int(IssueDate) << u""_qs        << u"[签发日期]介于["_qs + range + u"]"_qs
                                                                            << u"且[签发日期]介于["_qs + range + u"]"_qs;
    // clang-format on
}

void TestConditions::description() {
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, first);
    QFETCH(QString, second);
    // Every row gets the same dates, so the text fields also show that they leave them out.
    const QueryCondition condition{field, typed, QDate(2004, 5, 1), QDate(2004, 5, 31)};
    QCOMPARE(query::describe(condition, false), first);
    QCOMPARE(query::describe(condition, true), second);
}

// Spaces go wherever they stand, the ideographic one included, so "王 伟" becomes "王伟". Text of
// spaces alone becomes empty rather than being refused.
void TestConditions::conditionText_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("searched");
    QTest::newRow("leading and trailing") << u" 王伟 "_qs << u"王伟"_qs;
    QTest::newRow("between the characters") << u"王 伟"_qs << u"王伟"_qs;
    QTest::newRow("ideographic space") << u"王　伟"_qs << u"王伟"_qs;
    QTest::newRow("only spaces") << u"   "_qs << u""_qs;
    QTest::newRow("Latin keeps its case") << u"Li Na"_qs << u"LiNa"_qs;
}

void TestConditions::conditionText() {
    QFETCH(QString, typed);
    QFETCH(QString, searched);
    QCOMPARE(query::conditionText(typed), searched);
}

// The lists hold children's names in main-file order, also where the condition is on the mother.
void TestConditions::oneCondition_data() {
    QTest::addColumn<QueryCondition>("condition");
    QTest::addColumn<QStringList>("found");
    const QDate may1(2004, 5, 1), may31(2004, 5, 31);
    // clang-format off
    QTest::newRow("strict name, other characters")  << QueryCondition{Name, u"王伟"_qs, {}, {}}          << QStringList{u"王伟"_qs, u"汪玮"_qs, u"王伟"_qs};
    QTest::newRow("name typed with spaces")         << QueryCondition{Name, u" 王 伟 "_qs, {}, {}}        << QStringList{u"王伟"_qs, u"汪玮"_qs, u"王伟"_qs};
    QTest::newRow("polyphone finds hang")           << QueryCondition{Name, u"行"_qs, {}, {}}             << QStringList{u"航"_qs};
    // 韩 (han) and 航 (hang) differ only by an/ang, a fuzzy pair that a child's name does not
    // accept.
    QTest::newRow("strict name takes no fuzz")      << QueryCondition{Name, u"韩"_qs, {}, {}}             << QStringList{};
    // 张林 (zhang lin) reaches 臧玲 (zang ling) through zh/z and in/ing, so the second record is found
    // too.
    QTest::newRow("loose mother, fuzzy pairs")      << QueryCondition{Mother, u"张林"_qs, {}, {}}         << QStringList{u"王伟"_qs, u"汪玮"_qs};
    QTest::newRow("loose mother, en and eng")        << QueryCondition{Mother, u"陈芳"_qs, {}, {}}         << QStringList{u"航"_qs, u"王伟"_qs};
    QTest::newRow("sex")                            << QueryCondition{Sex, u"女"_qs, {}, {}}              << QStringList{u"汪玮"_qs, u"王米"_qs, u"王伟"_qs};
    // The last day counts in full: 2004-05-31 23:59 is found, 2004-06-01 00:00 is not.
    QTest::newRow("birth time, whole last day")     << QueryCondition{BirthTime, {}, may1, may31}         << QStringList{u"王伟"_qs, u"汪玮"_qs};
    QTest::newRow("birth time, one day")            << QueryCondition{BirthTime, {}, may31, may31}        << QStringList{u"汪玮"_qs};
    // Reversed dates are not swapped. The query still succeeds, with an empty result.
    QTest::newRow("birth time, from after to")      << QueryCondition{BirthTime, {}, may31, may1}         << QStringList{};
    QTest::newRow("issue date")                     << QueryCondition{IssueDate, {}, QDate(2004, 6, 1), QDate(2004, 6, 1)}
                                                                                                          << QStringList{u"王伟"_qs, u"王米"_qs};
    QTest::newRow("nothing found")                  << QueryCondition{Hospital, u"省医院"_qs, {}, {}}     << QStringList{};
    // clang-format on
}

void TestConditions::oneCondition() {
    QFETCH(QueryCondition, condition);
    QFETCH(QStringList, found);
    const query::QueryOutcome outcome =
        query::runQuery(*m_store, *m_paths, condition, std::nullopt);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(m_store->currentAlias(), u"cx"_qs);
    // Holds for the rows that find nothing as well: an empty result also reports record number 1.
    QCOMPARE(m_store->recordNumber(), 1);
    QCOMPARE(names(*m_store, u"cx"_qs), found);
    // A single condition must leave no second result file open.
    QVERIFY(!m_store->isOpen(u"cx1"_qs));
    QCOMPARE(outcome.description, query::describe(condition, false));
    QCOMPARE(names(*m_store, u"sj"_qs).size(), 5);
}

void TestConditions::twoConditions() {
    const QueryCondition name{Name, u"王伟"_qs, {}, {}};
    const QueryCondition girls{Sex, u"女"_qs, {}, {}};
    const query::QueryOutcome outcome = query::runQuery(*m_store, *m_paths, name, girls);
    QVERIFY2(outcome.ok, qPrintable(outcome.error));
    QCOMPARE(m_store->currentAlias(), u"cx1"_qs);
    // cx keeps everything the first condition found, the boy 王伟 included; only cx1 is narrowed.
    // The extra parentheses stop the macro from splitting the list at its commas.
    QCOMPARE(names(*m_store, u"cx"_qs), (QStringList{u"王伟"_qs, u"汪玮"_qs, u"王伟"_qs}));
    QCOMPARE(names(*m_store, u"cx1"_qs), (QStringList{u"汪玮"_qs, u"王伟"_qs}));
    QCOMPARE(outcome.description, u"[姓名]等于[王伟]且[性别]等于[女]"_qs);
}

void TestConditions::everyQueryStartsFromAllRecords() {
    const QueryCondition boys{Sex, u"男"_qs, {}, {}};
    const QueryCondition girls{Sex, u"女"_qs, {}, {}};
    QVERIFY(query::runQuery(*m_store, *m_paths, boys, girls).ok);
    QCOMPARE(m_store->recordCount(), 0);
    // Run again while the (empty) narrowed result is current: it does not narrow further.
    QVERIFY(query::runQuery(*m_store, *m_paths, girls, std::nullopt).ok);
    QCOMPARE(m_store->currentAlias(), u"cx"_qs);
    // The three girls of the main file. Narrowing the empty cx1 would have given 0.
    QCOMPARE(m_store->recordCount(), 3);
    QVERIFY(!m_store->isOpen(u"cx1"_qs));
}

void TestConditions::resultKeepsItsSource() {
    QVERIFY(query::runQuery(*m_store, *m_paths, {Mother, u"李红"_qs, {}, {}},
                            QueryCondition{Sex, u"女"_qs, {}, {}})
                .ok);
    QCOMPARE(m_store->recordCount(), 1);
    // Has to be read while the result's record is current, before sj is selected.
    const qint64 origin = m_store->current()->origin();
    QVERIFY(m_store->select(u"sj"_qs));
    QVERIFY(m_store->goToId(origin));
    QCOMPARE(m_store->readText(u"母亲姓名"_qs), u"李红"_qs);
    // The only record of the result is the third of the main file, so origin() carries the main
    // file's id and not a place in the result.
    QCOMPARE(m_store->recordNumber(), 3);
}

void TestConditions::copyFailure_data() {
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<bool>("second");
    QTest::newRow("first result file") << u"cx.qh"_qs << false;
    QTest::newRow("second result file") << u"cx1.qh"_qs << true;
}

// A query that fails at either file must leave the main file current and no result open. The
// subfolder keeps the blocking folder from being empty, so it cannot simply be removed as an empty
// one.
void TestConditions::copyFailure() {
    QFETCH(QString, blocked);
    QFETCH(bool, second);
    // A folder where the result file belongs: the copy cannot be put in place.
    QVERIFY(QDir(m_env.dataRoot()).mkpath(blocked + u"/keep"_qs));
    const QueryCondition name{Name, u"王伟"_qs, {}, {}};
    // Stays empty in the first row, which therefore runs a query with one condition.
    std::optional<QueryCondition> girls;
    if (second)
        girls = QueryCondition{Sex, u"女"_qs, {}, {}};
    const query::QueryOutcome outcome = query::runQuery(*m_store, *m_paths, name, girls);
    QVERIFY(!outcome.ok);
    QVERIFY(outcome.error.contains(blocked));
    QCOMPARE(m_store->currentAlias(), u"sj"_qs);
    // Matters most in the second row, where the failure concerns cx1 and yet cx must not be left
    // open either.
    QVERIFY(!m_store->isOpen(u"cx"_qs));
    QVERIFY(!m_store->isOpen(u"cx1"_qs));
    QCOMPARE(m_store->recordCount(), 5);
}

// Q_OBJECT is used in a .cpp file, so the moc output has to be included here for the class to
// link.
QTEST_MAIN(TestConditions)
#include "tst_conditions.moc"
