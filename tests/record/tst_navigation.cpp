// Moving through records, the record list, delete, void and undo, new records from the
// template, the template window, command dispatch, help and about, and query copies.

#include "Form.h"

#include "app/Settings.h"
#include "record/TemplateWindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrlQuery>

using desk::Desk;

namespace {

// Record numbers follow the order of the names, from 1. The default for enteredBy is the operator
// of a plain Desk, so rights do not get in the way unless a test names someone else.
QList<QVariantList> named(const QStringList& names,
                          const QString& enteredBy = QStringLiteral("超级用户")) {
    QList<QVariantList> rows;
    for (const QString& name : names)
        rows << desk::birth({{"新生儿姓名", name}, {"该记录操作员", enteredBy}});
    return rows;
}

// Reads the form and not the store, so a form that lags behind the current record is noticed.
QString shownName(const Desk& desk) {
    return desk.edit(QStringLiteral("新生儿姓名"))->text();
}

// Finds a button by its caption, the first one if two agree, so that tests do not depend on
// positions. The result is -1 when none of the 20 buttons bears it.
int toolbarIndex(const Desk& desk, const QString& caption) {
    for (int i = 0; i < 20; ++i) {
        if (desk.window->toolbarButton(i)->text() == caption)
            return i;
    }
    return -1;
}

// Every stored record of "sj", all fields, in record order.
QList<QVariantList> storedRows(store::RecordStore& store) {
    // "sj" stays selected afterwards; a test that was working in another file has to select that
    // one again.
    store.select(QStringLiteral("sj"));
    return test::rowsOf(store, QStringLiteral("sj"));
}

// Clicks a row of the record list as a user does: the list takes the keyboard focus.
void clickRow(QAbstractItemView* list, int row) {
    // visualRect answers in viewport coordinates, hence the click on the viewport and not on the
    // list itself. The row must be scrolled into view for its centre to be hit.
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

}  // namespace

// Every test builds a Desk of its own and scripts it: platform.answer queues the reply to a coming
// message box, onModal supplies the code that works a modal window, and takeBoxes hands over the
// boxes shown. Replies must be queued before the command that needs them, because the command runs
// to its end in one call.
class NavigationTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the environment stands before any Desk is
    // built.
    void initTestCase() { desk::env(); }

    void moves_data();
    void moves();
    void listRowClick();
    void listFollowsOneRow_data();
    void listFollowsOneRow();
    void deleting_data();
    void deleting();
    void deleteWithListFocused_data();
    void deleteWithListFocused();
    void lastRecordIsKept_data();
    void lastRecordIsKept();
    void undo_data();
    void undo();

    void newRecordDefaults();
    void templateVariants_data();
    void templateVariants();
    void templateWindow_data();
    void templateWindow();
    void templateWindowWhileAdding();
    void templateWindowWidths();

    void administratorCommands_data();
    void administratorCommands();
    void toolbarByCaption_data();
    void toolbarByCaption();
    void menuItems_data();
    void menuItems();
    void helpLinksAndAbout();
    void helpLinksWithoutAProgram_data();
    void helpLinksWithoutAProgram();

    void queryCopySaveReachesSource();
    void queryCopyDeleteReachesSource();
    void queryCopyUndoAndStaleSource();
};

// There are three records. An empty message means the move succeeds; otherwise the record stays
// where it is and a box with that message appears.
void NavigationTest::moves_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("message");
    QTest::newRow("next from 2") << 2 << "下一记录" << 3 << "";
    QTest::newRow("next at the end") << 3 << "下一记录" << 3 << "后面已无记录！";
    QTest::newRow("previous from 2") << 2 << "上一记录" << 1 << "";
    QTest::newRow("previous at 1") << 1 << "上一记录" << 1 << "前面已无记录！";
    QTest::newRow("first from 3") << 3 << "首记录" << 1 << "";
    QTest::newRow("first at 1") << 1 << "首记录" << 1 << "已到首记录！";
    QTest::newRow("last from 1") << 1 << "尾记录" << 3 << "";
    QTest::newRow("last at the end") << 3 << "尾记录" << 3 << "已到尾记录！";
}

void NavigationTest::moves() {
    QFETCH(int, from);
    QFETCH(QString, caption);
    QFETCH(int, to);
    QFETCH(QString, message);
    Desk desk(named({"一", "二", "三"}));
    desk.show(from);
    if (!message.isEmpty())
        desk.platform.answer(ui::Answer::Ok);
    desk.window->dispatchToolbar(toolbarIndex(desk, caption));
    QCOMPARE(desk.store.recordNumber(), to);
    // Record numbers start at 1 and the list of names at 0: record 3 is the name at index 2.
    QCOMPARE(shownName(desk), QStringList({"一", "二", "三"})[to - 1]);
    const auto boxes = desk.platform.takeBoxes();
    if (message.isEmpty()) {
        QVERIFY(boxes.isEmpty());
        QCOMPARE(desk.window->statusPane(0), QStringLiteral(" 记录数：%1/3").arg(to));
    } else {
        // value(0) yields an empty box when none was shown, so a missing message fails the
        // comparison instead of reading past the end.
        QCOMPARE(boxes.value(0).text, message);
        QCOMPARE(boxes.value(0).title, QStringLiteral("提醒！"));
        QCOMPARE(boxes.value(0).icon, QStringLiteral("information"));
    }
}

