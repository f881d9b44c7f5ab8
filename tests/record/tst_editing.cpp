// Editing records: edit modes and the command states, change detection, identity numbers,
// saving new and changed records, and what happens to unsaved edits.

#include "Form.h"

#include "record/core/IdNumber.h"
#include "store/core/Text.h"
#include "ui/ProgramStyle.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QScreen>
#include <QTextCursor>
#include <QTimer>

using desk::Desk;

namespace {

// Toolbar buttons 0-5, 7-10, 12 and the menu items 添加 修改 保存 撤消 删除, each 1 or 0.
QString commands(const Desk& desk) {
    // The text has eleven toolbar digits, a bar and five menu digits. Numbers 6 and 11 are left
    // out, so from the seventh digit on the place no longer equals the button number: the seventh
    // digit is button 7.
    QString out;
    for (int button : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12}) {
        out += desk.window->toolbarButton(button)->isEnabled() ? u'1' : u'0';
    }
    out += u'|';
    for (const char* item : {"添加", "修改", "保存", "撤消", "删除"}) {
        // The item is looked up by its caption and used at once, so each caption in the list above
        // must exist in the 文件 menu.
        out +=
            desk.window->menuItem(QStringLiteral("文件(&F)"), QString::fromUtf8(item))->isEnabled()
                ? u'1'
                : u'0';
    }
    return out;
}

// The place in the list is the toolbar number. A caption that is not in the list gives -1, which
// the caller passes on as it is.
int button(const char* caption) {
    // The empty caption holds place 6, so that 首记录 gets number 7 and 尾记录 number 10. Taking it out
    // would shift the four moving commands by one.
    static const QStringList captions = {"添加", "修改",   "保存",     "还原",     "删除",  "查询",
                                         "",     "首记录", "上一记录", "下一记录", "尾记录"};
    return static_cast<int>(captions.indexOf(QString::fromUtf8(caption)));
}

// One step of a scripted session: a command, an edit or a queued answer.
// What a widget shows on screen, read back from its window's backing store.
QImage onScreen(QWidget* widget) {
    // The grab goes through the top-level window, so the widget's corner is first turned into that
    // window's coordinates. Two images can be compared when they come from the same widget at the
    // same size.
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage();
}

// A step is split at single blanks into verb, argument and value, and the value is joined again,
// so it may hold blanks itself. "set 新生儿姓名 " has an empty value and clears the box; "type 出生时间  "
// with two blanks at the end splits into four parts and types one blank.
void step(Desk& desk, const QString& what) {
    const QStringList parts = what.split(u' ');
    // value() gives an empty string for a part that is not there, so a step of one word such as
    // "yes" needs no argument.
    const QString verb = parts.value(0);
    const QString arg = parts.value(1);
    const QString value = parts.mid(2).join(u' ');
    // An answer is queued before the command that opens the box it belongs to, so a script names
    // its answers first: "ok" stands ahead of "button 保存".
    if (verb == QStringLiteral("yes")) {
        desk.platform.answer(ui::Answer::Yes);
    } else if (verb == QStringLiteral("no")) {
        desk.platform.answer(ui::Answer::No);
    } else if (verb == QStringLiteral("ok")) {
        desk.platform.answer(ui::Answer::Ok);
    } else if (verb == QStringLiteral("button")) {
        desk.window->dispatchToolbar(button(arg.toUtf8().constData()));
    } else if (verb == QStringLiteral("menu")) {
        desk.window->menuItem(QStringLiteral("文件(&F)"), arg)->trigger();
    } else if (verb == QStringLiteral("type")) {
        desk::type(desk.edit(arg), value);
    } else if (verb == QStringLiteral("backspace")) {
        QTest::keyClick(desk.edit(arg), Qt::Key_Backspace);
    } else if (verb == QStringLiteral("set")) {
        // Text put in by program need not switch the mode: the rows that set 新生儿姓名 this way add
        // "button 修改" after it, while changeDetection expects a set of 家庭住址 to switch by itself
        // when the text differs from the stored one.
        desk.edit(arg)->setText(value);
    } else if (verb == QStringLiteral("memo")) {
        // The user selects the whole remark and types over it.
        QTextCursor cursor = desk.form()->remarks()->textCursor();
        // Replacing a selection is one edit of the document, so a handler of its changes sees the
        // final text and not an empty remark in between. The row "remarks as stored" depends on
        // that.
        cursor.select(QTextCursor::Document);
        // This verb names no box, so the remark starts right after it, at the second part.
        cursor.insertText(parts.mid(1).join(u' '));
    } else if (verb == QStringLiteral("choose")) {
        QComboBox* combo = desk.combo(arg);
        // Choosing the item that is already current changes nothing in a combo box and sends no
        // signal. To test the choice of a stored item, a script must therefore move the box to
        // another item with "preselect" first.
        combo->setCurrentIndex(combo->findText(value));
    } else if (verb == QStringLiteral("preselect")) {
        // The list shows another item without the user's doing, as after an unlisted value.
        QComboBox* combo = desk.combo(arg);
        // The blocker lives to the end of this branch, so the form does not hear of the new item
        // and keeps its mode.
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(combo->findText(value));
    } else if (verb == QStringLiteral("click")) {
        // Radio buttons are tried first; a name that is none of them, such as 选择框2, is then looked
        // up among the window's buttons by object name.
        if (auto* radio = desk.radio(arg)) {
            radio->click();
        } else {
            desk.window->findChild<QAbstractButton*>(arg)->click();
        }
    } else if (verb == QStringLiteral("leave")) {
        emit desk.edit(arg)->focusLost();
    } else if (verb == QStringLiteral("row")) {
        // Rows count from 0 and records from 1, so "row 1" leads to record 2.
        desk.window->listRowChosen(arg.toInt());
    } else {
        // The macro returns from this function alone. The test is marked as failed, but run still
        // goes on with the steps that follow.
        QFAIL(qPrintable(QStringLiteral("unknown step ") + what));
    }
}

// Steps run strictly in the order given, which the queued answers need: a "yes" and an "ok" are
// taken by the boxes in the order in which those open.
void run(Desk& desk, const QStringList& steps) {
    for (const QString& s : steps)
        step(desk, s);
}

}  // namespace

// Tests of the window build a Desk of their own for each data row, so records, mode and queued
// answers do not pass from one row to the next. Settings of the whole application, such as the
// caret's blinking and the style, do outlive a Desk, and the tests that change them put them back
// through scope guards.
class EditingTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this slot once, before the first test, so desk::env() has run before the first
    // Desk is made.
    void initTestCase() { desk::env(); }

    // Qt Test finds the rows of a test by name: the slot with the ending _data fills the table,
    // and the test of the same name then runs once for each row. Renaming one means renaming the
    // other.
    void modesAndCommands_data();
    void modesAndCommands();
    void changeDetection_data();
    void changeDetection();
    void otherPlaceTwice();
    void programUpdatesRunNoRule_data();
    void programUpdatesRunNoRule();
    void pasteCountsAsTyping();
    void voidBoxRights_data();
    void voidBoxRights();

    void parentAge_data();
    void parentAge();
    void idLength_data();
    void idLength();
    void leavingIdentityBox_data();
    void leavingIdentityBox();

    void saveRefusals_data();
    void saveRefusals();
    void addedRecord();
    void addedRecordIsListed_data();
    void addedRecordIsListed();
    void groupBoxPaintedInPart_data();
    void groupBoxPaintedInPart();
    void savedModification_data();
    void savedModification();
    void rightsOnModification_data();
    void rightsOnModification();
    void modifiedRowIsListed_data();
    void modifiedRowIsListed();
    void savedTypingCannotBeUndone_data();
    void savedTypingCannotBeUndone();

    void pendingChanges_data();
    void pendingChanges();
    void exitAsksAboutNewRecord();
};

