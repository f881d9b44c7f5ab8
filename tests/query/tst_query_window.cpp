/*
 * Drives the query window against a real record store in a temporary data folder, with a scripted
 * platform answering the message boxes. Before each test init() builds a main file "sj" of six
 * known records with record 4 on show; a test then opens the window, fills in one or two
 * conditions and runs the query. What it checks is the state left behind: the store's current file
 * ("cx" after one condition, "cx1" after two, "sj" when nothing is found), the main window's
 * panes, list and hint, and the shared globals. Many expected counts and record numbers follow
 * directly from the rows in init(), so a change there reaches most of the tests.
 */
#include "app/Context.h"
#include "query/QueryCommand.h"
#include "query/QueryWindow.h"
#include "query/ResultsMode.h"
#include "record/MainWindow.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/Records.h"
#include "support/ScriptedPlatform.h"
#include "support/TestEnv.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// The operator's name is also written out inside the two pane texts below and in some literals
// further down, so all of them have to change together.
const QString kOperator = u"李护士"_qs;
const QString kLoginPane = u" 操作员：李护士"_qs;
const QString kMarker = u" 操作员：李护士    右键单击退出查询！"_qs;

// The demo record with a few fields changed.
QVariantList birthRecord(const QString& name, const QString& sex, const QDateTime& born,
                         const QDateTime& issued) {
    // Fields that are not set here keep the demo record's values, so a condition on one of them
    // can match several rows at once.
    QVariantList row = store::demoRecord(QDate(2004, 8, 1));
    const store::FieldList fields = store::birthRecordFields();
    // Finds the column by field name, so the rows survive a reordering of the field list. A name
    // that matches no field changes nothing and raises no error.
    const auto set = [&](const QString& field, const QVariant& value) {
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].name == field)
                row[i] = value;
        }
    };
    set(u"新生儿姓名"_qs, name);
    set(u"性别"_qs, sex);
    set(u"出生时间"_qs, born);
    set(u"签发日期"_qs, issued);
    return row;
}

// The time defaults to 08:00. An issue date written as at(2004, 6, 1) is therefore not midnight,
// and a range from 2004-06-01 to 2004-06-01 finds it only if the comparison goes by whole days.
QDateTime at(int y, int m, int d, int h = 8, int min = 0) {
    return {QDate(y, m, d), QTime(h, min)};
}

}  // namespace

// Qt Test calls the private slots as tests. A slot ending in _data supplies the rows for the slot
// of the same name, and init() and cleanup() run around every single row, so no test sees the
// results of another.
class TestQueryWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layout_data();
    void layout();
    void opening();
    void fieldChoice_data();
    void fieldChoice();
    void emptyText_data();
    void emptyText();
    void findsRecords();
    void findsNothing();
    void findsNothingAfterResults();
    void secondCondition_data();
    void secondCondition();
    void secondConditionCheckedFirst();
    void secondConditionIgnoredUnticked();
    void copyFailure();
    void leaveResults();
    void rightClickOutsideResults();
    void giveUp_data();
    void giveUp();
    void throughTheCommand();
    void shownAtItsPlace();
    void changeShownResult();
    void deleteShownResult();

private:
    QList<QVariantList> sjRecords();
    void browseAll();
    query::QueryWindow& openWindow();
    void fill(int n, int field, const QString& text);
    QString shownName() const;
    int listRows() const;
    QString hint() const;

    // Lives as long as the test object, so all tests share one data root; init() empties it each
    // time.
    test::TestEnv m_env;
    // The objects below are built in this order, and the later ones are handed references to the
    // earlier ones. Keep the declaration order: members are destroyed in reverse, so users go
    // before what they use.
    std::unique_ptr<test::ScriptedPlatform> m_platform;
    std::unique_ptr<store::RecordStore> m_store;
    std::unique_ptr<app::Context> m_context;
    std::unique_ptr<record::MainWindow> m_main;
    std::unique_ptr<query::QueryWindow> m_window;
};

