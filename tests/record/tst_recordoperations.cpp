// The form's record operations without any widget: the rights rule, adding, modifying and
// deleting, and reaching the birth record through a query copy.

#include "record/core/RecordOperations.h"
#include "store/core/BirthFields.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/Records.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QTest>

#include <memory>
#include <utility>

using record::Operator;
using record::Outcome;
using record::RecordOperations;
namespace birth = store::birth;

// Runs the rights check, add, modify, remove, move and template reading against a real store on
// disk. Before each test and each data row, init builds fresh files and puts four known records
// into "sj"; showResults can then copy some of them into "cx" to stand for a query result. A test
// positions the store and calls noteShown, so that RecordOperations remembers which record the
// form shows; later calls go by that record, not by wherever the store has moved since. The checks
// cover the outcome, the contents of the files and which file and record are left current.
class TestRecordOperations : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rights_data();
    void rights();
    void missingRecord();
    void addStampsOperator();
    void refusedAddKeepsFile();
    void modifyThroughCopy_data();
    void modifyThroughCopy();
    void removeThroughCopy_data();
    void removeThroughCopy();
    void backToShown();
    void moves_data();
    void moves();
    void templateValues();

private:
    // A birth record entered by this operator, named so.
    QVariantList row(const QString& name, const QString& recorder) const;
    // Copies the records whose name is one of these into the results file "cx" and shows its
    // first record.
    void showResults(const QStringList& names);
    // Names in file order, so one comparison shows additions, losses and reordering alike.
    QStringList names(const QString& alias);

    test::TestEnv m_env;
    std::unique_ptr<store::RecordStore> m_store;
    std::unique_ptr<store::DataPaths> m_paths;
    // Qt Test runs every function and row on the same object, so this counter keeps growing and no
    // two runs share a data directory: data-1, data-2 and so on.
    int m_serial = 0;
};

// Starts from a complete demo record and overrides two fields by name. The index is shared, so
// demoRecord must list its values in the order of birthRecordFields.
QVariantList TestRecordOperations::row(const QString& name, const QString& recorder) const {
    QVariantList values = store::demoRecord(QDate(2024, 3, 1));
    const auto fields = store::birthRecordFields();
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name == birth::childName)
            values[i] = name;
        if (fields[i].name == birth::recordOperator)
            values[i] = recorder;
    }
    return values;
}

void TestRecordOperations::init() {
    m_store = std::make_unique<store::RecordStore>();
    m_paths = std::make_unique<store::DataPaths>(
        QDir(m_env.root()).absoluteFilePath(QStringLiteral("data-%1").arg(++m_serial)));
    store::SeedOptions seed;
    // A fixed clock, on the same day as the demo records, keeps the seeded files independent of
    // when the tests run.
    seed.now = QDateTime(QDate(2024, 3, 1), QTime(9, 0));
    QString error;
    QVERIFY2(store::openDataFiles(*m_store, *m_paths, seed, &error), qPrintable(error));
    // "sj" must be empty before the four appends: the tests address records by number, and 一 has
    // to be record 1.
    QVERIFY(m_store->select(QStringLiteral("sj")));
    QVERIFY(m_store->remove());
    QVERIFY(m_store->pack());
    // Operators alternate: 王护士 entered records 1 and 3, 李护士 entered 2 and 4. The rights cases and
    // the expected lists depend on this order.
    const std::pair<QString, QString> rows[] = {{u"一"_qs, u"王护士"_qs},
                                                {u"二"_qs, u"李护士"_qs},
                                                {u"三"_qs, u"王护士"_qs},
                                                {u"四"_qs, u"李护士"_qs}};
    for (const auto& [name, recorder] : rows) {
        QVERIFY2(m_store->append(row(name, recorder)), qPrintable(m_store->lastError()));
    }
    m_store->first();
}

// Releases the store before the next init opens another. The paths object stays until init
// replaces it.
void TestRecordOperations::cleanup() {
    m_store.reset();
}