void EditingTest::modesAndCommands_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("commands");
    // With nothing pending 添加, 修改 and 删除 are on, 保存 and 还原 are off, and searching and moving are
    // allowed.
    const QString idle = QStringLiteral("11001111111|11001");
    // While modifying, 修改 itself is the one command off; 添加, 删除 and the moves stay on, and adding
    // or moving then first asks about the edits.
    const QString modifying = QStringLiteral("10111111111|10111");
    // While adding, 修改, 保存 and 还原 are on and the other commands off. As 修改 can still be reached
    // here, a row below checks that using it does not turn the add into a modification.
    const QString adding = QStringLiteral("01110000000|01110");
    QTest::newRow("start") << QStringList{} << "" << idle;
    QTest::newRow("修改 button") << QStringList{"button 修改"} << "修改" << modifying;
    QTest::newRow("修改 menu") << QStringList{"menu 修改"} << "修改" << modifying;
    QTest::newRow("typing") << QStringList{"type 父亲姓名 x"} << "修改" << modifying;
    QTest::newRow("添加") << QStringList{"button 添加"} << "新增" << adding;
    QTest::newRow("修改 while adding does nothing")
        << QStringList{"menu 添加", "button 修改", "menu 修改", "type 新生儿姓名 x"} << "新增"
        << adding;
    QTest::newRow("undo adding") << QStringList{"button 添加", "button 还原"} << "" << idle;
    QTest::newRow("undo modifying") << QStringList{"button 修改", "menu 撤消"} << "" << idle;
    // The "ok" answers the message that follows a saved change. The row for a saved add queues no
    // answer.
    QTest::newRow("save modifying")
        << QStringList{"type 新生儿姓名 x", "ok", "button 保存"} << "" << idle;
    QTest::newRow("save adding") << QStringList{"button 添加", "type 出生时间 200405200830",
                                                "menu 保存"}
                                 << "" << idle;
    // The add is refused because no birth time was typed; the form must then stay in adding mode
    // with its commands.
    QTest::newRow("refused add stays adding")
        << QStringList{"button 添加", "ok", "button 保存"} << "新增" << adding;
    QTest::newRow("refused modify stays modifying")
        << QStringList{"set 新生儿姓名 ", "button 修改", "ok", "button 保存"} << "修改"
        << modifying;
    // The "no" goes to the question about the unsaved change; the add then starts without a save,
    // so one answer is enough.
    QTest::newRow("add while modifying, No")
        << QStringList{"type 新生儿姓名 x", "no", "button 添加"} << "新增" << adding;
    // Two answers are needed here: "yes" to the question, then "ok" to the message of the save
    // that it starts.
    QTest::newRow("add while modifying, Yes")
        << QStringList{"type 新生儿姓名 x", "yes", "ok", "button 添加"} << "新增" << adding;
}

void EditingTest::modesAndCommands() {
    QFETCH(QStringList, steps);
    QFETCH(QString, mode);
    QFETCH(QString, commands);
    Desk desk;
    run(desk, steps);
    QCOMPARE(desk.mode(), mode);
    // The leading :: is needed because the local variable commands, fetched from the row, hides
    // the function of the same name.
    QCOMPARE(::commands(desk), commands);
    // This checks the answers that the row queued, so that a question which never came up does not
    // pass unnoticed.
    QVERIFY(desk.platform.scriptDone());
}

// Each row starts from one stored record, makes one edit and expects either 修改, when the edit
// counts as a change, or an empty mode, when it does not. The first column holds the fields in
// which the record differs from the ordinary test record.
void EditingTest::changeDetection_data() {
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("mode");
    // An empty map leaves the test record as it is.
    const QVariantMap demo;
    // The key removes nothing from an empty box, yet it counts as an edit: for this box the key
    // press matters, not a comparison of the texts.
    QTest::newRow("Backspace in an empty name")
        << QVariantMap{{"新生儿姓名", ""}} << QStringList{"backspace 新生儿姓名"} << "修改";
    QTest::newRow("a character in the issue date")
        << demo << QStringList{"type 签发日期 2"} << "修改";
    // The remarks are compared with the stored text, so typing the same words over them is no
    // change, unlike typing in the name box.
    QTest::newRow("remarks as stored")
        << QVariantMap{{"备注", "说明"}} << QStringList{"memo 说明"} << "";
    QTest::newRow("remarks changed")
        << QVariantMap{{"备注", "说明"}} << QStringList{"memo 说明二"} << "修改";
    QTest::newRow("address as stored") << demo << QStringList{"set 家庭住址 石埠银行"} << "";
    QTest::newRow("address changed") << demo << QStringList{"set 家庭住址 石埠"} << "修改";
    QTest::newRow("category box changed") << QVariantMap{{"出生地点分类", "卫生院"}}
                                          << QStringList{"set 出生地点分类 卫生所"} << "修改";
    // The list is first moved to 高中 unnoticed, so that choosing 大学 is a real change of the box
    // that ends at the stored value. The form must compare with the record and not just react to
    // the signal.
    QTest::newRow("mother's education, stored item")
        << demo << QStringList{"preselect 组合框3 高中", "choose 组合框3 大学"} << "";
    QTest::newRow("mother's education, other item")
        << demo << QStringList{"choose 组合框3 高中"} << "修改";
    QTest::newRow("father's education, stored item")
        << demo << QStringList{"preselect 组合框4 小学", "choose 组合框4 大学"} << "";
    QTest::newRow("father's education, other item")
        << demo << QStringList{"choose 组合框4 文盲"} << "修改";
    QTest::newRow("blood type, other item") << demo << QStringList{"choose 血型 A型"} << "修改";
    // Fields treat an empty stored value differently. Choosing a sex over an empty one is no
    // change, whereas choosing a malformation or a state of health over an empty one, further
    // down, is.
    QTest::newRow("男 on an empty sex")
        << QVariantMap{{"性别", ""}} << QStringList{"click 单选框1"} << "";
    QTest::newRow("女 on an empty sex")
        << QVariantMap{{"性别", ""}} << QStringList{"click 单选框2"} << "";
    QTest::newRow("女 on 男") << demo << QStringList{"click 单选框2"} << "修改";
    QTest::newRow("男 on 女") << QVariantMap{{"性别", "女"}} << QStringList{"click 单选框1"}
                              << "修改";
    QTest::newRow("男 on 男") << demo << QStringList{"click 单选框1"} << "";
    QTest::newRow("有 on an empty malformation")
        << QVariantMap{{"畸形", ""}} << QStringList{"click 有"} << "修改";
    QTest::newRow("无 on 无") << demo << QStringList{"click 无"} << "";
    QTest::newRow("否 on 是") << demo << QStringList{"click 否"} << "修改";
    QTest::newRow("是 on 是") << demo << QStringList{"click 是"} << "";
    QTest::newRow("一般 on 良好") << demo << QStringList{"click 单选框4"} << "修改";
    QTest::newRow("良好 on 良好") << demo << QStringList{"click 单选框3"} << "";
    QTest::newRow("良好 on an empty health")
        << QVariantMap{{"健康状况", ""}} << QStringList{"click 单选框3"} << "修改";
    QTest::newRow("医院 on 医院") << demo << QStringList{"click 单选框6"} << "";
    QTest::newRow("家庭 on 医院") << demo << QStringList{"click 单选框8"} << "修改";
    QTest::newRow("其它 on 医院") << demo << QStringList{"click 单选框9"} << "修改";
    QTest::newRow("reissue on 0") << demo << QStringList{"click 选择框2"} << "修改";
    QTest::newRow("reissue off on 1")
        << QVariantMap{{"补发", 1}} << QStringList{"click 选择框2"} << "修改";
    // A stored 2 matches neither state of the check box. The first click and the second one back
    // are both expected to leave the mode alone, while for a stored 0 or 1 a single click is a
    // change.
    QTest::newRow("reissue on 2") << QVariantMap{{"补发", 2}} << QStringList{"click 选择框2"} << "";
    QTest::newRow("reissue on 2, twice")
        << QVariantMap{{"补发", 2}} << QStringList{"click 选择框2", "click 选择框2"} << "";
}