void NavigationTest::listRowClick() {
    Desk desk(named({"一", "二", "三"}));
    desk.window->show();
    // Focus and key presses reach the list only while its window is active.
    QVERIFY(QTest::qWaitForWindowActive(desk.window.get()));
    QAbstractItemView* list = desk.form()->list();
    // Row 2 of the list is record 3, as rows count from 0.
    clickRow(list, 2);
    QCOMPARE(desk.store.recordNumber(), 3);
    QCOMPARE(shownName(desk), QStringLiteral("三"));
    QCOMPARE(desk.window->statusPane(0), QStringLiteral(" 记录数：3/3"));
    // The arrow key changes the current row without a click; the form has to follow both ways of
    // choosing.
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(shownName(desk), QStringLiteral("二"));
    // The highlight follows the moves; a refresh keeps it and moves nothing.
    desk.window->GoFirst();
    // Qt keeps the current row and the selected rows apart, so both are checked: the keyboard
    // works from the first, and the highlight is the second.
    QCOMPARE(list->currentIndex().row(), 0);
    QCOMPARE(list->selectionModel()->selectedRows().value(0).row(), 0);
    desk.window->RefreshRecordList();
    QCOMPARE(list->selectionModel()->selectedRows().value(0).row(), 0);
    QCOMPARE(desk.store.recordNumber(), 1);
    // Focus arriving at a list without a current row (Qt then makes row 0 current) chooses
    // nothing.
    desk.window->GoLast();
    // The focus has to leave the list first; setting it on a widget that already has it sends no
    // focus event.
    desk.edit(QStringLiteral("新生儿姓名"))->setFocus();
    list->selectionModel()->clear();
    list->setFocus(Qt::TabFocusReason);
    // Lets the event loop run, so that a move started late by the focus change would show in the
    // checks below.
    QTest::qWait(20);
    QCOMPARE(desk.store.recordNumber(), 3);
    QCOMPARE(shownName(desk), QStringLiteral("三"));
    QCOMPARE(desk.mode(), QString());
}

void NavigationTest::listFollowsOneRow_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("listed");  // the file the list shows: "sj" or the results "cx"
    QTest::newRow("modify") << "modify"
                            << "sj";
    QTest::newRow("add") << "add"
                         << "sj";
    QTest::newRow("delete") << "delete"
                            << "sj";
    QTest::newRow("modify a result") << "modify"
                                     << "cx";
    QTest::newRow("delete a result") << "delete"
                                     << "cx";
}

// A save, an addition or a delete touches the list only at its own row: no reset, so the
// list never reads the whole file again; rows after a deleted one move up across the blocks
// the list reads them in, and the highlight stays on the record shown.
void NavigationTest::listFollowsOneRow() {
    QFETCH(QString, change);
    QFETCH(QString, listed);
    // Kept in step with each change below and compared at the end with what the list shows.
    QStringList all;
    for (int i = 0; i < 200; ++i)
        all << QStringLiteral("名%1").arg(i);
    Desk desk(named(all));
    if (listed == QStringLiteral("cx")) {
        // Every record but the first is a result, so row r of the results is record r + 2.
        QVERIFY(desk.store.copyMatching(desk.context.paths.cx(), [](const store::Record& r) {
            return r.text(QStringLiteral("新生儿姓名")) != QStringLiteral("名0");
        }));
        QVERIFY(desk.store.open(desk.context.paths.cx(), QStringLiteral("cx")));
        desk.window->RefreshRecordList();
        desk.window->setStatusPane(1, desk.window->resultsMarker());
        // The results begin with 名1, so row 100 is 名101 here, while it is 名100 when "sj" itself is
        // listed.
        all.removeFirst();
    }
    desk.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(desk.window.get()));
    QAbstractItemView* list = desk.form()->list();
    QAbstractItemModel* model = list->model();
    // Record 101 is row 100, which leaves rows on both sides of the change.
    desk.show(101);
    QCOMPARE(list->currentIndex().row(), 100);
    // The spies start after the list is filled and the record shown, so they count signals of the
    // change alone.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    // Reads the row from the first argument of dataChanged, its top left index; the second
    // argument is the bottom right one. Row 100 in both means that a single row was redrawn.
    const auto rowOf = [](const QList<QVariant>& signal) {
        return signal.value(0).toModelIndex().row();
    };
    if (change == QStringLiteral("modify")) {
        desk.edit(QStringLiteral("新生儿姓名"))->setText(QStringLiteral("改名"));
        desk.window->EnterModifyMode();
        // A successful modification reports in a box, which takes this reply.
        desk.platform.answer(ui::Answer::Ok);
        desk.window->SaveCommand();
        all[100] = QStringLiteral("改名");
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rowOf(changed[0]), 100);
        QCOMPARE(changed[0].value(1).toModelIndex().row(), 100);
    } else if (change == QStringLiteral("add")) {
        desk.window->StartAdding();
        desk.edit(QStringLiteral("新生儿姓名"))->setText(QStringLiteral("新来"));
        // A new record starts with an empty birth time, so one is entered before the save.
        desk::type(desk.edit(QStringLiteral("出生时间")), QStringLiteral("200405200830"));
        desk.window->SaveCommand();
        // An empty mode shows that the save went through; a refused one would leave the form in
        // 新增, as templateVariants shows.
        QCOMPARE(desk.mode(), QString());
        all << QStringLiteral("新来");
        QCOMPARE(inserted.size(), 1);
        // The arguments of rowsInserted are the parent, the first row and the last row. The old
        // rows are 0 to 199, so the new one is 200 in both places.
        QCOMPARE(inserted[0].value(1).toInt(), 200);
        QCOMPARE(inserted[0].value(2).toInt(), 200);
    } else {
        desk.platform.answer(ui::Answer::Yes);
        desk.window->DeleteCommand(false);
        all.removeAt(100);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed[0].value(1).toInt(), 100);
        QCOMPARE(removed[0].value(2).toInt(), 100);
    }
    QCOMPARE(resets.size(), 0);
    QCOMPARE(model->rowCount(), all.size());
    QCOMPARE(desk.store.recordCount(), all.size());
    QStringList shown;
    // Reads every row through the model, so a row left stale after the change is found wherever it
    // lies.
    for (int r = 0; r < model->rowCount(); ++r)
        shown << model->index(r, 0).data().toString();
    QCOMPARE(shown, all);
    QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("2003/12/13"));
    // Ties the three views together: the highlighted row, the store's record number less one, and,
    // in the next line, the name in the form. Which record is shown after a delete does not matter
    // here.
    QCOMPARE(list->currentIndex().row(), desk.store.recordNumber() - 1);
    QCOMPARE(model->index(list->currentIndex().row(), 0).data().toString(), shownName(desk));
}