void TestQueryWindow::init() {
    // Removes result files of the previous test as well; secondConditionCheckedFirst() relies on
    // this when it checks that no "cx" file exists.
    QDir(m_env.dataRoot()).removeRecursively();
    QVERIFY(QDir().mkpath(m_env.dataRoot()));
    m_platform = std::make_unique<test::ScriptedPlatform>();
    // A fixed clock, also passed to the seed below, keeps the seeded data independent of the day
    // the tests run.
    m_platform->setNow(at(2004, 8, 1, 10));
    m_store = std::make_unique<store::RecordStore>();
    m_context =
        std::make_unique<app::Context>(*m_store, *m_platform, store::DataPaths(m_env.dataRoot()));
    store::SeedOptions seed;
    seed.now = m_platform->now();
    QString error;
    QVERIFY2(store::openDataFiles(*m_store, m_context->paths, seed, &error), qPrintable(error));
    // append() below writes to the selected file, so "sj" must be current first. The rows become
    // records 2 to 6. Their times sit on the edges of the date range used later: 2004-05-01 00:00
    // and 2004-06-01 00:00 are inside, 2004-04-30 23:59 is one minute outside.
    QVERIFY(m_store->select(u"sj"_qs));
    // Record 1 is the demo record "示范一".
    // clang-format off
    const QVariantList rows[] = {
        birthRecord(u"王伟"_qs, u"男"_qs, at(2004, 5, 1, 0, 0),   at(2004, 6, 1)),
        birthRecord(u"汪玮"_qs, u"女"_qs, at(2004, 5, 31, 23, 59), at(2004, 7, 1)),
        birthRecord(u"王米"_qs, u"女"_qs, at(2004, 6, 1, 0, 0),   at(2004, 6, 1)),
        birthRecord(u"航"_qs,   u"男"_qs, at(2004, 4, 30, 23, 59), at(2004, 7, 2)),
        birthRecord(u"王伟"_qs, u"女"_qs, at(2005, 1, 1),         at(2005, 2, 1)),
    };
    // clang-format on
    for (const QVariantList& row : rows)
        QVERIFY2(m_store->append(row), qPrintable(m_store->lastError()));
    // Set before the main window and the queries, because the marker pane expected after a query
    // contains this name.
    m_context->globals.operatorName = kOperator;
    m_context->globals.userType = u"管理员"_qs;
    m_main = std::make_unique<record::MainWindow>(*m_context);
    query::install(*m_context, *m_main);
    // Record 4 is neither the first nor the last, so a test can tell "position kept" (4) from
    // "position reset" (1).
    m_store->go(4);
    browseAll();
}

void TestQueryWindow::cleanup() {
    // A queued answer left over means that an expected message box never appeared, so this catches
    // missing boxes even in tests that do not count them.
    QVERIFY2(m_platform->scriptDone(), "a scripted answer was not used");
    // Users are released before what they use: the query window refers to the main window and the
    // context, and the context to the store and the platform.
    m_window.reset();
    m_main.reset();
    m_context.reset();
    m_store.reset();
    m_platform.reset();
}

// Reads "sj" by name, so it also serves while a result file is current. The two tests that edit
// results take one copy before and compare it with another after.
QList<QVariantList> TestQueryWindow::sjRecords() {
    return test::rowsOf(*m_store, u"sj"_qs);
}

// The state after login: all records, record 4 on show.
void TestQueryWindow::browseAll() {
    m_context->globals.queryDescription = u"全部记录"_qs;
    m_main->setResultsMode(false);
    m_main->setStatusPane(1, kLoginPane);
    m_main->ShowCurrentRecord();
    m_main->RefreshRecordList();
    m_main->ShowRecordCounter();
    // Six is the demo record plus the five rows appended in init(). The text is fixed, so it has
    // to follow if rows are added there.
    m_main->setHint(u"共有6条记录！"_qs);
}

// A second call replaces the window: the new one is built first, then the old one is destroyed.
// References and pointers taken from the earlier window are invalid from then on.
query::QueryWindow& TestQueryWindow::openWindow() {
    m_window = std::make_unique<query::QueryWindow>(*m_context, *m_main);
    return *m_window;
}

// Needs a window from openWindow(). The field is the position in the combo box: 0 newborn's name,
// 1 birth time, 2 sex, 3 health, 4 mother's name, 5 father's name, 6 hospital, 7 issue date. For
// the dates (1 and 7) the text goes into a hidden box, and the range has to be set separately.
void TestQueryWindow::fill(int n, int field, const QString& text) {
    m_window->findChild<QComboBox*>(n == 1 ? u"组合框1"_qs : u"组合框2"_qs)->setCurrentIndex(field);
    m_window->findChild<QLineEdit*>(n == 1 ? u"查询1"_qs : u"查询2"_qs)->setText(text);
}

// Reads the form's edit, not the store, so it proves that the screen followed a move and not just
// the record pointer.
QString TestQueryWindow::shownName() const {
    return m_main->findChild<QLineEdit*>(u"新生儿姓名"_qs)->text();
}

int TestQueryWindow::listRows() const {
    return m_main->findChild<QAbstractItemView*>(u"超级列表框1"_qs)->model()->rowCount();
}