void EditingTest::changeDetection() {
    QFETCH(QVariantMap, stored);
    QFETCH(QStringList, steps);
    QFETCH(QString, mode);
    Desk desk({desk::birth(stored)});
    run(desk, steps);
    QCOMPARE(desk.mode(), mode);
}

void EditingTest::otherPlaceTwice() {
    Desk desk({desk::birth({{"出生地点分类", "医院"}})});
    // isHidden is asked rather than isVisible because the window is never shown in this test, and
    // a child of an unshown window is not visible whatever its own state.
    QVERIFY(desk.form()->categoryBox()->isHidden());
    // The first choice of the other place uncovers the box and empties it, so the stored 医院 does
    // not remain in it as the name of the place.
    desk.radio(QStringLiteral("单选框9"))->click();
    QVERIFY(!desk.form()->categoryBox()->isHidden());
    QCOMPARE(desk.form()->categoryBox()->text(), QString());
    desk.edit(QStringLiteral("出生地点分类"))->setText(QStringLiteral("卫生院"));
    // Clicking the same button again must keep what has been entered; emptying the box on each
    // click would lose 卫生院.
    desk.radio(QStringLiteral("单选框9"))->click();
    QCOMPARE(desk.form()->categoryBox()->text(), QStringLiteral("卫生院"));
    // A named place hides the box and writes itself into it, in any mode.
    desk.radio(QStringLiteral("单选框7"))->click();
    QVERIFY(desk.form()->categoryBox()->isHidden());
    QCOMPARE(desk.form()->categoryBox()->text(), QStringLiteral("妇幼保健院"));
    // Leaving an emptied box brings the stored value back and hides it.
    desk.radio(QStringLiteral("单选框9"))->click();
    // The signal is sent by hand, as the unshown window has no focus to lose. The click before it
    // emptied the box again, so the leave rule finds no text and falls back to the record's 医院.
    emit desk.form()->categoryBox()->focusLost();
    QVERIFY(desk.form()->categoryBox()->isHidden());
    QCOMPARE(desk.form()->categoryBox()->text(), QStringLiteral("医院"));
}

// Each row is a way in which the program itself replaces what the form shows: two moves, an undo
// and a new add after a save.
void EditingTest::programUpdatesRunNoRule_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("首记录") << "首记录";
    QTest::newRow("下一记录") << "下一记录";
    QTest::newRow("还原") << "还原";
    QTest::newRow("添加 after a saved record") << "添加";
}

// The focus sits in the box of an "其它" place when the program shows a hospital birth and
// hides that box: the box's leave rule must not run.
void EditingTest::programUpdatesRunNoRule() {
    QFETCH(QString, path);
    // Records 1 and 3 keep the hospital place and record 2 was born at home. From record 2 both
    // 首记录 and 下一记录 therefore lead to a record for which the box has to be hidden.
    Desk desk({desk::birth({{"新生儿姓名", "一"}}),
               desk::birth({{"新生儿姓名", "二"}, {"出生地点分类", "家中"}}),
               desk::birth({{"新生儿姓名", "三"}})});
    desk.window->show();
    // Focus is given to a widget only in an active window, and without focus in the box the test
    // would prove nothing.
    QVERIFY(QTest::qWaitForWindowActive(desk.window.get()));
    record::FieldEdit* box = desk.form()->categoryBox();
    // The mode expected at the end stays empty except on the path that finishes with a new add.
    QString mode;
    if (path == QStringLiteral("首记录") || path == QStringLiteral("下一记录")) {
        // Record 2 has to be shown first: a hidden box cannot take the focus.
        desk.show(2);
        box->setFocus();
        QVERIFY(box->hasFocus());
        desk::clickToolbar(desk, path);
    } else {
        desk.show(1);
        desk::clickToolbar(desk, QStringLiteral("添加"));
        // A real mouse click is used here, as it moves the focus the way a user would; the next
        // line checks that it ended in the box.
        QTest::mouseClick(desk.radio(QStringLiteral("单选框9")), Qt::LeftButton);
        QVERIFY(box->hasFocus());
        desk::type(box, QStringLiteral("家中"));
        if (path == QStringLiteral("还原")) {
            desk::clickToolbar(desk, QStringLiteral("还原"));
        } else {
            desk::type(desk.edit(QStringLiteral("出生时间")), QStringLiteral("200405200830"));
            desk::clickToolbar(desk, QStringLiteral("保存"));
            QCOMPARE(desk.mode(), QString());
            QCOMPARE(desk.store.recordCount(), 4);
            // The save must have left the focus in the box. Otherwise the add that follows would
            // hide a box without focus, and its leave rule would not be put to the test.
            QVERIFY(box->hasFocus());
            desk::clickToolbar(desk, QStringLiteral("添加"));
            mode = QStringLiteral("新增");
        }
    }
    // Events still in the queue get time to run, so that a leave rule started late would show in
    // the checks below.
    QTest::qWait(20);
    // The state is expected to name the hospital button, the hidden box and the text 医院, with no
    // trace of 家中.
    QCOMPARE(desk::state(desk, QStringLiteral("出生地点分类")),
             QStringLiteral("单选框6/hidden/医院"));
    QCOMPARE(desk.mode(), mode);
}