// Wherever the delete goes through, the form ends on the last record, 五, and not on the neighbour
// of the deleted one. A refusal or the answer No leaves it on 二.
void NavigationTest::deleting_data() {
    QTest::addColumn<QString>("userType");
    QTest::addColumn<QString>("enteredBy");
    QTest::addColumn<bool>("fromMenu");
    QTest::addColumn<ui::Answer>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("left");  // names left in "sj"
    QTest::addColumn<QString>("shown");
    QTest::newRow("menu, yes") << "普通用户"
                               << "普通用户" << true << ui::Answer::Yes
                               << QStringList{"你真的要删除当前记录吗？"} << "一三四五"
                               << "五";
    QTest::newRow("toolbar, yes") << "普通用户"
                                  << "普通用户" << false << ui::Answer::Yes
                                  << QStringList{"你真的要删除当前记录吗？"} << "一三四五"
                                  << "五";
    QTest::newRow("no") << "普通用户"
                        << "普通用户" << true << ui::Answer::No
                        << QStringList{"你真的要删除当前记录吗？"} << "一二三四五"
                        << "二";
    QTest::newRow("administrator, other's") << "管理员"
                                            << "张三" << false << ui::Answer::Yes
                                            << QStringList{"你真的要删除当前记录吗？"} << "一三四五"
                                            << "五";
    // The operator is neither an administrator nor the one who entered the record, so the refusal
    // comes in place of the question.
    QTest::newRow("no rights") << "普通用户"
                               << "张三" << true << ui::Answer::Ok
                               << QStringList{"对不起，您无权删除！"} << "一二三四五"
                               << "二";
}

void NavigationTest::deleting() {
    QFETCH(QString, userType);
    QFETCH(QString, enteredBy);
    QFETCH(bool, fromMenu);
    QFETCH(ui::Answer, answer);
    QFETCH(QStringList, boxes);
    QFETCH(QString, left);
    QFETCH(QString, shown);
    // The operator's name is 普通用户 in every row, so the rows decide ownership through enteredBy and
    // rank through userType.
    Desk desk(named({"一", "二", "三", "四", "五"}, enteredBy), QStringLiteral("普通用户"),
              userType);
    desk.show(2);
    desk.platform.answer(answer);
    if (fromMenu) {
        desk.window->menuItem(QStringLiteral("文件(&F)"), QStringLiteral("删除"))->trigger();
    } else {
        desk.window->dispatchToolbar(4);
    }
    const auto shownBoxes = desk.platform.takeBoxes();
    QStringList texts;
    for (const auto& box : shownBoxes)
        texts << box.text;
    QCOMPARE(texts, boxes);
    if (texts.first() == QStringLiteral("你真的要删除当前记录吗？")) {
        // The second button is No, so pressing Enter without reading does not delete the record.
        QCOMPARE(shownBoxes[0].flags, ui::MbYesNo | ui::MbIconQuestion | ui::MbDefaultButton2);
        QCOMPARE(shownBoxes[0].title, QStringLiteral("询问！"));
    }
    QString names;
    desk.store.select(QStringLiteral("sj"));
    // Returning true keeps the scan going to the last record.
    QVERIFY(desk.store.scan([&](int, const store::Record& r) {
        names += r.text(QStringLiteral("新生儿姓名"));
        return true;
    }));
    QCOMPARE(names, left);
    QCOMPARE(shownName(desk), shown);
    // The names have one character each, so the length of left is the number of records: 4 after a
    // delete, 5 when nothing was removed.
    if (left.size() == 4) {
        QCOMPARE(desk.window->statusPane(0), QStringLiteral(" 记录数：4/4"));
        QCOMPARE(desk.window->hint(), QStringLiteral("共有4条记录！"));
        QCOMPARE(desk.form()->list()->model()->rowCount(), 4);
    }
}

void NavigationTest::deleteWithListFocused_data() {
    QTest::addColumn<bool>("modifying");
    QTest::newRow("idle") << false;
    QTest::newRow("modifying") << true;
}

// A row chosen by a click keeps the keyboard focus in the list; reloading the list after the
// delete must neither move the form nor start a save of the record then shown.
void NavigationTest::deleteWithListFocused() {
    QFETCH(bool, modifying);
    QStringList names;
    // Twelve records put 婴9 at row 8. Once it is deleted, the last record, 婴12, stands at row 10
    // of 11.
    for (int i = 1; i <= 12; ++i)
        names << QStringLiteral("婴%1").arg(i);
    Desk desk(named(names));
    // Keeps all fields of the records, so an unwanted save shows up even if it touches something
    // other than a name.
    QList<QVariantList> expected = storedRows(desk.store);
    desk.store.select(QStringLiteral("sj"));
    desk.window->show();
    QVERIFY(QTest::qWaitForWindowActive(desk.window.get()));
    QAbstractItemView* list = desk.form()->list();
    clickRow(list, 8);
    QVERIFY(list->hasFocus());
    QCOMPARE(shownName(desk), QStringLiteral("婴9"));
    if (modifying) {
        // Starts an edit with nothing typed; the delete has to end this mode too, which the empty
        // mode further down confirms.
        desk::clickToolbar(desk, QStringLiteral("修改"));
        QCOMPARE(desk.mode(), QStringLiteral("修改"));
    }
    desk.platform.answer(ui::Answer::Yes);
    desk::clickToolbar(desk, QStringLiteral("删除"));
    // The question box took the activation; closing it gives it back to the window, and the
    // list, still the focus widget, gets the focus again.
    QWidget box;
    box.show();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    box.close();
    desk.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(desk.window.get()));
    // Gives reactions to the returning focus time to run; without the wait a late move of the form
    // would be missed.
    QTest::qWait(50);
    QVERIFY(list->hasFocus());
    QStringList texts;
    for (const auto& box : desk.platform.takeBoxes())
        texts << box.text;
    QCOMPARE(texts, QStringList{QStringLiteral("你真的要删除当前记录吗？")});
    QCOMPARE(shownName(desk), QStringLiteral("婴12"));
    QCOMPARE(desk.window->statusPane(0), QStringLiteral(" 记录数：11/11"));
    QCOMPARE(list->currentIndex().row(), 10);
    QCOMPARE(desk.mode(), QString());
    // Just the clicked record may be missing; the rest must equal the rows read at the start,
    // field by field.
    expected.removeAt(8);
    QCOMPARE(storedRows(desk.store), expected);
    // The list still answers clicks afterwards.
    clickRow(list, 2);
    QCOMPARE(shownName(desk), QStringLiteral("婴3"));
    QCOMPARE(desk.window->statusPane(0), QStringLiteral(" 记录数：3/11"));
    QCOMPARE(storedRows(desk.store), expected);
}