// The hint is the line that gives the record count, for all records or for the matches.
QString TestQueryWindow::hint() const {
    return m_main->findChild<QLabel*>(u"提示3"_qs)->text();
}

void TestQueryWindow::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("组合框1")    << u"组合框1"_qs    << QRect(38, 17, 108, 20)  << u""_qs;
    // The text column is compared for labels and buttons only. For edits, combo boxes and date
    // boxes it stays empty and is not checked.
    QTest::newRow("透明标签45") << u"透明标签45"_qs << QRect(152, 15, 25, 24)  << u"等于"_qs;
    QTest::newRow("查询1")      << u"查询1"_qs      << QRect(182, 19, 108, 18) << u""_qs;
    QTest::newRow("透明标签47") << u"透明标签47"_qs << QRect(22, 54, 16, 24)   << u"从"_qs;
    QTest::newRow("日期框1")    << u"日期框1"_qs    << QRect(38, 54, 108, 24)  << u""_qs;
    QTest::newRow("透明标签46") << u"透明标签46"_qs << QRect(156, 54, 16, 24)  << u"至"_qs;
    QTest::newRow("日期框2")    << u"日期框2"_qs    << QRect(182, 54, 108, 24) << u""_qs;
    // Four pixels wider than the window definition: the caption needs them at the program font.
    QTest::newRow("选择框1")    << u"选择框1"_qs    << QRect(143, 88, 50, 18)  << u"而且"_qs;
    // Condition 2's controls stand two pixels further right than those of condition 1 (40 against
    // 38, 184 against 182), so x positions cannot be copied from one block to the other.
    QTest::newRow("组合框2")    << u"组合框2"_qs    << QRect(40, 112, 108, 20) << u""_qs;
    QTest::newRow("透明标签1")  << u"透明标签1"_qs  << QRect(154, 110, 25, 24) << u"等于"_qs;
    QTest::newRow("查询2")      << u"查询2"_qs      << QRect(184, 114, 108, 18) << u""_qs;
    QTest::newRow("透明标签2")  << u"透明标签2"_qs  << QRect(24, 150, 16, 24)  << u"从"_qs;
    QTest::newRow("日期框3")    << u"日期框3"_qs    << QRect(40, 150, 108, 24) << u""_qs;
    QTest::newRow("透明标签3")  << u"透明标签3"_qs  << QRect(158, 150, 16, 24) << u"至"_qs;
    QTest::newRow("日期框4")    << u"日期框4"_qs    << QRect(184, 150, 108, 24) << u""_qs;
    QTest::newRow("按钮8")      << u"按钮8"_qs      << QRect(73, 192, 82, 24)  << u"开始查询(&S)"_qs;
    QTest::newRow("按钮6")      << u"按钮6"_qs      << QRect(177, 192, 82, 24) << u"放弃退出(&X)"_qs;
    // clang-format on
}

void TestQueryWindow::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    query::QueryWindow& window = openWindow();
    QCOMPARE(window.objectName(), u"QueryWindow"_qs);
    QCOMPARE(window.windowTitle(), u"查询"_qs);
    QCOMPARE(window.size(), QSize(338, 260));
    QWidget* control = window.findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(control->geometry(), place);
    // At most one of the two casts succeeds; a check box and a push button both go through
    // QAbstractButton.
    if (auto* l = qobject_cast<QLabel*>(control))
        QCOMPARE(l->text(), text);
    if (auto* b = qobject_cast<QAbstractButton*>(control))
        QCOMPARE(b->text(), text);
}

void TestQueryWindow::opening() {
    query::QueryWindow& window = openWindow();
    const QStringList items = {u"新生儿姓名"_qs, u"出生时间"_qs, u"性别"_qs,     u"健康状况"_qs,
                               u"母亲姓名"_qs,   u"父亲姓名"_qs, u"出生医院"_qs, u"签发日期"_qs};
    // The order of the items matters as much as their names, since the tests choose fields by
    // position.
    for (const QString& name : {u"组合框1"_qs, u"组合框2"_qs}) {
        auto* list = window.findChild<QComboBox*>(name);
        QStringList got;
        for (int i = 0; i < list->count(); ++i)
            got << list->itemText(i);
        QCOMPARE(got, items);
        QCOMPARE(list->currentIndex(), 0);
        QVERIFY(!list->isEditable());
    }
    // The window is never shown here, so isVisible() would be false for every child. isVisibleTo()
    // tells whether the control would appear once the window does.
    for (const QString& name : {u"查询1"_qs, u"查询2"_qs, u"透明标签45"_qs, u"透明标签1"_qs})
        QVERIFY2(window.findChild<QWidget*>(name)->isVisibleTo(&window), qPrintable(name));
    for (const QString& name :
         {u"日期框1"_qs, u"日期框2"_qs, u"日期框3"_qs, u"日期框4"_qs, u"透明标签47"_qs,
          u"透明标签46"_qs, u"透明标签2"_qs, u"透明标签3"_qs})
        QVERIFY2(!window.findChild<QWidget*>(name)->isVisibleTo(&window), qPrintable(name));
    QCOMPARE(window.focusWidget(), window.findChild<QWidget*>(u"查询1"_qs));
    QVERIFY(!window.findChild<QCheckBox*>(u"选择框1"_qs)->isChecked());
}