// Text put in by paste (here the edit box's own context menu) is an edit like typing.
void EditingTest::pasteCountsAsTyping() {
    Desk desk;
    desk.window->show();
    QVERIFY(QTest::qWaitForWindowActive(desk.window.get()));
    record::FieldEdit* name = desk.edit(QStringLiteral("新生儿姓名"));
    name->setFocus();
    // The caret goes to the end without selecting, so the paste is added to the name and the check
    // with endsWith holds.
    name->end(false);
    QApplication::clipboard()->setText(QStringLiteral("贴"));
    bool pasted = false;
    // The menu's Paste entry is known by its shortcut, whatever the language of its caption.
    const QString pasteKeys = QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    // The flag is captured by reference and set when the timer fires, so it must outlive the wait
    // below. The shortcut text is copied into the lambda.
    const auto pasteFromMenu = [&pasted, pasteKeys] {
        // An open context menu is a top-level window of its own, so it is looked for there and not
        // among the children of the edit box.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(widget);
            if (!menu || !menu->isVisible())
                continue;
            for (QAction* action : menu->actions()) {
                // Qt writes the shortcut into the caption after a tab, and the entry is enabled
                // only when there is text to paste.
                if (action->text().endsWith(u'\t' + pasteKeys) && action->isEnabled()) {
                    action->trigger();
                    pasted = true;
                }
            }
            // The menu is closed whether or not the entry was found, so that an open popup cannot
            // hold up the test.
            menu->close();
        }
    };
    // The timer is set before the event is sent. It then fires in either case: inside sendEvent,
    // if the menu runs an event loop of its own, or during the wait that follows, if the menu
    // merely pops up.
    QTimer::singleShot(0, name, pasteFromMenu);
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, name->mapToGlobal(at));
    QApplication::sendEvent(name, &event);
    QTest::qWait(50);
    // Without this check a menu that never opened would show up below only as a missing character.
    QVERIFY(pasted);
    QVERIFY(name->text().endsWith(QStringLiteral("贴")));
    QCOMPARE(desk.mode(), QStringLiteral("修改"));
    QVERIFY(desk.window->toolbarButton(2)->isEnabled());
}

// The right depends on the record's operator being the user's name or on the user being an
// administrator. The user in these rows is named 普通用户, the same words as the user type, so "own
// record" matches by name and not by type.
void EditingTest::voidBoxRights_data() {
    QTest::addColumn<QString>("userType");
    QTest::addColumn<QString>("enteredBy");
    QTest::addColumn<bool>("adding");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("own record") << "普通用户"
                                << "普通用户" << false << true;
    QTest::newRow("administrator") << "管理员"
                                   << "张三" << false << true;
    QTest::newRow("someone else's") << "普通用户"
                                    << "张三" << false << false;
    // While adding, the operator of the record from which the add was started still decides,
    // although the new record will belong to the current user.
    QTest::newRow("adding over someone else's") << "普通用户"
                                                << "张三" << true << false;
    QTest::newRow("adding over own") << "普通用户"
                                     << "普通用户" << true << true;
}

void EditingTest::voidBoxRights() {
    QFETCH(QString, userType);
    QFETCH(QString, enteredBy);
    QFETCH(bool, adding);
    QFETCH(bool, allowed);
    Desk desk({desk::birth({{"该记录操作员", enteredBy}})}, QStringLiteral("普通用户"), userType);
    if (adding)
        desk.window->StartAdding();
    // A refusal opens a message, so its answer must be waiting before the click; an allowed click
    // queues none.
    if (!allowed)
        desk.platform.answer(ui::Answer::Ok);
    desk.form()->voidBox()->click();
    QCOMPARE(desk.form()->voidBox()->isChecked(), allowed);
    // An add keeps its mode whatever the click did. Outside an add, an allowed click starts a
    // modification and a refused one leaves the mode empty.
    QCOMPARE(desk.mode(), adding    ? QStringLiteral("新增")
                          : allowed ? QStringLiteral("修改")
                                    : QString());
    if (!allowed) {
        const auto box = desk.platform.boxes().value(0);
        QCOMPARE(box.text, QStringLiteral("对不起，您无权更改！"));
        QCOMPARE(box.icon, QString());
        QCOMPARE(box.title, ui::programCaption());
    }
    // Whatever was looked up to check the right, the current table must be the same as before.
    QCOMPARE(desk.store.currentAlias(), QStringLiteral("sj"));
}

// The age is counted from year and month alone. Born 1978-05 and issued 2004-05 gives 2004 - 1978
// = 26; born 1978-06 gives one less, 25, as June has not come by May.
void EditingTest::parentAge_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QDate>("issued");
    QTest::addColumn<int>("age");  // -1: no age
    QTest::newRow("18, born 1978-05") << "110105197805201234" << QDate(2004, 5, 20) << 26;
    QTest::newRow("18, born 1978-06") << "110105197806201234" << QDate(2004, 5, 20) << 25;
    QTest::newRow("15, YYMM 7806") << "110105780612123" << QDate(2004, 5, 20) << 25;
    // The day plays no part: born on 12 May and issued on 1 May still gives 26.
    QTest::newRow("15, YYMM 7805") << "110105780512123" << QDate(2004, 5, 1) << 26;
    // After the six digits of the area four are left, a year without a month, so there is no age.
    QTest::newRow("10, too short for YYYYMM") << "1101051980" << QDate(2004, 5, 20) << -1;
    // The length need not be 18. The six digits after the area read 198001, which gives 24 in May
    // 2004, although idLength below refuses a number of 17 characters.
    QTest::newRow("17 characters") << "11010519800120123" << QDate(2004, 5, 20) << 24;
    QTest::newRow("letters at the birth") << "110105ABCDEF1234XX" << QDate(2004, 5, 20) << -1;
    QTest::newRow("born after issue") << "110105200501011234" << QDate(2004, 5, 20) << -1;
    QTest::newRow("empty") << "" << QDate(2004, 5, 20) << -1;
}

void EditingTest::parentAge() {
    QFETCH(QString, number);
    QFETCH(QDate, issued);
    QFETCH(int, age);
    // An absent age becomes -1, which lets one integer column hold both outcomes.
    const auto derived = record::ageFromIdNumber(number, issued);
    QCOMPARE(derived.value_or(-1), age);
}

// Lengths of 0, 10, 15 and 18 pass and their neighbours do not. The characters themselves are not
// looked at, so eighteen letters X are accepted.
void EditingTest::idLength_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("15") << "110105780612123" << true;
    QTest::newRow("18") << "110105197805201234" << true;
    QTest::newRow("10") << "1101051978" << true;
    QTest::newRow("18 letters X") << "XXXXXXXXXXXXXXXXXX" << true;
    // The length is counted in bytes, two for a Chinese character: 5 x 2 = 10 passes, where a
    // count of characters would give 5 and refuse it.
    QTest::newRow("five Chinese are ten bytes") << "一二三四五" << true;
    QTest::newRow("17") << "11010519780520123" << false;
    QTest::newRow("19") << "1101051978052012345" << false;
    QTest::newRow("9") << "110105197" << false;
}

void EditingTest::idLength() {
    QFETCH(QString, number);
    QFETCH(bool, accepted);
    QCOMPARE(record::idNumberLengthAccepted(number), accepted);
}