void NavigationTest::lastRecordIsKept_data() {
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("menu") << true;
    QTest::newRow("toolbar") << false;
}

void NavigationTest::lastRecordIsKept() {
    QFETCH(bool, fromMenu);
    // Refused before any rights check or question.
    Desk desk(named({"一"}, QStringLiteral("张三")), QStringLiteral("李四"),
              QStringLiteral("普通用户"));
    // 李四 is an ordinary operator and the record is by 张三, so a rights check would refuse as well.
    // That the text speaks of the last record proves which check comes first.
    desk.platform.answer(ui::Answer::Ok);
    desk.window->DeleteCommand(fromMenu);
    const auto boxes = desk.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("这是最后一条记录，不能删除！"));
    // This refusal carries no icon, unlike the information boxes of the moves.
    QCOMPARE(boxes[0].icon, QString());
    QCOMPARE(desk.store.recordCount(), 1);
}

void NavigationTest::undo_data() {
    QTest::addColumn<bool>("adding");
    QTest::newRow("adding") << true;
    QTest::newRow("modifying") << false;
}

void NavigationTest::undo() {
    QFETCH(bool, adding);
    Desk desk(named({"一", "二", "三"}));
    desk.show(2);
    if (adding) {
        desk.window->StartAdding();
        // StartAdding has emptied the name, so finding 二 after the undo proves that the record was
        // loaded again.
        QCOMPARE(shownName(desk), QString());
    }
    desk.edit(QStringLiteral("新生儿姓名"))->setText(QStringLiteral("变"));
    desk.edit(QStringLiteral("乡"))->setText(QStringLiteral("变"));
    desk.window->EnterModifyMode();
    // Button 3 undoes either edit, and it is switched off again once the form is idle.
    desk.window->dispatchToolbar(3);
    QCOMPARE(desk.mode(), QString());
    // Adding selects the template file "mr"; undo has to return to "sj" and to the record that was
    // shown before, number 2.
    QCOMPARE(desk.store.currentAlias(), QStringLiteral("sj"));
    QCOMPARE(desk.store.recordNumber(), 2);
    QCOMPARE(shownName(desk), QStringLiteral("二"));
    // The record holds 大在 where the template has 大大, so a form still filled from the template
    // would fail here.
    QCOMPARE(desk.edit(QStringLiteral("乡"))->text(), QStringLiteral("大在"));
    // The buttons of the idle state are on again, while 2 and 3 wait for the next edit.
    for (int button : {0, 1, 4, 5, 7, 8, 9, 10, 12})
        QVERIFY(desk.window->toolbarButton(button)->isEnabled());
    QVERIFY(!desk.window->toolbarButton(2)->isEnabled());
    QVERIFY(!desk.window->toolbarButton(3)->isEnabled());
    // Undoing an addition leaves no empty record behind.
    QCOMPARE(desk.store.recordCount(), 3);
}

void NavigationTest::newRecordDefaults() {
    // These values differ from the template's, so each control tells whether it was emptied,
    // filled from the template or left alone.
    Desk desk({desk::birth({{"分娩方式", "剖腹产"},
                            {"畸形", "有"},
                            {"畸形种类", "唇裂"},
                            {"计划生育", "否"},
                            {"血型", "AB型"},
                            {"母亲文化程度", "小学"},
                            {"父亲文化程度", "文盲"},
                            {"胎方位", "臀"},
                            {"产时并发症", "滞产"},
                            {"健康状况", "差"},
                            {"备注", "说明"},
                            {"补发", 1}})},
              QStringLiteral("王医生"), QStringLiteral("普通用户"));
    desk.form()->voidBox()->setChecked(true);
    desk.window->StartAdding();
    QCOMPARE(desk.mode(), QStringLiteral("新增"));
    QCOMPARE(desk.store.currentAlias(), QStringLiteral("mr"));
    // Adding leaves "sj" for "mr", so the number of the record shown is kept here for the way
    // back.
    QCOMPARE(desk.context.globals.rememberedRecord, 1);
    QCOMPARE(desk::state(desk, "标签1"), QStringLiteral("该记录操作员：王医生"));
    QCOMPARE(desk::state(desk, "选择框1"), QStringLiteral("off"));
    for (const char* box :
         {"出生证编号", "新生儿姓名", "出生时间",     "出生孕周",     "体重",     "身长",
          "母亲姓名",   "母亲年龄",   "母亲身份证",   "父亲姓名",     "父亲年龄", "父亲身份证",
          "产次",       "孕次",       "母亲工作单位", "父亲工作单位", "母亲职业", "父亲职业",
          "出生医院",   "家庭住址",   "户籍地址",     "出生编号",     "备注"}) {
        // The control's name serves as the failure message, since a bare check in a loop would not
        // say which box was left filled.
        QVERIFY2(desk::state(desk, QString::fromUtf8(box)).isEmpty(), box);
    }
    const QList<QPair<const char*, const char*>> expected = {
        {"签发日期", "2003-12-13"},
        {"分组框9", "单选框1"},
        {"省", "云岫"},
        {"市", "柳沙"},
        {"县", "石埠"},
        {"乡", "大大"},
        {"分组框10", "单选框3"},
        {"母亲国籍", "中国"},
        {"父亲国籍", "中国"},
        {"母亲民族", "汉"},
        {"父亲民族", "汉"},
        {"出生地点分类", "单选框6/hidden/医院"},
        {"接生机构名称", "柳沙市石埠卫生院"},
        {"选择框2", "off"},
        // Left as the record shown before.
        {"分娩方式", "剖腹产"},
        {"分组框2", "有"},
        {"畸形种类", "唇裂"},
        {"分组框3", "否"},
        {"血型", "AB型"},
        {"组合框3", "小学"},
        {"组合框4", "文盲"},
        {"组合框1", "臀"},
        {"组合框2", "滞产"},
    };
    for (const auto& [control, value] : expected) {
        QCOMPARE(desk::state(desk, QString::fromUtf8(control)), QString::fromUtf8(value));
    }
}