void TestQueryWindow::fieldChoice_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("range");
    for (int n : {1, 2}) {
        for (int field = 0; field < 8; ++field) {
            // Items 1 and 7 are the two dates and take a range; the other six take a text. With
            // two conditions this gives 16 rows.
            QTest::addRow("condition %d, item %d", n, field)
                << n << field << (field == 1 || field == 7);
        }
    }
}

void TestQueryWindow::fieldChoice() {
    QFETCH(int, n);
    QFETCH(int, field);
    QFETCH(bool, range);
    query::QueryWindow& window = openWindow();
    // The order is used by index below: 0 is the text box, 1 to 4 are the range labels and date
    // boxes, 5 is the "等于" label.
    const QStringList own = n == 1
                                ? QStringList{u"查询1"_qs,      u"透明标签47"_qs, u"日期框1"_qs,
                                              u"透明标签46"_qs, u"日期框2"_qs,    u"透明标签45"_qs}
                                : QStringList{u"查询2"_qs,     u"透明标签2"_qs, u"日期框3"_qs,
                                              u"透明标签3"_qs, u"日期框4"_qs,   u"透明标签1"_qs};
    const QStringList other =
        n == 1 ? QStringList{u"查询2"_qs, u"日期框3"_qs} : QStringList{u"查询1"_qs, u"日期框1"_qs};
    // Through the other form first, so the change back is seen too.
    window.findChild<QComboBox*>(n == 1 ? u"组合框1"_qs : u"组合框2"_qs)
        ->setCurrentIndex(range ? 0 : 1);
    // The detour above matters for item 0 too: it is already current in a new window, and
    // QComboBox reports only a changed index, so choosing it directly would trigger nothing.
    window.findChild<QComboBox*>(n == 1 ? u"组合框1"_qs : u"组合框2"_qs)->setCurrentIndex(field);
    auto visible = [&](const QString& name) {
        return window.findChild<QWidget*>(name)->isVisibleTo(&window);
    };
    QCOMPARE(visible(own[0]), !range);
    for (int i = 1; i <= 4; ++i)
        QCOMPARE(visible(own[i]), range);
    // The "等于" label stays visible in both forms. The other condition must keep its starting form,
    // with its text box visible and its date box hidden.
    QVERIFY(visible(own[5]));
    QVERIFY(visible(other[0]));
    QVERIFY(!visible(other[1]));
    if (!range)
        QCOMPARE(window.focusWidget(), window.findChild<QWidget*>(own[0]));
}

void TestQueryWindow::emptyText_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("kept");
    // clang-format off
    QTest::newRow("empty text 1")            << 1 << 0 << u""_qs       << false << u""_qs;
    QTest::newRow("empty text 2")            << 2 << 4 << u""_qs       << false << u""_qs;
    QTest::newRow("date range needs no text")<< 1 << 1 << u""_qs       << true  << u""_qs;
    QTest::newRow("issue date, condition 2") << 2 << 7 << u""_qs       << true  << u""_qs;
    // Spaces inside the text go as well as those around it: " 王 伟 " is kept as "王伟".
    QTest::newRow("spaces removed")          << 1 << 0 << u" 王 伟 "_qs << true  << u"王伟"_qs;
    // The emptiness test looks at the text as typed, before spaces are removed. Two spaces
    // therefore pass, and the condition text that remains is empty.
    QTest::newRow("only spaces still pass")  << 2 << 2 << u"  "_qs     << true  << u""_qs;
    // clang-format on
}