// Leaving the box works out the age and puts it into the age box of the same parent. The mode
// changes only if that age differs from the stored one, as 26 over 28 does and 26 over 26 does
// not.
void EditingTest::leavingIdentityBox_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("storedAge");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("age");
    QTest::addColumn<QString>("mode");
    QTest::newRow("mother, same age") << "母亲身份证"
                                      << "26"
                                      << "110105197805201234" << false << "26"
                                      << "";
    QTest::newRow("mother, other age") << "母亲身份证"
                                       << "28"
                                       << "110105197805201234" << false << "26"
                                       << "修改";
    QTest::newRow("father, other age") << "父亲身份证"
                                       << "28"
                                       << "110105780612123" << false << "25"
                                       << "修改";
    QTest::newRow("empty number keeps age") << "母亲身份证"
                                            << "28"
                                            << "" << false << "28"
                                            << "";
    QTest::newRow("adding fills, mode stays") << "父亲身份证"
                                              << "28"
                                              << "110105197805201234" << true << "26"
                                              << "新增";
}

void EditingTest::leavingIdentityBox() {
    QFETCH(QString, box);
    QFETCH(QString, storedAge);
    QFETCH(QString, number);
    QFETCH(bool, adding);
    QFETCH(QString, age);
    QFETCH(QString, mode);
    const bool mother = box == QStringLiteral("母亲身份证");
    const QString ageBox = mother ? QStringLiteral("母亲年龄") : QStringLiteral("父亲年龄");
    // The issue date is fixed at 2004-05-20 because the age is counted up to it, so the results do
    // not depend on the day of the run.
    Desk desk({desk::birth(
        {{ageBox, storedAge}, {"签发日期", QDateTime(QDate(2004, 5, 20), QTime(0, 0))}})});
    // Adding replaces what the form shows, so the issue date is entered again after the start; the
    // age is counted up to the date of the new record.
    if (adding) {
        desk.window->StartAdding();
        desk.edit(QStringLiteral("签发日期"))->setText(QStringLiteral("2004-05-20"));
    }
    desk.edit(box)->setText(number);
    if (number.isEmpty())
        desk.edit(ageBox)->setValue(storedAge);
    // An empty number yields no age, and the age already in its box must then survive the leave
    // rule.
    emit desk.edit(box)->focusLost();
    QCOMPARE(desk.edit(ageBox)->text(), age);
    QCOMPARE(desk.mode(), mode);
}

// Most rows are valid up to the field they test, so that the earlier checks let them through and
// the message named is the one shown. Each row also gives the mode that must survive the refusal.
void EditingTest::saveRefusals_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("mode");
    const QString plain = ui::programCaption();
    // The rows for later checks include this step, as a missing birth time would refuse the add
    // before those checks were reached.
    const QString time = QStringLiteral("type 出生时间 200405200830");
    QTest::newRow("adding, no birth time") << QStringList{"button 添加"} << "出生时间不能为空！"
                                           << "error"
                                           << "错误！"
                                           << "新增";
    QTest::newRow("adding, birth time blank")
        << QStringList{"button 添加", "type 出生时间  "} << "出生时间不能为空！"
        << "error"
        << "错误！"
        << "新增";
    QTest::newRow("adding, birth time not a date")
        << QStringList{"button 添加", "type 出生时间 200413450830"} << "出生时间格式不正确！"
        << "error"
        << "错误！"
        << "新增";
    QTest::newRow("adding, issue date not a date")
        << QStringList{"button 添加", time, "set 签发日期 明天"} << "签发日期格式不正确！"
        << "error"
        << "错误！"
        << "新增";
    QTest::newRow("adding, no place")
        << QStringList{"button 添加", time, "click 单选框9"} << "出生地点不能为空！"
        << "information"
        << "提示！"
        << "新增";
    // Both numbers are wrong here and the mother's is reported, which fixes the order of the two
    // checks.
    QTest::newRow("adding, mother's number 17")
        << QStringList{"button 添加", time, "set 母亲身份证 11010519780520123",
                       "set 父亲身份证 123"}
        << "母亲身份证号输入错误！"
        << "" << plain << "新增";
    QTest::newRow("adding, father's number 17")
        << QStringList{"button 添加", time, "set 父亲身份证 11010519780520123"}
        << "父亲身份证号输入错误！"
        << "" << plain << "新增";
    // The hospital's name has 14 Chinese characters, 28 bytes against a limit of 20. This refusal
    // comes with the field's own reason inside the message.
    QTest::newRow("adding, text too wide")
        << QStringList{"button 添加", time, "set 出生医院 桐湾市第一人民医院妇产科分院"}
        << "加入记录失败！原因为“字段“出生医院”最多20字节”。"
        << "error"
        << "错误！"
        << "新增";
    QTest::newRow("modifying, no name")
        << QStringList{"set 新生儿姓名 ", "button 修改"} << "姓名未输入！"
        << "error"
        << "错误！"
        << "修改";
    // No "button 修改" is needed: choosing the other place over a stored hospital is a change and
    // enters the mode by itself.
    QTest::newRow("modifying, no place") << QStringList{"click 单选框9"} << "出生地点不能为空！"
                                         << "information"
                                         << "提示！"
                                         << "修改";
    QTest::newRow("modifying, father's number 9")
        << QStringList{"set 父亲身份证 110105197", "button 修改"} << "父亲身份证号输入错误！"
        << "" << plain << "修改";
    QTest::newRow("modifying, birth time not a date")
        << QStringList{"set 出生时间 2004-02-30", "button 修改"} << "出生时间格式不正确！"
        << "error"
        << "错误！"
        << "修改";
    // Twelve characters make 24 bytes, over the limit of 20. The same width rule holds as for an
    // add, with the message of a modification.
    QTest::newRow("modifying, text too wide")
        << QStringList{"set 户籍地址 云岫省梧城市石埠镇银行路", "button 修改"}
        << "修改记录失败！原因为“字段“户籍地址”最多20字节”。"
        << "error"
        << "错误！"
        << "修改";
}

void EditingTest::saveRefusals() {
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    QFETCH(QString, icon);
    QFETCH(QString, title);
    QFETCH(QString, mode);
    Desk desk;
    run(desk, steps);
    const int count = desk.store.recordCount();
    // While adding, another table is current, as addedRecord shows, so the records are selected
    // before the name is read.
    desk.store.select(QStringLiteral("sj"));
    const QVariant before = desk.store.read(QStringLiteral("新生儿姓名"));
    // The answer is queued before the save, because the message opens while SaveCommand is still
    // running.
    desk.platform.answer(ui::Answer::Ok);
    desk.window->SaveCommand();
    const auto boxes = desk.platform.takeBoxes();
    // There must be exactly one message: the first failed check ends the save, and no success
    // follows it.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, text);
    QCOMPARE(boxes[0].icon, icon);
    QCOMPARE(boxes[0].title, title);
    QCOMPARE(desk.mode(), mode);
    // The save may have left another table current; the count and the name must be read from the
    // records to show that nothing was written.
    desk.store.select(QStringLiteral("sj"));
    QCOMPARE(desk.store.recordCount(), count);
    desk.store.first();
    QCOMPARE(desk.store.read(QStringLiteral("新生儿姓名")), before);
}