void NavigationTest::templateVariants_data() {
    QTest::addColumn<QString>("sex");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("sexShown");
    QTest::addColumn<QString>("placeShown");
    // The state of the place has three parts: the chosen button, a shown or hidden mark and the
    // text. 卫生院 and an empty place both land on 单选框9, marked shown; the other three places have
    // buttons of their own, marked hidden.
    QTest::newRow("卫生院") << "男"
                            << "卫生院"
                            << "单选框1"
                            << "单选框9/shown/卫生院";
    QTest::newRow("empty place") << "男"
                                 << ""
                                 << "单选框1"
                                 << "单选框9/shown/";
    QTest::newRow("家庭") << "男"
                          << "家庭"
                          << "单选框1"
                          << "单选框8/hidden/家庭";
    QTest::newRow("sex 女") << "女"
                            << "妇幼保健院"
                            << "单选框2"
                            << "单选框7/hidden/妇幼保健院";
    // Just 男 chooses 单选框1; an empty sex ends on the same button as 女.
    QTest::newRow("sex empty") << ""
                               << "医院"
                               << "单选框2"
                               << "单选框6/hidden/医院";
}

void NavigationTest::templateVariants() {
    QFETCH(QString, sex);
    QFETCH(QString, place);
    QFETCH(QString, sexShown);
    QFETCH(QString, placeShown);
    Desk desk;
    desk.store.select(QStringLiteral("mr"));
    // The values go by field order, with the sex first and the place sixth; the four between them
    // are null.
    QVERIFY(desk.store.modify({sex, QVariant(), QVariant(), QVariant(), QVariant(), place}));
    desk.store.select(QStringLiteral("sj"));
    desk.window->StartAdding();
    QCOMPARE(desk::state(desk, "分组框9"), sexShown);
    QCOMPARE(desk::state(desk, "出生地点分类"), placeShown);
    if (place.isEmpty()) {
        // An empty category is refused when the record is saved.
        desk::type(desk.edit(QStringLiteral("出生时间")), QStringLiteral("200405200830"));
        desk.platform.answer(ui::Answer::Ok);
        desk.window->SaveCommand();
        QCOMPARE(desk.platform.takeBoxes().value(0).text, QStringLiteral("出生地点不能为空！"));
        // The refused save leaves the form in adding mode, so the operator can choose a place and
        // save again.
        QCOMPARE(desk.mode(), QStringLiteral("新增"));
    }
}

void NavigationTest::templateWindow_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("female");
    QTest::addColumn<QString>("text");  // put into every box
    // The seven template fields in file order: the sex, then the texts of the six boxes.
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("修改") << "按钮11" << true << "新"
                          << QStringList{"女", "新", "新", "新", "新", "新", "新"};
    QTest::newRow("修改, all empty")
        << "按钮11" << false << "" << QStringList{"男", "", "", "", "", "", ""};
    // Everything is changed in the window and then left with 返回, so the stored values must be
    // those from before.
    QTest::newRow("返回") << "按钮10" << true << "新"
                          << QStringList{
                                 "男", "云岫", "柳沙", "石埠", "大大", "医院", "柳沙市石埠卫生院"};
}

void NavigationTest::templateWindow() {
    QFETCH(QString, button);
    QFETCH(bool, female);
    QFETCH(QString, text);
    QFETCH(QStringList, stored);
    Desk desk;
    bool opened = false;
    // This code works the window while dispatchToolbar is still running. The flag proves
    // afterwards that a window came up at all; otherwise the checks inside would be skipped
    // unnoticed.
    desk.platform.onModal([&](QDialog& window) {
        opened = true;
        // A failing QCOMPARE leaves its function with a plain return, which a callback returning
        // an int cannot do. The inner lambda returns nothing, so the checks can stand there, and
        // the window is still closed after a failure.
        [&] {
            QCOMPARE(window.objectName(), QStringLiteral("TemplateWindow"));
            QCOMPARE(window.windowTitle(), QStringLiteral("默认模板设置"));
            QCOMPARE(desk.store.currentAlias(), QStringLiteral("mr"));
            QCOMPARE(window.findChild<QLineEdit*>("接生机构名称1")->text(),
                     QStringLiteral("柳沙市石埠卫生院"));
            QCOMPARE(window.findChild<QLineEdit*>("出生地点分类1")->text(), QStringLiteral("医院"));
            QVERIFY(window.findChild<QRadioButton*>("单选框10")->isChecked());
        }();
        window.findChild<QRadioButton*>(female ? "单选框11" : "单选框10")->setChecked(true);
        for (const char* box : {"ss", "s1", "xx", "x1", "出生地点分类1", "接生机构名称1"}) {
            window.findChild<QLineEdit*>(QString::fromUtf8(box))->setText(text);
        }
        // Saving reports success in a box and needs the reply; 返回 shows none.
        if (button == QStringLiteral("按钮11"))
            desk.platform.answer(ui::Answer::Ok);
        window.findChild<QPushButton*>(button)->click();
        return window.result();
    });
    desk.window->dispatchToolbar(15);
    QVERIFY(opened);
    // The window worked in "mr"; the commands that follow rely on "sj" being selected again.
    QCOMPARE(desk.store.currentAlias(), QStringLiteral("sj"));
    if (button == QStringLiteral("按钮11")) {
        const auto box = desk.platform.takeBoxes().value(0);
        QCOMPARE(box.text, QStringLiteral("修改默认模板成功,下次将启用！"));
        QCOMPARE(box.title, QStringLiteral("恭喜！"));
    }
    desk.store.select(QStringLiteral("mr"));
    QStringList values;
    // Goes by the store's own field list, so a field added to the template makes the comparison
    // fail until the rows name it.
    for (const auto& field : store::templateFields())
        values << desk.store.readText(field.name);
    QCOMPARE(values, stored);
}

// The addition and the template window both use "mr". Closing the window selects "sj" in the
// middle of the addition, and the save must still append a new record instead of changing the one
// shown before.
void NavigationTest::templateWindowWhileAdding() {
    Desk desk;
    desk.window->StartAdding();
    desk.platform.onModal([](QDialog& window) {
        window.findChild<QPushButton*>("按钮10")->click();
        return 0;
    });
    desk.window->dispatchToolbar(15);
    QCOMPARE(desk.store.currentAlias(), QStringLiteral("sj"));
    desk::type(desk.edit(QStringLiteral("出生时间")), QStringLiteral("200405200830"));
    desk.window->SaveCommand();
    QCOMPARE(desk.mode(), QString());
    // The one record of a plain Desk and the new one.
    QCOMPARE(desk.store.recordCount(), 2);
}