void TestQueryWindow::emptyText() {
    QFETCH(int, n);
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(bool, passes);
    QFETCH(QString, kept);
    query::QueryWindow& window = openWindow();
    fill(n, field, typed);
    // Moves the focus away from the text box, so the last check proves that a refused condition
    // brings it back.
    window.findChild<QWidget*>(u"按钮8"_qs)->setFocus();
    // The answer has to be queued before the call, because the box is answered while
    // CheckConditionText() is still running.
    if (!passes)
        m_platform->answer(ui::Answer::Ok);
    QCOMPARE(window.CheckConditionText(n), passes);
    if (passes) {
        QVERIFY(m_platform->boxes().isEmpty());
        QCOMPARE(window.conditionText(n), kept);
        return;
    }
    QCOMPARE(m_platform->boxes().size(), 1);
    const test::ShownBox box = m_platform->boxes().front();
    QCOMPARE(box.text, u"查询内容不能为空，请重新输入！"_qs);
    QCOMPARE(box.title, u"提示！"_qs);
    QCOMPARE(box.icon, u"information"_qs);
    QCOMPARE(window.focusWidget(), window.findChild<QWidget*>(n == 1 ? u"查询1"_qs : u"查询2"_qs));
}

void TestQueryWindow::findsRecords() {
    query::QueryWindow& window = openWindow();
    // Names match by sound, so "王伟" finds three records: 2 and 6, written the same, and 3, "汪玮".
    // Record 4, "王米", stays out. The spaces typed here do not affect the search.
    fill(1, 0, u" 王 伟"_qs);
    window.RunQuery();
    QVERIFY(m_platform->boxes().isEmpty());
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QCOMPARE(m_store->currentAlias(), u"cx"_qs);
    QCOMPARE(m_store->recordNumber(), 1);
    QCOMPARE(shownName(), u"王伟"_qs);
    QCOMPARE(m_main->statusPane(0), u" 记录数：1/3"_qs);
    QCOMPARE(listRows(), 3);
    QCOMPARE(hint(), u"符合条件有3条！"_qs);
    QCOMPARE(m_main->statusPane(1), kMarker);
    QCOMPARE(m_main->resultsMarker(), kMarker);
    QVERIFY(m_main->inResults());
    // The description quotes the text as typed, spaces included, although the search ignored them.
    // It also calls the field "姓名", shorter than the combo box item.
    QCOMPARE(m_context->globals.queryDescription, u"[姓名]等于[ 王 伟]"_qs);
    // The number of the record in "sj" to return to when the results are left. It is 1 here
    // although record 4 was on show before the query; leaveResults() checks where that leads.
    QCOMPARE(m_context->globals.rememberedRecord, 1);
}

void TestQueryWindow::findsNothing() {
    query::QueryWindow& window = openWindow();
    fill(1, 4, u"欧阳"_qs);
    m_platform->answer(ui::Answer::Ok);
    window.RunQuery();
    QCOMPARE(m_platform->boxes().size(), 1);
    QCOMPARE(m_platform->boxes().front().text, u"未找到相关记录，请重新设置查询条件！"_qs);
    QCOMPARE(m_platform->boxes().front().title, u"提示！"_qs);
    QCOMPARE(m_platform->boxes().front().icon, u"information"_qs);
    QCOMPARE(window.result(), int(QDialog::Rejected));
    QCOMPARE(m_store->currentAlias(), u"sj"_qs);
    // An empty result leaves the user where they were, on record 4, and both result files are
    // closed again.
    QCOMPARE(m_store->recordNumber(), 4);
    QCOMPARE(shownName(), u"王米"_qs);
    QCOMPARE(m_main->statusPane(0), u" 记录数：4/6"_qs);
    QCOMPARE(m_main->statusPane(1), kLoginPane);
    QCOMPARE(m_context->globals.queryDescription, u"全部记录"_qs);
    QVERIFY(!m_store->isOpen(u"cx"_qs));
    QVERIFY(!m_store->isOpen(u"cx1"_qs));
}

// Earlier results give way completely: the list and texts follow the main file again.
void TestQueryWindow::findsNothingAfterResults() {
    openWindow();
    fill(1, 0, u"王伟"_qs);
    m_window->RunQuery();
    QCOMPARE(m_main->statusPane(1), kMarker);
    // A fresh window for the second query; the results of the first remain current in the store.
    openWindow();
    fill(1, 0, u"欧阳"_qs);
    m_platform->answer(ui::Answer::Ok);
    m_window->RunQuery();
    QCOMPARE(m_store->currentAlias(), u"sj"_qs);
    QCOMPARE(m_store->recordNumber(), 1);  // the results' list set it
    QCOMPARE(m_main->statusPane(1), u" 操作员：李护士"_qs);
    QCOMPARE(listRows(), 6);
    QCOMPARE(hint(), u"共有6条记录！"_qs);
}