void EditingTest::addedRecord() {
    Desk desk({desk::birth(), desk::birth()}, QStringLiteral("王医生"), QStringLiteral("普通用户"));
    desk.window->StartAdding();
    QCOMPARE(desk.store.currentAlias(), QStringLiteral("mr"));
    // A new record with an empty name is stored.
    desk::type(desk.edit(QStringLiteral("出生时间")), QStringLiteral("200405200830"));
    desk.edit(QStringLiteral("母亲身份证"))->setText(QStringLiteral("1101051978"));
    desk.window->SaveCommand();
    QCOMPARE(desk.mode(), QString());
    QCOMPARE(desk.store.currentAlias(), QStringLiteral("sj"));
    QCOMPARE(desk.store.recordCount(), 3);
    // The new record goes to the end and becomes the current one, so the counter reads 3/3 and not
    // 1/3.
    QCOMPARE(desk.store.recordNumber(), 3);
    QCOMPARE(desk.window->statusPane(0), QStringLiteral(" 记录数：3/3"));
    QCOMPARE(desk.window->hint(), QStringLiteral("共有3条记录！"));
    QCOMPARE(desk.form()->list()->model()->rowCount(), 3);
    // The operator is the user's name given to the Desk, without anything typed for it.
    QCOMPARE(desk.stored("该记录操作员").toString(), QStringLiteral("王医生"));
    QCOMPARE(desk.stored("新生儿姓名").toString(), QString());
    QCOMPARE(desk.stored("出生时间").toDateTime(), QDateTime(QDate(2004, 5, 20), QTime(8, 30)));
    // This test enters no issue date, so the value checked here is one that the add supplies.
    QCOMPARE(desk.stored("签发日期").toDateTime(), QDateTime(QDate(2003, 12, 13), QTime(0, 0)));
    // The field is called 母亲身份证号 while its box is 母亲身份证. The ten characters pass the length rule
    // and are stored as typed.
    QCOMPARE(desk.stored("母亲身份证号").toString(), QStringLiteral("1101051978"));
    // The same record with its name still empty cannot be saved as a modification.
    desk.window->EnterModifyMode();
    desk.platform.answer(ui::Answer::Ok);
    desk.window->SaveCommand();
    QCOMPARE(desk.platform.takeBoxes().value(0).text, QStringLiteral("姓名未输入！"));
}

void EditingTest::addedRecordIsListed_data() {
    QTest::addColumn<int>("before");
    // The list reads records in blocks of 128: adds inside the block shown, onto its last row,
    // and into the next block.
    QTest::newRow("two records") << 2;
    // With 127 records the first add fills place 128, the last of the block, and the second add
    // opens the next block.
    QTest::newRow("block all but full") << 127;
    QTest::newRow("block full") << 128;
    // So many that one row more moves the scroll bar's handle by less than a pixel.
    QTest::newRow("thousands") << 3000;
}

void EditingTest::addedRecordIsListed() {
    QFETCH(int, before);
    // A steady caret, so that the screen and the fresh painting below cannot differ by a blink.
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    // The guard runs on each way out, also when a failed QCOMPARE returns early, so the setting
    // does not leak into later tests.
    const auto restoreFlash =
        qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
    QList<QVariantList> records;
    for (int i = 1; i <= before; ++i)
        records << desk::birth({{"新生儿姓名", QStringLiteral("旧%1").arg(i)}});
    Desk desk(records);
    desk.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(desk.window.get()));
    QAbstractItemModel* list = desk.form()->list()->model();
    // Reading the last row first makes the list load the block in which the added rows will land,
    // so the test would notice rows kept from before the adds.
    QCOMPARE(list->index(before - 1, 0).data().toString(), QStringLiteral("旧%1").arg(before));
    // Two adds in a row also check that the second one starts properly from what the first one
    // left.
    for (const QString& name : {QStringLiteral("新一"), QStringLiteral("新二")}) {
        desk::clickToolbar(desk, QStringLiteral("添加"));
        desk::type(desk.edit(QStringLiteral("新生儿姓名")), name);
        desk::type(desk.edit(QStringLiteral("出生时间")), QStringLiteral("200405200830"));
        desk::clickToolbar(desk, QStringLiteral("保存"));
        // The new row is painted as the list shows it.
        QCoreApplication::processEvents();
    }
    QCOMPARE(desk.store.recordCount(), before + 2);
    QCOMPARE(list->rowCount(), before + 2);
    // The new rows read as the records, not as the blanks the list held past its old end.
    QCOMPARE(list->index(before + 1, 0).data().toString(), QStringLiteral("新二"));
    QCOMPARE(list->index(before, 0).data().toString(), QStringLiteral("新一"));
    QCOMPARE(list->index(before - 1, 0).data().toString(), QStringLiteral("旧%1").arg(before));
    QCOMPARE(list->index(before + 1, 1).data().toString(), QStringLiteral("2004/05/20"));
    // What the window shows on screen after the adds is what it shows painted afresh: the rows,
    // the scroll bar, the counters and the toolbar that Qt was not asked to paint again, or
    // painted without what lies under them, are still right.
    const QImage shown = onScreen(desk.window.get());
    desk.window->repaint();
    QCOMPARE(onScreen(desk.window.get()), shown);
}

void EditingTest::groupBoxPaintedInPart_data() {
    QTest::addColumn<QList<QRect>>("parts");
    // Sixteen strips, each one pixel high and 80 wide, cover the caption, so a row that is drawn
    // only with its neighbours would show as missing.
    QList<QRect> captionRows;
    for (int y = 0; y < 16; ++y)
        captionRows << QRect(0, y, 80, 1);
    QTest::newRow("inside") << QList<QRect>{QRect(20, 30, 60, 20)};
    QTest::newRow("caption, row by row") << captionRows;
    // A negative place counts from the right or the bottom.
    QTest::newRow("the frame's lines, one by one")
        << QList<QRect>{QRect(0, 30, 1, 30),  QRect(1, 30, 1, 30),   QRect(-1, 30, 1, 30),
                        QRect(-2, 30, 1, 30), QRect(100, -1, 60, 1), QRect(100, -2, 60, 1)};
    // A default QRect is not valid, and the test takes it to mean the whole box.
    QTest::newRow("whole") << QList<QRect>{QRect()};
}

// A part of a captioned group box painted again, as when a control in it changes, looks as the
// box painted whole: the frame and the caption are there wherever the part reaches them.
void EditingTest::groupBoxPaintedInPart() {
    QFETCH(QList<QRect>, parts);
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    const auto restoreFlash =
        qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
    // The program's style, which draws the captioned boxes.
    const QString style = QApplication::style()->name();
    // The style is set before the Desk is made, so the window is built with it. Locals go in
    // reverse order, so the window is gone before the old style and the caret setting come back.
    ui::useProgramStyle(*qApp);
    const auto restoreStyle = qScopeGuard([style] { QApplication::setStyle(style); });
    Desk desk({desk::birth()});
    desk.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(desk.window.get()));
    auto* box = desk.window->findChild<QGroupBox*>(QStringLiteral("分组框4"));
    QVERIFY(box);
    // A box without a caption would pass without testing the part where caption and frame meet.
    QVERIFY(!box->title().isEmpty());
    // The focus and the selection of the first box settle first.
    QTest::qWait(20);
    desk.window->repaint();
    // The image after a full repaint is the reference with which each partial painting is
    // compared.
    const QImage whole = onScreen(box);
    // Each part is a copy, since negative places are turned into real ones below: in a box 200
    // wide a left of -2 becomes 198, and the width of the part stays.
    for (QRect part : parts) {
        if (part.left() < 0)
            part.moveLeft(box->width() + part.left());
        if (part.top() < 0)
            part.moveTop(box->height() + part.top());
        // The window's background is painted over the part first: whatever the box leaves out
        // of it shows.
        box->update(part.isValid() ? part : box->rect());
        // An update only schedules the painting, so the events must run before the screen is read.
        QCoreApplication::processEvents();
        // On failure the message gives the part's place and size, already turned into real
        // coordinates.
        QVERIFY2(onScreen(box) == whole, qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                        .arg(part.x())
                                                        .arg(part.y())
                                                        .arg(part.width())
                                                        .arg(part.height())));
    }
}