// The template's boxes stop typing at their widths; an over-wide text is refused by name.
void NavigationTest::templateWindowWidths() {
    Desk desk;
    QStringList boxes;
    desk.platform.onModal([&](QDialog& window) {
        auto* name = window.findChild<QLineEdit*>(QStringLiteral("接生机构名称1"));
        name->clear();
        name->setFocus();
        // Typed key by key, because the limit applies to typing; setText further down gets past
        // it.
        desk::type(name, QStringLiteral("柳沙市石埠镇中心卫生院妇产科"));
        // Ten characters of two bytes fill the 20 bytes, so the typing stops before 院.
        [&] { QCOMPARE(name->text(), QStringLiteral("柳沙市石埠镇中心卫生")); }();
        // A text that reached the box past the typing limit: the store's reason is shown.
        window.findChild<QLineEdit*>(QStringLiteral("ss"))
            ->setText(QStringLiteral("一二三四五六七八九十甲"));
        window.findChild<QPushButton*>(QStringLiteral("按钮11"))->click();
        // The boxes are collected while the window is still open: the refused save does not close
        // it, and 按钮10 has to do that.
        for (const auto& box : desk.platform.takeBoxes())
            boxes << box.text;
        window.findChild<QPushButton*>(QStringLiteral("按钮10"))->click();
        return window.result();
    });
    desk.platform.answer(ui::Answer::Ok);
    desk.window->dispatchToolbar(15);
    // Eleven characters make 22 bytes against the 20 allowed, and the reason names the field by
    // the store's name for it, 省, not by the box's name.
    QCOMPARE(boxes, QStringList{QStringLiteral("修改失败!原因为“字段“省”最多20字节”。")});
    desk.store.select(QStringLiteral("mr"));
    // The shortened name was within its width, yet it was not stored either: one refused field
    // holds back the whole template.
    QCOMPARE(desk.store.readText(QStringLiteral("接生机构名称")),
             QStringLiteral("柳沙市石埠卫生院"));
}

// The caption 参数设置 occurs in two menus and on the toolbar, so a row gives the menu as well as the
// item.
void NavigationTest::administratorCommands_data() {
    QTest::addColumn<QString>("menu");  // empty: the toolbar entry named by the item
    QTest::addColumn<QString>("item");
    QTest::newRow("用户设置") << "设置(&S)"
                              << "用户设置";
    QTest::newRow("参数设置") << "设置(&S)"
                              << "参数设置";
    QTest::newRow("定位设置") << "设置(&S)"
                              << "定位设置";
    QTest::newRow("数据备份") << "工具(&G)"
                              << "数据备份";
    QTest::newRow("数据恢复") << "工具(&G)"
                              << "数据恢复";
    QTest::newRow("数据合并") << "工具(&G)"
                              << "数据合并";
    QTest::newRow("导出") << "工具(&G)"
                          << "数据库导出为EXCL";
    QTest::newRow("操作日志") << "工具(&G)"
                              << "操作日志";
    QTest::newRow("记录历史") << "工具(&G)"
                              << "记录历史";
    QTest::newRow("报表参数设置") << "报表(&B)"
                                  << "参数设置";
    QTest::newRow("toolbar 参数设置") << ""
                                      << "参数设置";
    QTest::newRow("toolbar 报表设置") << ""
                                      << "报表设置";
    QTest::newRow("toolbar 用户设置") << ""
                                      << "用户设置";
}

// An administrator's command refuses an ordinary operator however it is started, also when
// its menu item or button was somehow reachable.
void NavigationTest::administratorCommands() {
    QFETCH(QString, menu);
    QFETCH(QString, item);
    // The record was entered by this same operator, so the refusal rests on the user type and not
    // on who owns the record.
    Desk desk(named({"一"}, QStringLiteral("李四")), QStringLiteral("李四"),
              QStringLiteral("普通用户"));
    QStringList ran;
    for (const char* name : {app::command::users, app::command::printPosition, app::command::backup,
                             app::command::restore, app::command::merge, app::command::exportSheet,
                             app::command::reportSettings}) {
        // The recorder takes the place of the real command. It holds the name by value, because
        // the loop variable is gone by the time the command runs.
        desk.context.setCommand(QString::fromLatin1(name),
                                [&ran, name] { ran << QString::fromLatin1(name); });
    }
    desk.platform.answer(ui::Answer::Ok);
    QAction* action = menu.isEmpty() ? desk.window->toolbarButton(toolbarIndex(desk, item))
                                     : desk.window->menuItem(menu, item);
    QVERIFY(action);
    // Qt ignores trigger() on a disabled action, so without this line the command's own refusal
    // would not be reached.
    action->setEnabled(true);
    action->trigger();
    QCOMPARE(ran, QStringList());
    const auto boxes = desk.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("对不起，您无权使用此功能！"));
    // A plain box with Ok and no icon flag.
    QCOMPARE(boxes[0].flags, int(ui::MbOk));
}

void NavigationTest::toolbarByCaption_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("command");
    // The positions are fixed here on purpose: the test needs to know which button it relabels.
    QTest::newRow("查询") << 5 << app::command::query;
    QTest::newRow("打印") << 12 << app::command::print;
    QTest::newRow("报表打印预览") << 13 << app::command::registerPreview;
    QTest::newRow("报表设置") << 16 << app::command::reportSettings;
    QTest::newRow("用户设置") << 17 << app::command::users;
}

void NavigationTest::toolbarByCaption() {
    QFETCH(int, index);
    QFETCH(QString, command);
    Desk desk;
    QStringList ran;
    for (const char* name :
         {app::command::query, app::command::print, app::command::registerPreview,
          app::command::reportSettings, app::command::users}) {
        desk.context.setCommand(QString::fromLatin1(name),
                                [&ran, name] { ran << QString::fromLatin1(name); });
    }
    desk.window->dispatchToolbar(index);
    QCOMPARE(ran, QStringList{command});
    // The caption decides: the same button under another caption runs the other command.
    ran.clear();
    // Kept so that the last step can give the button its right caption back.
    const QString caption = desk.window->toolbarButton(index)->text();
    desk.window->toolbarButton(index)->setText(QStringLiteral("用户设置"));
    desk.window->dispatchToolbar(index);
    QCOMPARE(ran, QStringList{QString::fromLatin1(app::command::users)});
    // A caption that belongs to no command runs nothing and shows no error.
    desk.window->toolbarButton(index)->setText(QStringLiteral("不存在"));
    desk.window->dispatchToolbar(index);
    // Disabled first and then given its right caption, so the disabled state alone can be what
    // stops the command.
    desk.window->toolbarButton(index)->setEnabled(false);
    desk.window->toolbarButton(index)->setText(caption);
    desk.window->dispatchToolbar(index);
    // The one entry comes from the run under 用户设置; neither the unknown caption nor the disabled
    // button added another.
    QCOMPARE(ran.size(), 1);
}