void TestQueryWindow::secondCondition_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QString>("description");
    // Condition 1: 出生时间 2004-05-01 to 2004-06-01 on 日期框1/2 finds 王伟, 汪玮, 王米.
    // Condition 2 reads its own boxes: 日期框3/4 hold 2004-06-01.
    const QString first = u"[出生时间]介于[2004-05-01至2004-06-01]"_qs;
    // clang-format off
    QTest::newRow("sex")        << 2 << u"女"_qs << QStringList{u"汪玮"_qs, u"王米"_qs}
                                << first + u"且[性别]等于[女]"_qs;
    // Records 2 and 4 were issued on 2004-06-01 and lie in the birth range. Record 3 was issued on
    // 2004-07-01 and drops out, which also shows that condition 2 does not read the birth range of
    // boxes 1 and 2.
    QTest::newRow("issue date") << 7 << u""_qs   << QStringList{u"王伟"_qs, u"王米"_qs}
                                << first + u"且[签发日期]介于[2004-06-01至2004-06-01]"_qs;
    // clang-format on
}

void TestQueryWindow::secondCondition() {
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    QFETCH(QString, description);
    query::QueryWindow& window = openWindow();
    fill(1, 1, u""_qs);
    window.findChild<QDateEdit*>(u"日期框1"_qs)->setDate(QDate(2004, 5, 1));
    window.findChild<QDateEdit*>(u"日期框2"_qs)->setDate(QDate(2004, 6, 1));
    window.findChild<QCheckBox*>(u"选择框1"_qs)->setChecked(true);
    fill(2, field, typed);
    window.findChild<QDateEdit*>(u"日期框3"_qs)->setDate(QDate(2004, 6, 1));
    window.findChild<QDateEdit*>(u"日期框4"_qs)->setDate(QDate(2004, 6, 1));
    // Clicks the button instead of calling RunQuery(), so its connection is covered too.
    window.findChild<QPushButton*>(u"按钮8"_qs)->click();
    QCOMPARE(window.result(), int(QDialog::Accepted));
    QCOMPARE(m_store->currentAlias(), u"cx1"_qs);
    QStringList got;
    // Record numbers start at 1. The loop moves the current record, so checks on the position
    // would have to come before it.
    for (int i = 1; i <= m_store->recordCount(); ++i) {
        m_store->go(i);
        got << m_store->readText(u"新生儿姓名"_qs);
    }
    QCOMPARE(got, found);
    QCOMPARE(m_context->globals.queryDescription, description);
    QCOMPARE(hint(), u"符合条件有%1条！"_qs.arg(found.size()));
}

// Both conditions are checked before a result file is made.
void TestQueryWindow::secondConditionCheckedFirst() {
    query::QueryWindow& window = openWindow();
    fill(1, 0, u"王伟"_qs);
    window.findChild<QCheckBox*>(u"选择框1"_qs)->setChecked(true);
    fill(2, 3, u""_qs);
    m_platform->answer(ui::Answer::Ok);
    window.RunQuery();
    QCOMPARE(m_platform->boxes().size(), 1);
    QCOMPARE(m_platform->boxes().front().text, u"查询内容不能为空，请重新输入！"_qs);
    // Condition 1 is valid and would find records, so a missing "cx" file shows that condition 2
    // was refused before any copying began.
    QVERIFY(!QFileInfo::exists(m_context->paths.cx()));
    QCOMPARE(m_store->currentAlias(), u"sj"_qs);
    QCOMPARE(m_store->recordNumber(), 4);
    QCOMPARE(m_main->statusPane(1), kLoginPane);
    QCOMPARE(m_context->globals.queryDescription, u"全部记录"_qs);
    QCOMPARE(window.focusWidget(), window.findChild<QWidget*>(u"查询2"_qs));
    QCOMPARE(window.result(), int(QDialog::Rejected));
}

void TestQueryWindow::secondConditionIgnoredUnticked() {
    query::QueryWindow& window = openWindow();
    fill(1, 2, u"男"_qs);
    // Condition 2 is left empty on purpose: ticked, it would be refused with a message box;
    // unticked, it is not even checked.
    fill(2, 3, u""_qs);
    window.RunQuery();
    QVERIFY(m_platform->boxes().isEmpty());
    QCOMPARE(m_store->currentAlias(), u"cx"_qs);
    QVERIFY(!m_store->isOpen(u"cx1"_qs));
    // Records 2 and 5 are male, and the demo record is the third.
    QCOMPARE(m_store->recordCount(), 3);
    QCOMPARE(m_context->globals.queryDescription, u"[性别]等于[男]"_qs);
}