// Each row changes one field of a stored record and names the value that the save must leave in
// the field given.
void EditingTest::savedModification_data() {
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("saved");
    QTest::newRow("name") << QVariantMap{} << QStringList{"set 新生儿姓名 示范二", "button 修改"}
                          << "新生儿姓名" << QVariant("示范二");
    // An emptied date is not refused in a modification, unlike in an add; it is stored as the
    // store's empty date.
    QTest::newRow("emptied birth time")
        << QVariantMap{} << QStringList{"set 出生时间 ", "button 修改"} << "出生时间"
        << QVariant(store::emptyDateTime());
    // An edit of another field must not clear the mark of a void record.
    QTest::newRow("void record stays void")
        << QVariantMap{{"是否作废", true}} << QStringList{"set 乡 小镇", "button 修改"}
        << "是否作废" << QVariant(true);
    QTest::newRow("voiding") << QVariantMap{} << QStringList{"click 选择框1"} << "是否作废"
                             << QVariant(true);
    // Saving a change does not make the user the record's operator; 张三 stays.
    QTest::newRow("operator kept")
        << QVariantMap{{"该记录操作员", "张三"}} << QStringList{"set 乡 小镇", "button 修改"}
        << "该记录操作员" << QVariant("张三");
    QTest::newRow("mother's number of 10")
        << QVariantMap{} << QStringList{"set 母亲身份证 1101051978", "button 修改"}
        << "母亲身份证号" << QVariant("1101051978");
    QTest::newRow("reissue") << QVariantMap{} << QStringList{"click 选择框2"} << "补发"
                             << QVariant(1);
    QTest::newRow("health") << QVariantMap{} << QStringList{"click 单选框5"} << "健康状况"
                            << QVariant("差");
}

void EditingTest::savedModification() {
    QFETCH(QVariantMap, stored);
    QFETCH(QStringList, steps);
    QFETCH(QString, field);
    QFETCH(QVariant, saved);
    // The record under test stands between two others, so a save that wrote to the wrong record
    // could be noticed.
    Desk desk({desk::birth(), desk::birth(stored), desk::birth()});
    desk.show(2);
    desk.window->ShowRecordCounter();
    run(desk, steps);
    // Each script has to end in modifying mode, or the save below would have nothing to write.
    QCOMPARE(desk.mode(), QStringLiteral("修改"));
    desk.platform.answer(ui::Answer::Ok);
    desk.window->SaveCommand();
    const auto boxes = desk.platform.takeBoxes();
    QCOMPARE(boxes.value(0).text, QStringLiteral("修改成功！"));
    QCOMPARE(boxes.value(0).title, QStringLiteral("恭喜！"));
    QCOMPARE(desk.mode(), QString());
    // After the save the same record is current again, not the first or the last.
    QCOMPARE(desk.store.recordNumber(), 2);
    QCOMPARE(desk.context.globals.rememberedRecord, 2);
    QCOMPARE(desk.stored(field), saved);
    // List row 1 is record 2; the list must agree with the store on the name, whichever field was
    // changed.
    QCOMPARE(desk.stored("新生儿姓名").toString(),
             desk.form()->list()->model()->index(1, 0).data().toString());
    // Neighbours are untouched.
    desk.store.go(1);
    // Some rows put 小镇 into 乡 of record 2, so record 1 still holding 大在 shows that the write did
    // not spread.
    QCOMPARE(desk.store.read(QStringLiteral("乡")).toString(), QStringLiteral("大在"));
}

void EditingTest::modifiedRowIsListed_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("column");
    // For the record in the first block, then for the one further down: what is typed, and
    // what the list then shows.
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("name") << "新生儿姓名" << 0 << QStringList{"改", "再改"}
                          << QStringList{"改", "再改"};
    QTest::newRow("birth date") << "出生时间" << 1 << QStringList{"200512241030", "200601021030"}
                                << QStringList{"2005/12/24", "2006/01/02"};
}

// The list shows a saved change in its row at once, the rows read with it before the save
// unchanged: in the first block of rows, and in one further down.
void EditingTest::modifiedRowIsListed() {
    QFETCH(QString, box);
    QFETCH(int, column);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, listed);
    QList<QVariantList> records;
    // With blocks of 128 rows, 140 records leave 12 in the second block.
    for (int i = 1; i <= 140; ++i)
        records << desk::birth({{"新生儿姓名", QStringLiteral("旧%1").arg(i)}});
    Desk desk(records);
    desk.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(desk.window.get()));
    QAbstractItemModel* list = desk.form()->list()->model();
    // Going through all the rows also makes the list load them, so that stale rows would be there
    // to be noticed after the save.
    const auto rows = [list] {
        QList<QStringList> out;
        for (int r = 0; r < list->rowCount(); ++r)
            out << QStringList{list->index(r, 0).data().toString(),
                               list->index(r, 1).data().toString()};
        return out;
    };
    for (int step = 0; step < 2; ++step) {
        // Record 2 lies in the first block of rows and record 135 in the second.
        const int n = step == 0 ? 2 : 135;
        // The snapshot is taken anew in each pass, so the second one already contains the change
        // saved in the first.
        QList<QStringList> expected = rows();
        desk.show(n);
        record::FieldEdit* edit = desk.edit(box);
        edit->setFocus();
        // Typing replaces a selection; without it the new text would be added to the old.
        edit->selectAll();
        desk::type(edit, typed[step]);
        QCOMPARE(desk.mode(), QStringLiteral("修改"));
        desk.platform.answer(ui::Answer::Ok);
        desk::clickToolbar(desk, QStringLiteral("保存"));
        QCOMPARE(desk.platform.takeBoxes().value(0).text, QStringLiteral("修改成功！"));
        // One cell is exchanged and the whole table compared, which also proves that the other
        // rows kept their values.
        expected[n - 1][column] = listed[step];
        QCOMPARE(rows(), expected);
    }
}

// After a save the boxes show the stored record; undo in a box the user typed into must not
// bring back what it held before the typing, which would show values that are not stored.
void EditingTest::savedTypingCannotBeUndone_data() {
    QTest::addColumn<bool>("remarks");
    QTest::newRow("field box") << false;
    QTest::newRow("remarks") << true;
}