void NavigationTest::menuItems_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("command");
    QTest::newRow("用户设置") << "设置(&S)"
                              << "用户设置" << app::command::users;
    QTest::newRow("定位设置") << "设置(&S)"
                              << "定位设置" << app::command::printPosition;
    QTest::newRow("数据备份") << "工具(&G)"
                              << "数据备份" << app::command::backup;
    QTest::newRow("数据恢复") << "工具(&G)"
                              << "数据恢复" << app::command::restore;
    QTest::newRow("数据合并") << "工具(&G)"
                              << "数据合并" << app::command::merge;
    QTest::newRow("导出") << "工具(&G)"
                          << "数据库导出为EXCL" << app::command::exportSheet;
    QTest::newRow("报表 参数设置") << "报表(&B)"
                                   << "参数设置" << app::command::reportSettings;
}

void NavigationTest::menuItems() {
    QFETCH(QString, menu);
    QFETCH(QString, item);
    QFETCH(QString, command);
    // A plain Desk is signed in as 超级用户, who may use these commands, so they reach their
    // recorders; administratorCommands covers the refusals.
    Desk desk;
    QStringList ran;
    for (const char* name : {app::command::users, app::command::printPosition, app::command::backup,
                             app::command::restore, app::command::merge, app::command::exportSheet,
                             app::command::reportSettings}) {
        desk.context.setCommand(QString::fromLatin1(name),
                                [&ran, name] { ran << QString::fromLatin1(name); });
    }
    desk.window->menuItem(menu, item)->trigger();
    QCOMPARE(ran, QStringList{command});
    QStringList titles;
    for (QAction* action : desk.window->menuBar()->actions())
        titles << action->text();
    // Compares the whole bar, so an added, missing or moved menu fails here.
    QCOMPARE(titles, QStringList({"文件(&F)", "设置(&S)", "工具(&G)", "报表(&B)", "帮助(&H)"}));
}

void NavigationTest::helpLinksAndAbout() {
    Desk desk;
    desk.window->menuItem(QStringLiteral("帮助(&H)"), QStringLiteral("去主页"))->trigger();
    desk.window->menuItem(QStringLiteral("帮助(&H)"), QStringLiteral("提建议"))->trigger();
    // The platform records the addresses it is asked to open, which lets the test check them one
    // by one.
    QCOMPARE(desk.platform.openedUrls.size(), 2);
    QCOMPARE(desk.platform.openedUrls[0], QUrl(app::homeUrl()));
    const QUrl mail = desk.platform.openedUrls[1];
    QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
    QCOMPARE(mail.path(), app::suggestMail());
    // The subject is percent-encoded inside the address, so it is decoded in full before the
    // comparison.
    QCOMPARE(QUrlQuery(mail).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
             QStringLiteral("好建议！"));
    // Neither Accepted nor Rejected has this value, so the last check also fails when no window
    // came up.
    int result = -1;
    desk.platform.onModal([&](QDialog& window) {
        [&] { QCOMPARE(window.objectName(), QStringLiteral("AboutWindow")); }();
        // It says where the data is: the data root every feature uses.
        QStringList lines;
        // Looks through all labels and does not depend on the position or name of the one with the
        // directory.
        for (const QLabel* label : window.findChildren<QLabel*>())
            lines << label->text();
        [&] {
            QVERIFY2(lines.contains(QStringLiteral("数据目录：") +
                                    QDir::toNativeSeparators(desk.context.paths.root())),
                     qPrintable(lines.join('\n')));
        }();
        // One click on the window itself closes it, and the result is Accepted.
        QTest::mouseClick(&window, Qt::LeftButton);
        result = window.result();
        return result;
    });
    desk.window->menuItem(QStringLiteral("帮助(&H)"), QStringLiteral("关于"))->trigger();
    QCOMPARE(result, int(QDialog::Accepted));
}

// With nothing to open a link, the user is told in the program's words and given the address.
void NavigationTest::helpLinksWithoutAProgram_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("text");
    // Both texts take the address from the functions the menu uses, so a changed address needs no
    // change here.
    QTest::newRow("去主页") << QStringLiteral("去主页")
                            << QStringLiteral("无法打开网页浏览器，请手动访问本系统主页：\r\n") +
                                   app::homeUrl();
    QTest::newRow("提建议") << QStringLiteral("提建议")
                            << QStringLiteral("无法打开邮件程序，请把您的建议发送到：\r\n") +
                                   app::suggestMail() + QStringLiteral("\r\n邮件主题：好建议！");
}

void NavigationTest::helpLinksWithoutAProgram() {
    QFETCH(QString, item);
    QFETCH(QString, text);
    Desk desk;
    // Makes the opening of addresses fail, as on a machine with no browser or mail program.
    desk.platform.urlsOpen = false;
    desk.platform.answer(ui::Answer::Ok);
    desk.window->menuItem(QStringLiteral("帮助(&H)"), item)->trigger();
    // The attempt is recorded although it failed, and there was just one.
    QCOMPARE(desk.platform.openedUrls.size(), 1);
    const auto boxes = desk.platform.boxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, text);
    QCOMPARE(boxes[0].title, QStringLiteral("提示！"));
    QCOMPARE(boxes[0].icon, QStringLiteral("information"));
    QVERIFY(desk.platform.scriptDone());
}