// Leaves "cx" current, so a following go() counts within the results: for 二 and 四, record 2 is 四,
// which is record 4 in "sj".
void TestRecordOperations::showResults(const QStringList& wanted) {
    QVERIFY(m_store->select(QStringLiteral("sj")));
    QVERIFY(m_store->copyMatching(m_paths->cx(), [&wanted](const store::Record& r) {
        return wanted.contains(r.text(birth::childName));
    }));
    QVERIFY(m_store->open(m_paths->cx(), QStringLiteral("cx")));
    m_store->first();
}

QStringList TestRecordOperations::names(const QString& alias) {
    // The caller's file is selected again at the end, so a test can list one file while another is
    // being browsed and still check which is current.
    const QString before = m_store->currentAlias();
    m_store->select(alias);
    QStringList out;
    test::must(m_store->scan([&out](int, const store::Record& r) {
        out << r.text(birth::childName);
        // Returning true lets the scan go on to the next record.
        return true;
    }),
               *m_store);
    m_store->select(before);
    return out;
}

void TestRecordOperations::rights_data() {
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<bool>("throughCopy");
    QTest::addColumn<int>("expected");
    // All rows act on 二, which 李护士 entered.
    QTest::newRow("own record") << u"李护士"_qs << false << false << int(Outcome::Done);
    QTest::newRow("another's record") << u"王护士"_qs << false << false << int(Outcome::NotAllowed);
    // This name matches no record's operator, so the flag alone must grant the right.
    QTest::newRow("administrator") << u"超级用户"_qs << true << false << int(Outcome::Done);
    // The copy's own operator field says nothing; the record it came from decides.
    QTest::newRow("own record through copy") << u"李护士"_qs << false << true << int(Outcome::Done);
    QTest::newRow("another's through copy")
        << u"王护士"_qs << false << true << int(Outcome::NotAllowed);
}

void TestRecordOperations::rights() {
    QFETCH(QString, who);
    QFETCH(bool, administrator);
    QFETCH(bool, throughCopy);
    QFETCH(int, expected);
    // Both branches end on 二: as record 1 of "cx", or as record 2 of "sj".
    if (throughCopy)
        showResults({u"二"_qs});
    else
        m_store->go(2);
    RecordOperations operations(*m_store);
    operations.noteShown();
    const QString alias = m_store->currentAlias();
    const Operator op{who, administrator};
    QCOMPARE(int(operations.checkChange(op).kind), expected);
    // Checking a copy means consulting its source in "sj", yet the browsed file must still be
    // current afterwards.
    QCOMPARE(m_store->currentAlias(), alias);

    // Every change checks the rule itself, whatever the caller did before.
    QVariantList values = row(u"改名"_qs, u"李护士"_qs);
    // The new values keep 李护士 as operator, so the owner still has the right to the remove that
    // follows.
    QCOMPARE(int(operations.modify(values, op, false, nullptr).kind), expected);
    bool left = false;
    QCOMPARE(int(operations.remove(op, &left).kind), expected);
    // On refusal all four names must be unchanged: 改名 in the list would betray a modification, a
    // shorter list a removal. When allowed, the renamed record is the one removed, leaving three.
    if (expected == int(Outcome::NotAllowed)) {
        QCOMPARE(names(QStringLiteral("sj")),
                 (QStringList{u"一"_qs, u"二"_qs, u"三"_qs, u"四"_qs}));
    } else {
        QCOMPARE(names(QStringLiteral("sj")), (QStringList{u"一"_qs, u"三"_qs, u"四"_qs}));
    }
}