void TestQueryWindow::copyFailure() {
    // Results on show, then a query whose result file cannot be put in place.
    openWindow();
    fill(1, 0, u"王伟"_qs);
    m_window->RunQuery();
    QCOMPARE(m_main->statusPane(1), kMarker);
    // A folder that is not empty now occupies the name of the second result file, so no file can
    // take its place. Only a query with two conditions needs that name, which is why the box is
    // ticked below.
    QVERIFY(QDir(m_env.dataRoot()).mkpath(u"cx1.qh/blocked"_qs));
    query::QueryWindow& window = openWindow();
    fill(1, 2, u"女"_qs);
    window.findChild<QCheckBox*>(u"选择框1"_qs)->setChecked(true);
    fill(2, 0, u"王伟"_qs);
    m_platform->answer(ui::Answer::Ok);
    window.RunQuery();
    QCOMPARE(m_platform->boxes().size(), 1);
    const test::ShownBox box = m_platform->boxes().front();
    QVERIFY2(box.text.startsWith(u"查询失败！原因为“"_qs) && box.text.endsWith(u"”。"_qs),
             qPrintable(box.text));
    QVERIFY(box.text.contains(u"cx1.qh"_qs));
    QCOMPARE(box.title, u"错误！"_qs);
    QCOMPARE(box.icon, u"error"_qs);
    QCOMPARE(window.result(), int(QDialog::Rejected));
    // The failure does not bring back the earlier results; everything returns to the full "sj"
    // list.
    QCOMPARE(m_store->currentAlias(), u"sj"_qs);
    QCOMPARE(m_main->statusPane(1), u" 操作员：李护士"_qs);
    QCOMPARE(m_context->globals.queryDescription, u"全部记录"_qs);
    QCOMPARE(listRows(), 6);
    QCOMPARE(hint(), u"共有6条记录！"_qs);
}

void TestQueryWindow::leaveResults() {
    openWindow();
    fill(1, 0, u"王伟"_qs);
    m_window->RunQuery();
    // Two steps lead from result 1 to result 3, which is record 6 of "sj". Returning to record 1
    // afterwards thus differs from the record on show and from the starting record 4.
    m_main->GoNext();
    m_main->GoNext();
    QCOMPARE(shownName(), u"王伟"_qs);
    QCOMPARE(m_main->statusPane(0), u" 记录数：3/3"_qs);
    // Emits the signal directly, so the test does not depend on where on the window a real click
    // would land.
    emit m_main->surfaceRightClicked();
    QCOMPARE(m_main->statusPane(1), u" 操作员：李护士"_qs);
    QCOMPARE(m_context->globals.queryDescription, u"全部记录"_qs);
    QCOMPARE(m_store->currentAlias(), u"sj"_qs);
    // The list of the results set the record to come back to: record 1, not the one shown.
    QCOMPARE(m_store->recordNumber(), 1);
    QCOMPARE(shownName(), u"示范一"_qs);
    QCOMPARE(m_main->statusPane(0), u" 记录数：1/6"_qs);
    QCOMPARE(listRows(), 6);
    QCOMPARE(hint(), u"共有6条记录！"_qs);
    // The result files stay open until the next query.
    QVERIFY(m_store->isOpen(u"cx"_qs));
}

// Without results on show a right click must change nothing; above all it must not jump to record
// 1 as leaving results does.
void TestQueryWindow::rightClickOutsideResults() {
    emit m_main->surfaceRightClicked();
    QCOMPARE(m_main->statusPane(1), kLoginPane);
    QCOMPARE(m_store->recordNumber(), 4);
    QCOMPARE(shownName(), u"王米"_qs);
    QCOMPARE(hint(), u"共有6条记录！"_qs);
}

void TestQueryWindow::giveUp_data() {
    QTest::addColumn<bool>("inResults");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all records") << false << u"共有6条记录！"_qs;
    QTest::newRow("results on show") << true << u"符合条件有3条！"_qs;
}

void TestQueryWindow::giveUp() {
    QFETCH(bool, inResults);
    QFETCH(QString, expected);
    if (inResults) {
        openWindow();
        fill(1, 0, u"王伟"_qs);
        m_window->RunQuery();
    }
    // Overwrites the hint with a text the program does not expect, so the final check proves that
    // giving up writes it anew and did not merely leave it alone.
    m_main->setHint(u"—"_qs);
    query::QueryWindow& window = openWindow();
    fill(1, 0, u"航"_qs);
    window.findChild<QPushButton*>(u"按钮6"_qs)->click();
    QCOMPARE(window.result(), int(QDialog::Rejected));
    QCOMPARE(hint(), expected);
    // Giving up keeps the current file: earlier results stay on show instead of being dropped.
    QCOMPARE(m_store->currentAlias(), inResults ? u"cx"_qs : u"sj"_qs);
}