namespace {

// "sj" holds 一 二 三 四; "cx" holds copies of 二 and 四, shown as query results.
void browseCopies(Desk& desk) {
    // Sets up by hand what the window shows for results: the store moves to "cx" first, since the
    // form, the list and the counter are then filled from the selected file.
    store::RecordStore& store = desk.store;
    store.select(QStringLiteral("sj"));
    QVERIFY(store.copyMatching(desk.context.paths.cx(), [](const store::Record& r) {
        const QString name = r.text(QStringLiteral("新生儿姓名"));
        return name == QStringLiteral("二") || name == QStringLiteral("四");
    }));
    QVERIFY(store.open(desk.context.paths.cx(), QStringLiteral("cx")));
    store.first();
    desk.window->ShowCurrentRecord();
    desk.window->RefreshRecordList();
    desk.window->ShowRecordCounter();
    desk.window->setHint(QStringLiteral("符合条件有2条！"));
    desk.window->setResultsMode(true);
}

QString names(Desk& desk, const QString& alias) {
    // Remembers the selected file and restores it at the end, so a check between two commands does
    // not move the window to another file.
    const QString before = desk.store.currentAlias();
    desk.store.select(alias);
    QString out;
    // QVERIFY needs a function without a result; test::must does the checking here, where a string
    // is returned.
    test::must(desk.store.scan([&](int, const store::Record& r) {
        out += r.text(QStringLiteral("新生儿姓名"));
        return true;
    }),
               desk.store);
    desk.store.select(before);
    return out;
}

}  // namespace

void NavigationTest::queryCopySaveReachesSource() {
    Desk desk(named({"一", "二", "三", "四"}));
    desk.store.go(3);  // "sj" stands on an unrelated record
    browseCopies(desk);
    // The form now shows 四, record 2 of "cx" but record 4 of "sj", which itself stands on 3.
    // Neither number alone leads to the source, so a save that went by position would overwrite 二
    // or 三.
    desk.window->GoNext();
    QCOMPARE(shownName(desk), QStringLiteral("四"));
    desk.edit(QStringLiteral("新生儿姓名"))->setText(QStringLiteral("肆"));
    desk.window->EnterModifyMode();
    desk.platform.answer(ui::Answer::Ok);
    desk.window->SaveCommand();
    QCOMPARE(desk.platform.takeBoxes().value(0).text, QStringLiteral("修改成功！"));
    // The source and its copy both carry the new name, and the other records keep theirs.
    QCOMPARE(names(desk, QStringLiteral("sj")), QStringLiteral("一二三肆"));
    QCOMPARE(names(desk, QStringLiteral("cx")), QStringLiteral("二肆"));
    QCOMPARE(desk.store.currentAlias(), QStringLiteral("cx"));
    QCOMPARE(desk.form()->list()->model()->rowCount(), 2);
    // The list still shows the two results, the second already under its new name.
    QCOMPARE(desk.form()->list()->model()->index(1, 0).data().toString(), QStringLiteral("肆"));
}

void NavigationTest::queryCopyDeleteReachesSource() {
    Desk desk(named({"一", "二", "三", "四"}));
    browseCopies(desk);
    desk.platform.answer(ui::Answer::Yes);
    desk.window->dispatchToolbar(4);
    // The first copy is 二; deleting it takes the record out of both files.
    QCOMPARE(names(desk, QStringLiteral("sj")), QStringLiteral("一三四"));
    QCOMPARE(names(desk, QStringLiteral("cx")), QStringLiteral("四"));
    QCOMPARE(desk.store.currentAlias(), QStringLiteral("cx"));
    // While results are shown, the hint counts the results left and not the three records of "sj".
    QCOMPARE(desk.window->hint(), QStringLiteral("符合条件有1条！"));
    QCOMPARE(shownName(desk), QStringLiteral("四"));
    // The toolbar skips the last-record check on "cx"; with the last copy gone the results end.
    desk.platform.answer(ui::Answer::Yes);
    desk.window->dispatchToolbar(4);
    // Deleting the second copy, 四, leaves 一 and 三 in the source.
    QCOMPARE(names(desk, QStringLiteral("sj")), QStringLiteral("一三"));
    QCOMPARE(desk.store.currentAlias(), QStringLiteral("sj"));
    // With the results gone the window returns to "sj", and this pane names the operator again.
    QCOMPARE(desk.window->statusPane(1), QStringLiteral(" 操作员：超级用户"));
    QCOMPARE(desk.window->hint(), QStringLiteral("共有2条记录！"));
    QCOMPARE(desk.context.globals.queryDescription, QStringLiteral("全部记录"));
}

void NavigationTest::queryCopyUndoAndStaleSource() {
    Desk desk(named({"一", "二", "三", "四"}));
    browseCopies(desk);
    desk.edit(QStringLiteral("新生儿姓名"))->setText(QStringLiteral("贰"));
    desk.window->EnterModifyMode();
    // Undo loads the copy again and stays among the results instead of going back to "sj".
    desk.window->UndoEdit();
    QCOMPARE(shownName(desk), QStringLiteral("二"));
    QCOMPARE(desk.store.currentAlias(), QStringLiteral("cx"));
    // The record the copy came from is gone: nothing of "sj" is written or deleted instead.
    desk.store.select(QStringLiteral("sj"));
    desk.store.go(2);
    // After packing, the later records move up: number 2 is now 三, so writing or deleting by the
    // old number would hit the wrong record.
    QVERIFY(desk.store.remove() && desk.store.pack());
    desk.store.go(1);
    // The copy of 二 is still in "cx", so the form can be edited as if nothing had happened.
    desk.store.select(QStringLiteral("cx"));
    desk.edit(QStringLiteral("新生儿姓名"))->setText(QStringLiteral("贰"));
    desk.window->EnterModifyMode();
    desk.platform.answer(ui::Answer::Ok);
    desk.window->SaveCommand();
    // The delete is refused without asking first, so the reply is Ok and not Yes.
    desk.platform.answer(ui::Answer::Ok);
    desk.window->DeleteCommand(false);
    const auto boxes = desk.platform.takeBoxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[0].text, QStringLiteral("该记录已不在数据文件中，无法保存修改！"));
    QCOMPARE(boxes[1].text, QStringLiteral("该记录已不在数据文件中，无法删除！"));
    // 三 and 四 are untouched by the save and by the delete.
    QCOMPARE(names(desk, QStringLiteral("sj")), QStringLiteral("一三四"));
    // After both refusals the form is still in the modify mode.
    QCOMPARE(desk.mode(), QStringLiteral("修改"));
}

// These tests show windows and widgets, so this main creates a full QApplication.
QTEST_MAIN(NavigationTest)
#include "tst_navigation.moc"