void TestRecordOperations::missingRecord() {
    m_store->go(3);
    RecordOperations operations(*m_store);
    operations.noteShown();
    // Another path deletes the shown record.
    QVERIFY(m_store->deleteCurrent());
    // The store now stands on a valid record, 一. Had the operations used the current record
    // instead of the noted one, they would succeed here and change the wrong one.
    m_store->go(1);
    // An administrator passes the rights rule, so the missing record is the only ground for
    // refusal.
    const Operator admin{u"超级用户"_qs, true};
    QCOMPARE(int(operations.checkChange(admin).kind), int(Outcome::Missing));
    QCOMPARE(int(operations.modify(row(u"x"_qs, u"y"_qs), admin, false, nullptr).kind),
             int(Outcome::Missing));
    bool left = false;
    QCOMPARE(int(operations.remove(admin, &left).kind), int(Outcome::Missing));
    // Four less the one deleted above; the refused remove took no other.
    QCOMPARE(m_store->recordCount(), 3);
}

void TestRecordOperations::addStampsOperator() {
    m_store->select(QStringLiteral("mr"));  // adding starts from the template
    RecordOperations operations(*m_store);
    // The values claim another operator, 别人. The add must replace it with the person passed in, or
    // rights over the new record would go to the wrong one.
    QVariantList values = row(u"五"_qs, u"别人"_qs);
    const auto fields = store::birthRecordFields();
    for (int i = 0; i < fields.size(); ++i) {
        // Health is left blank to show that add fills it: it is read back below as 差.
        if (fields[i].name == birth::health)
            values[i] = QString();
    }
    const Outcome added = operations.add(values, {u"李护士"_qs, false});
    QVERIFY2(added.ok(), qPrintable(added.reason));
    QCOMPARE(m_store->currentAlias(), u"sj"_qs);
    // Four seeded records plus this one, which also becomes the current record.
    QCOMPARE(m_store->recordNumber(), 5);
    QCOMPARE(m_store->readText(birth::recordOperator), u"李护士"_qs);
    QCOMPARE(m_store->readText(birth::health), u"差"_qs);
    // The new record is the shown one: the adder may change it at once.
    QCOMPARE(operations.shownId(), m_store->current()->id());
    QVERIFY(operations.checkChange({u"李护士"_qs, false}).ok());
}

void TestRecordOperations::refusedAddKeepsFile() {
    RecordOperations operations(*m_store);
    // Thirty characters are too many for the name field. The reason must name that field so the
    // user knows what to correct.
    QVariantList values = row(QString(30, u'名'), u"李护士"_qs);
    const Outcome added = operations.add(values, {u"李护士"_qs, false});
    QCOMPARE(int(added.kind), int(Outcome::Failed));
    QVERIFY2(added.reason.contains(u"新生儿姓名"_qs), qPrintable(added.reason));
    QCOMPARE(names(QStringLiteral("sj")).size(), 4);
}

void TestRecordOperations::modifyThroughCopy_data() {
    QTest::addColumn<bool>("keepVoid");
    QTest::newRow("plain") << false;
    QTest::newRow("void record stays void") << true;
}

void TestRecordOperations::modifyThroughCopy() {
    QFETCH(bool, keepVoid);
    showResults({u"二"_qs, u"四"_qs});
    // Record 2 here is record 4 in "sj", so writing by the copy's number would hit 二 instead.
    m_store->go(2);  // "四"
    RecordOperations operations(*m_store);
    operations.noteShown();
    QVERIFY(operations.showingCopy());
    // Trouble with updating the copy is reported here, apart from the outcome, which tells whether
    // the save succeeded.
    QString copyError;
    const Outcome saved = operations.modify(row(u"四改"_qs, u"李护士"_qs), {u"李护士"_qs, false},
                                            keepVoid, &copyError);
    QVERIFY2(saved.ok(), qPrintable(saved.reason));
    QVERIFY(copyError.isEmpty());
    QCOMPARE(names(QStringLiteral("sj")), (QStringList{u"一"_qs, u"二"_qs, u"三"_qs, u"四改"_qs}));
    QCOMPARE(names(QStringLiteral("cx")), (QStringList{u"二"_qs, u"四改"_qs}));
    // The store is left on the copy the form shows.
    QCOMPARE(m_store->currentAlias(), u"cx"_qs);
    QCOMPARE(m_store->readText(birth::childName), u"四改"_qs);
    // Both rows pass the same values, so the difference can only come from the keepVoid argument.
    // It must reach the copy here and the source record below.
    QCOMPARE(m_store->readYes(birth::voided), keepVoid);
    m_store->select(QStringLiteral("sj"));
    m_store->go(4);
    QCOMPARE(m_store->readYes(birth::voided), keepVoid);
}