// The toolbar's 查询 runs the window modally; a found set closes it.
void TestQueryWindow::throughTheCommand() {
    // Stays at -1 if the handler never runs, so the test fails when the command opens no window.
    int result = -1;
    m_platform->onModal([&](QDialog& dialog) {
        // "行" can be read "hang" as well as "xing", and "航" is read "hang". The match shows that a
        // character's other reading counts too.
        dialog.findChild<QLineEdit*>(u"查询1"_qs)->setText(u"行"_qs);
        dialog.findChild<QPushButton*>(u"按钮8"_qs)->click();
        result = dialog.result();
        return result;
    });
    m_main->dispatchToolbar(5);
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(shownName(), u"航"_qs);
    QCOMPARE(m_main->statusPane(1), kMarker);
}

// The window opens at (50, 50), not where Qt would centre it over the main window.
void TestQueryWindow::shownAtItsPlace() {
    // Places the main window far from the expected spot: centred over it, the 338 by 260 window
    // would open near (581, 420).
    m_main->setGeometry(300, 200, 900, 700);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    QPoint shownAt(-1, -1);
    m_platform->onModal([&](QDialog& dialog) {
        dialog.show();
        if (QTest::qWaitForWindowExposed(&dialog))
            shownAt = dialog.frameGeometry().topLeft();
        // The dialog must be closed inside the handler, and its result is what the handler
        // returns.
        dialog.findChild<QPushButton*>(u"按钮6"_qs)->click();
        return dialog.result();
    });
    m_main->dispatchToolbar(5);
    QCOMPARE(shownAt, QPoint(50, 50));
}

// A change saved while results are browsed reaches the record the copy came from, and no other.
void TestQueryWindow::changeShownResult() {
    QList<QVariantList> expected = sjRecords();
    openWindow();
    fill(1, 0, u"王伟"_qs);
    m_window->RunQuery();
    m_main->GoNext();
    QCOMPARE(shownName(), u"汪玮"_qs);  // record 3 of "sj"
    m_main->EnterModifyMode();
    m_main->findChild<QLineEdit*>(u"母亲姓名"_qs)->setText(u"欧阳娟"_qs);
    m_platform->answer(ui::Answer::Ok);
    m_main->SaveCommand();
    QCOMPARE(m_platform->boxes().size(), 1);
    QCOMPARE(m_platform->boxes().front().text, u"修改成功！"_qs);
    // Looks up the column by name. The loop has no end test of its own, so the field must exist in
    // the list.
    int mother = 0;
    while (store::birthRecordFields().at(mother).name != u"母亲姓名"_qs)
        ++mother;
    // Rows count from 0, so record 3 of "sj" is row 2. Comparing the whole list afterwards also
    // proves that no other record or field changed.
    expected[2][mother] = u"欧阳娟"_qs;
    QCOMPARE(sjRecords(), expected);
    // The copy follows: the results still show the change, and leaving shows it in "sj".
    QCOMPARE(m_store->currentAlias(), u"cx"_qs);
    QCOMPARE(m_store->readText(u"母亲姓名"_qs), u"欧阳娟"_qs);
    QCOMPARE(m_main->statusPane(1), kMarker);
}

void TestQueryWindow::deleteShownResult() {
    // Taken before the query; the row removed from it below is the one that has to vanish from
    // "sj".
    QList<QVariantList> expected = sjRecords();
    openWindow();
    fill(1, 0, u"王伟"_qs);
    m_window->RunQuery();
    m_main->GoNext();
    QCOMPARE(shownName(), u"汪玮"_qs);
    m_platform->answer(ui::Answer::Yes);
    m_main->DeleteCommand(false);
    QCOMPARE(m_platform->boxes().size(), 1);
    QCOMPARE(m_platform->boxes().front().text, u"你真的要删除当前记录吗？"_qs);
    expected.removeAt(2);
    QCOMPARE(sjRecords(), expected);
    QCOMPARE(m_store->currentAlias(), u"cx"_qs);
    // The record leaves the results as well as "sj": three matches become two, the hint is counted
    // again, and the results stay on show.
    QCOMPARE(m_store->recordCount(), 2);
    QCOMPARE(hint(), u"符合条件有2条！"_qs);
}

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestQueryWindow)
#include "tst_query_window.moc"