void EditingTest::savedTypingCannotBeUndone() {
    QFETCH(bool, remarks);
    Desk desk({desk::birth(), desk::birth()});
    desk.show(2);
    // The cast gives both branches of the choice the common type QWidget*, which the conditional
    // operator needs.
    QWidget* box =
        remarks ? static_cast<QWidget*>(desk.form()->remarks()) : desk.edit(QStringLiteral("乡"));
    const auto shown = [&] {
        return remarks ? desk.form()->remarks()->toPlainText()
                       : desk.edit(QStringLiteral("乡"))->text();
    };
    box->setFocus();
    // The End key puts the caret behind the text and drops any selection, so the character is
    // added and the old text stays part of what undo could bring back.
    QTest::keyClick(box, Qt::Key_End);
    desk::type(box, QStringLiteral("镇"));
    const QString typed = shown();
    QCOMPARE(desk.mode(), QStringLiteral("修改"));
    desk.platform.answer(ui::Answer::Ok);
    desk.window->SaveCommand();
    QCOMPARE(desk.platform.takeBoxes().value(0).text, QStringLiteral("修改成功！"));
    QCOMPARE(desk.stored(remarks ? "备注" : "乡").toString(), typed);
    // The save may have moved the focus, so it is put back before the undo key is sent.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(shown(), typed);
}

void EditingTest::rightsOnModification_data() {
    QTest::addColumn<QString>("userType");
    QTest::addColumn<bool>("written");
    QTest::newRow("administrator") << "管理员" << true;
    QTest::newRow("ordinary operator") << "普通用户" << false;
}

// The record belongs to 张三 and the user is 李四, so the user type alone decides whether the change
// is written.
void EditingTest::rightsOnModification() {
    QFETCH(QString, userType);
    QFETCH(bool, written);
    Desk desk({desk::birth({{"该记录操作员", "张三"}})}, QStringLiteral("李四"), userType);
    desk.edit(QStringLiteral("新生儿姓名"))->setText(QStringLiteral("改"));
    // The mode is entered by hand, as text set by program does not enter it for this box.
    desk.window->EnterModifyMode();
    desk.platform.answer(ui::Answer::Ok);
    desk.window->SaveCommand();
    const auto box = desk.platform.takeBoxes().value(0);
    QCOMPARE(box.text,
             written ? QStringLiteral("修改成功！") : QStringLiteral("对不起，您无权更改！"));
    QCOMPARE(desk.stored("新生儿姓名").toString(),
             written ? QStringLiteral("改") : QStringLiteral("示范一"));
    // The mode text is empty after a refusal as well, so it cannot tell the two outcomes apart;
    // the command states below can.
    QCOMPARE(desk.mode(), QString());
    // A refusal keeps the commands of modifying mode and the edits in the form.
    QCOMPARE(commands(desk),
             written ? QStringLiteral("11001111111|11001") : QStringLiteral("10111111111|10111"));
    QCOMPARE(desk.edit(QStringLiteral("新生儿姓名"))->text(), QStringLiteral("改"));
}

// Each row leaves an edit unsaved and then tries to move. The columns give the question asked,
// then the record, the record count, the name shown and the mode expected afterwards.
void EditingTest::pendingChanges_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mode");
    QTest::newRow("next, Yes saves and moves")
        << QStringList{"type 新生儿姓名 x", "yes", "ok", "button 下一记录"}
        << "记录已被修改，是否保存！" << 2 << 2 << "二"
        << "";
    QTest::newRow("next, No undoes and moves")
        << QStringList{"type 新生儿姓名 x", "no", "button 下一记录"} << "记录已被修改，是否保存！"
        << 2 << 2 << "二"
        << "";
    // The "yes" starts a save that the empty name refuses; the "ok" closes that message and the
    // move is given up, so the edit is not lost.
    QTest::newRow("next, refused save stays")
        << QStringList{"set 新生儿姓名 ", "button 修改", "yes", "ok", "button 下一记录"}
        << "记录已被修改，是否保存！" << 1 << 2 << ""
        << "修改";
    // Row 0 is the record already shown. Choosing it still asks, and "no" brings back the stored
    // name 一.
    QTest::newRow("row of the shown record asks, stays")
        << QStringList{"type 新生儿姓名 x", "no", "row 0"} << "记录已被修改，是否保存！" << 1 << 2
        << "一"
        << "";
    // The count grows to 3 because the add is stored before the move, and row 1 then shows record
    // 2, not the new one.
    QTest::newRow("row while adding, Yes adds then moves")
        << QStringList{"button 添加", "type 出生时间 200405200830", "type 新生儿姓名 三", "yes",
                       "row 1"}
        << "新记录尚未保存，是否保存？" << 2 << 3 << "二"
        << "";
    QTest::newRow("row while adding, No drops")
        << QStringList{"button 添加", "type 新生儿姓名 三", "no", "row 1"}
        << "新记录尚未保存，是否保存？" << 2 << 2 << "二"
        << "";
    // Without a birth time the add is refused, so the form stays in adding mode with the typed
    // name 三 still in its box.
    QTest::newRow("row while adding, refused add stays")
        << QStringList{"button 添加", "type 新生儿姓名 三", "yes", "ok", "row 1"}
        << "新记录尚未保存，是否保存？" << 1 << 2 << "三"
        << "新增";
}

void EditingTest::pendingChanges() {
    QFETCH(QStringList, steps);
    QFETCH(QString, question);
    QFETCH(int, record);
    QFETCH(int, count);
    QFETCH(QString, name);
    QFETCH(QString, mode);
    Desk desk({desk::birth({{"新生儿姓名", "一"}}), desk::birth({{"新生儿姓名", "二"}})});
    run(desk, steps);
    QCOMPARE(desk.platform.boxes().value(0).text, question);
    QCOMPARE(desk.platform.boxes().value(0).title, QStringLiteral("询问！"));
    QVERIFY(desk.platform.scriptDone());
    QCOMPARE(desk.mode(), mode);
    // A refused add leaves the form adding, with another table current, so the records are
    // selected before they are counted.
    desk.store.select(QStringLiteral("sj"));
    QCOMPARE(desk.store.recordCount(), count);
    // The record number is compared only once no edit is pending; in the rows that stay in a mode,
    // the name in the box and the count are what is checked.
    if (mode.isEmpty())
        QCOMPARE(desk.store.recordNumber(), record);
    QCOMPARE(desk.edit(QStringLiteral("新生儿姓名"))->text(), name);
}

// Leaving the program during an add asks two things in a fixed order: first about the new record,
// then about leaving itself.
void EditingTest::exitAsksAboutNewRecord() {
    Desk desk;
    desk.window->StartAdding();
    desk.platform.answer(ui::Answer::No);  // do not save the new record
    desk.platform.answer(ui::Answer::No);  // do not exit
    desk.window->ExitCommand();
    const auto boxes = desk.platform.takeBoxes();
    QCOMPARE(boxes.size(), 2);
    QCOMPARE(boxes[0].text, QStringLiteral("新记录尚未保存，是否保存？"));
    QCOMPARE(boxes[1].text, QStringLiteral("真的要退出吗？"));
    // The add was dropped at the first question, so refusing to leave does not bring it back.
    QCOMPARE(desk.mode(), QString());
    QCOMPARE(desk.store.recordCount(), 1);
}

// The macro writes a main that creates the QApplication and runs the slots. The .moc file is
// included after it because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(EditingTest)
#include "tst_editing.moc"