void TestRecordOperations::removeThroughCopy_data() {
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<bool>("resultsLeft");
    QTest::addColumn<QString>("browsed");
    // Removing 二 leaves 四 in "cx", so browsing stays there, on record 1 of 1.
    QTest::newRow("results go on") << QStringList{u"二"_qs, u"四"_qs} << true << u"cx"_qs;
    // Removing the only result empties "cx", so browsing falls back to "sj", on record 3 of 3.
    QTest::newRow("last result") << QStringList{u"二"_qs} << false << u"sj"_qs;
}

void TestRecordOperations::removeThroughCopy() {
    QFETCH(QStringList, results);
    QFETCH(bool, resultsLeft);
    QFETCH(QString, browsed);
    showResults(results);
    RecordOperations operations(*m_store);
    operations.noteShown();  // "二"
    // Starts as the opposite of the expected value, so the comparison fails unless remove really
    // sets it.
    bool left = !resultsLeft;
    const Outcome removed = operations.remove({u"超级用户"_qs, true}, &left);
    QVERIFY2(removed.ok(), qPrintable(removed.reason));
    QCOMPARE(left, resultsLeft);
    QCOMPARE(names(QStringLiteral("sj")), (QStringList{u"一"_qs, u"三"_qs, u"四"_qs}));
    QVERIFY(!names(QStringLiteral("cx")).contains(u"二"_qs));
    // The file to browse next, at its last record.
    QCOMPARE(m_store->currentAlias(), browsed);
    QCOMPARE(m_store->recordNumber(), m_store->recordCount());
}

void TestRecordOperations::backToShown() {
    RecordOperations operations(*m_store);
    showResults({u"二"_qs, u"四"_qs});
    m_store->go(2);
    operations.noteShown();
    m_store->select(QStringLiteral("sj"));
    m_store->go(1);
    // The number is only a fallback. "cx" has two records, so arriving at 四 shows that both file
    // and record came from noteShown.
    operations.backToShown(3);
    QCOMPARE(m_store->currentAlias(), u"cx"_qs);
    QCOMPARE(m_store->readText(birth::childName), u"四"_qs);

    m_store->select(QStringLiteral("sj"));
    m_store->go(2);
    operations.noteShown();
    m_store->go(4);
    operations.backToShown(3);
    // Neither record 4, where the store stood, nor fallback 3, but the noted record 2.
    QCOMPARE(m_store->readText(birth::childName), u"二"_qs);

    // The shown record is gone: the remembered one instead.
    m_store->go(2);
    QVERIFY(m_store->deleteCurrent());
    operations.backToShown(3);
    // With 二 deleted the file holds 一, 三, 四, so the fallback number 3 now means 四.
    QCOMPARE(m_store->recordNumber(), 3);
    QCOMPARE(m_store->readText(birth::childName), u"四"_qs);
}

void TestRecordOperations::moves_data() {
    using Move = RecordOperations::Move;
    QTest::addColumn<bool>("inResults");  // browsing the two results 二 and 四
    QTest::addColumn<int>("from");
    QTest::addColumn<Move>("move");
    QTest::addColumn<int>("to");  // 0: at the edge, nothing moves

    QTest::newRow("first") << false << 3 << Move::First << 1;
    QTest::newRow("first at first") << false << 1 << Move::First << 0;
    QTest::newRow("last") << false << 2 << Move::Last << 4;
    QTest::newRow("last at last") << false << 4 << Move::Last << 0;
    QTest::newRow("previous") << false << 3 << Move::Previous << 2;
    QTest::newRow("previous at first") << false << 1 << Move::Previous << 0;
    QTest::newRow("next") << false << 3 << Move::Next << 4;
    QTest::newRow("next at last") << false << 4 << Move::Next << 0;
    QTest::newRow("results: next") << true << 1 << Move::Next << 2;
    QTest::newRow("results: next at last") << true << 2 << Move::Next << 0;
    // The last result is 2, not 4: moves stay within the file being browsed.
    QTest::newRow("results: last") << true << 1 << Move::Last << 2;
}

void TestRecordOperations::moves() {
    QFETCH(bool, inResults);
    QFETCH(int, from);
    QFETCH(RecordOperations::Move, move);
    QFETCH(int, to);
    RecordOperations operations(*m_store);
    if (inResults)
        showResults({u"二"_qs, u"四"_qs});
    const QString alias = m_store->currentAlias();
    m_store->go(from);
    // move reports whether it moved. At an edge it returns false and the position stays at the
    // starting record.
    QCOMPARE(operations.move(move), to != 0);
    QCOMPARE(m_store->currentAlias(), alias);
    QCOMPARE(m_store->recordNumber(), to != 0 ? to : from);

    // A chosen row moves like a step, and not onto the record shown or past the end.
    m_store->go(from);
    QVERIFY(!operations.goTo(from));
    QVERIFY(!operations.goTo(m_store->recordCount() + 1));
    QVERIFY(!operations.goTo(0));
    QCOMPARE(m_store->recordNumber(), from);
}

void TestRecordOperations::templateValues() {
    QVERIFY(m_store->select(QStringLiteral("mr")));
    QVariantList values(m_store->fieldCount());
    const std::pair<QString, QString> stored[] = {{birth::sex, u"女"_qs},
                                                  {birth::province, u"浙江"_qs},
                                                  {birth::city, u"杭州"_qs},
                                                  {birth::county, u"西湖"_qs},
                                                  {birth::township, u"灵隐"_qs},
                                                  {birth::placeCategory, u"家庭"_qs},
                                                  {birth::deliveringInstitution, u"某某卫生院"_qs}};
    for (const auto& [field, value] : stored) {
        // Field numbers start at 1 but list positions at 0, hence the shift. Matching by name
        // avoids relying on the template's field order.
        for (int i = 1; i <= m_store->fieldCount(); ++i) {
            if (m_store->fieldName(i) == field)
                values[i - 1] = value;
        }
    }
    QVERIFY2(m_store->modify(values), qPrintable(m_store->lastError()));

    RecordOperations operations(*m_store);
    showResults({u"二"_qs, u"四"_qs});
    m_store->go(2);
    // Must come before readTemplate, which switches to "mr"; otherwise there would be no result to
    // return to.
    operations.noteShown();
    const record::TemplateStart start = operations.readTemplate();
    // The stored sex 女 is turned into a flag, so false is expected.
    QVERIFY(!start.male);
    QCOMPARE(start.province, u"浙江"_qs);
    QCOMPARE(start.city, u"杭州"_qs);
    QCOMPARE(start.county, u"西湖"_qs);
    QCOMPARE(start.township, u"灵隐"_qs);
    QCOMPARE(start.placeCategory, u"家庭"_qs);
    QCOMPARE(start.deliveringInstitution, u"某某卫生院"_qs);
    QCOMPARE(m_store->currentAlias(), u"mr"_qs);
    // Undoing the new record goes back to the result it was started from.
    operations.backToShown(1);
    // Fallback 1 would have given 二; 四 proves the noted record survived reading the template.
    QCOMPARE(m_store->currentAlias(), u"cx"_qs);
    QCOMPARE(m_store->readText(birth::childName), u"四"_qs);
}

// No widgets are involved, so a core application is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestRecordOperations)
#include "tst_recordoperations.moc"
