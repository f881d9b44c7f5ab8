/*
 * Drives the window that manages user accounts, and the login window where a stored password has
 * to prove itself, then compares the message boxes, the panel state and the stored rows. A Desk
 * supplies the context, the store and a scripted platform; Users wraps one window and its
 * controls. A box opens inside the click that causes it, so its answer is queued before that
 * click. Tests that check the store after the window is gone put Users in an inner scope, because
 * closing the window also changes which table is current.
 */
#include "AccountDesk.h"

#include "accounts/Accounts.h"
#include "accounts/LoginWindow.h"
#include "accounts/UserWindow.h"
#include "accounts/core/Secrets.h"
#include "record/MainWindow.h"
#include "store/core/Text.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

using accounts::UserWindow;
using namespace accounts_test;

namespace {

// Compared literally with the box text. kChanged also selects the expected title and icon in
// administratorRules, so both strings must match the window character for character.
const QString kMustKeepAdmin = QStringLiteral("您必须保留一个管理员！");
const QString kChanged = QStringLiteral("修改成功！");

// A user window with its controls found by name.
struct Users {
    // Creates the window and owns it. The reference can be bound to *owned only because owned is
    // declared before window: members are initialized in declaration order, whatever order this
    // list has.
    explicit Users(Desk& desk)
        : owned(std::make_unique<UserWindow>(desk.context)), window(*owned) {}
    // Wraps a window that someone else owns; owned stays null, so destroying this object leaves
    // the window alone. openedByTheCommand needs this for the dialog the command has opened.
    explicit Users(UserWindow& shown) : window(shown) {}
    std::unique_ptr<UserWindow> owned;
    UserWindow& window;
    // These lookups run as default member initializers, so window must stay declared above them.
    // They go by object name, not by caption; the caption of 按钮7, for one, changes between adding
    // and changing.
    QTreeWidget* list = child<QTreeWidget>(window, "超级列表框1");
    QGroupBox* panel = child<QGroupBox>(window, "密码修改1");
    QLineEdit* name = child<QLineEdit>(window, "用户名");
    QLineEdit* password = child<QLineEdit>(window, "密码");
    QLineEdit* question = child<QLineEdit>(window, "提示问题");
    QLineEdit* answer = child<QLineEdit>(window, "答案");
    QRadioButton* admin = child<QRadioButton>(window, "单选框1");
    QRadioButton* ordinary = child<QRadioButton>(window, "单选框2");
    QPushButton* save = child<QPushButton>(window, "按钮7");
    QPushButton* back = child<QPushButton>(window, "按钮9");
    QPushButton* add = child<QPushButton>(window, "按钮1");
    QPushButton* change = child<QPushButton>(window, "按钮5");
    QPushButton* remove = child<QPushButton>(window, "按钮4");
    QPushButton* quit = child<QPushButton>(window, "按钮3");

    // A negative row clears the current item, which is how the tables express "no user chosen".
    // This works without focus or a visible window, unlike the mouse click in
    // buttonsNeedAHighlightedRow.
    void choose(int row) { list->setCurrentItem(row < 0 ? nullptr : list->topLevelItem(row)); }
    // Copies the visible texts row by row in column order, so a whole list can be compared with
    // one QCOMPARE, apart from what the store holds.
    QList<QStringList> shown() const {
        QList<QStringList> rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList row;
            for (int c = 0; c < list->columnCount(); ++c)
                row << list->topLevelItem(i)->text(c);
            rows << row;
        }
        return rows;
    }
    // Browsing: panel hidden, outer buttons enabled; editing: the other way round.
    bool browsing() const {
        // The two flags are not opposites: if 添加 were enabled and 退出 disabled, both would be false
        // and the function would fall through to the warning. Testing just one button would hide
        // such a half-switched window.
        const bool enabled =
            add->isEnabled() && change->isEnabled() && remove->isEnabled() && quit->isEnabled();
        const bool disabled =
            !add->isEnabled() && !change->isEnabled() && !remove->isEnabled() && !quit->isEnabled();
        // isHidden() reports the panel's own flag, so it works in tests that never show the
        // window; isVisible() would be false there whatever the panel's state.
        if (panel->isHidden() && enabled)
            return true;
        if (!panel->isHidden() && disabled)
            return false;
        qWarning() << "panel and outer buttons disagree";
        return false;
    }
};

// "name/type" of every stored account.
QStringList namesAndTypes(const Desk& desk) {
    // Column 0 is the name and column 4 the type, as in the Accounts literals: name, password,
    // question, answer, type. Stored order is kept, so a moved or duplicated account also fails a
    // comparison. Example: "甲/管理员".
    QStringList out;
    for (const QStringList& row : desk.rows())
        out << row[0] + "/" + row[4];
    return out;
}

// Logs in through the login window; a refusal answers its message box.
void expectLogin(Desk& desk, int choice, const QString& password, bool accepted) {
    // choice is the position in the user list of the login window, counted from 0. A failing
    // QCOMPARE or QVERIFY in here marks the test as failed but returns from this helper only, so
    // the caller carries on with its next statement.
    accounts::LoginWindow login(desk.context);
    child<QComboBox>(login, "组合框1")->setCurrentIndex(choice);
    child<QLineEdit>(login, "编辑框2")->setText(password);
    if (!accepted)
        desk.platform.answer(ui::Answer::Ok);
    // The dialog is never executed, the click alone decides. A QDialog's result starts as
    // Rejected, so a refused login is seen as a result that has not changed.
    child<QPushButton>(login, "按钮1")->click();
    QCOMPARE(login.result(), accepted ? QDialog::Accepted : QDialog::Rejected);
    QVERIFY(desk.platform.scriptDone());
}

// One administrator only: demoting or deleting 甲 would leave none, while 乙 can be changed or
// deleted freely. Tests rely on 甲 being row 0 and 乙 row 1, with "b1" and "x" as the secrets of 乙.
const Accounts kAdminAndOrdinary{{"甲", "a1", "q", "x", kAdmin}, {"乙", "b1", "q", "x", kOrdinary}};
// Either account can lose its administrator type or be deleted, since the other one still
// satisfies the rule.
const Accounts kTwoAdmins{{"甲", "a1", "q", "x", kAdmin}, {"丙", "c1", "q", "x", kAdmin}};

}  // namespace

// Qt Test runs the private slots; a slot ending in _data fills the table for the slot of the same
// name, which then runs once per row. The environment is shared by all of them, and each test
// function builds its own Desk on its data root.
class TestUsers : public QObject {
    Q_OBJECT
    test::TestEnv env;

private slots:
    void opening() {
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts(
            {{"超级用户", "pass", "pass", "pass", kAdmin}, {"乙", "", "", "", kOrdinary}}));
        // Another table is made current first, so finding "yh" current afterwards proves that
        // opening the window selected it.
        desk.store.select(QStringLiteral("sj"));
        Users users(desk);
        QCOMPARE(users.window.windowTitle(), QStringLiteral("用户设置"));
        QCOMPARE(desk.store.currentAlias(), QStringLiteral("yh"));
        QVERIFY(users.browsing());
        QStringList headers;
        for (int c = 0; c < users.list->columnCount(); ++c) {
            headers << users.list->headerItem()->text(c);
        }
        QCOMPARE(headers,
                 (QStringList{"姓名", "密码", "密码提示问题", "密码提示答案", "用户类型"}));
        QCOMPARE(users.list->columnWidth(0), 60);
        QCOMPARE(users.list->columnWidth(2), 90);
        // Secrets show only whether they are set.
        QCOMPARE(users.shown(),
                 (QList<QStringList>{{"超级用户", "******", "pass", "******", kAdmin},
                                     {"乙", "", "", "", kOrdinary}}));
    }

    // The list makes a row current by itself when it takes the focus, without highlighting it;
    // the buttons must not act on that row.
    void buttonsNeedAHighlightedRow_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("clickedRow");  // -1: none
        // The accounts expected in the store afterwards, as namesAndTypes() writes them. The
        // refused rows expect all three, the deletions expect the clicked one gone.
        QTest::addColumn<QStringList>("left");
        const QStringList all{"超级用户/管理员", "甲/管理员", "乙/普通用户"};
        // clang-format off
        QTest::newRow("删除 at once")       << "按钮4" << -1 << all;
        QTest::newRow("修改 at once")       << "按钮5" << -1 << all;
        QTest::newRow("删除 clicked row")   << "按钮4" << 1  << QStringList{"超级用户/管理员", "乙/普通用户"};
        QTest::newRow("删除 first clicked") << "按钮4" << 0  << QStringList{"甲/管理员", "乙/普通用户"};
        // clang-format on
    }
    // Uses real mouse events instead of choose() and click(): the case depends on focus reaching
    // the list, and choose() would set the row itself and so hide the difference between a current
    // and a highlighted row.
    void buttonsNeedAHighlightedRow() {
        QFETCH(QString, button);
        QFETCH(int, clickedRow);
        QFETCH(QStringList, left);
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts({{"超级用户", "pass", "pass", "pass", kAdmin},
                                  {"甲", "a1", "q", "x", kAdmin},
                                  {"乙", "b1", "q", "x", kOrdinary}}));
        Users users(desk);
        users.window.show();
        // Focus is given out only in an active window; without this wait the list might never get
        // it and the test would pass without having met the situation.
        QVERIFY(QTest::qWaitForWindowActive(&users.window));
        if (clickedRow >= 0) {
            // visualItemRect() gives viewport coordinates, so the click goes to the viewport and
            // not to the tree widget, whose header would shift the position.
            const QRect rect = users.list->visualItemRect(users.list->topLevelItem(clickedRow));
            QTest::mouseClick(users.list->viewport(), Qt::LeftButton, {}, rect.center());
        } else {
            // Confirms the starting point of the refused rows: nothing is highlighted before the
            // button is pressed.
            QVERIFY(users.list->selectedItems().isEmpty());
        }
        const bool refused = clickedRow < 0;
        if (refused)
            desk.platform.answer(ui::Answer::Ok);
        QTest::mouseClick(child<QPushButton>(users.window, button.toUtf8().constData()),
                          Qt::LeftButton);

        const auto boxes = desk.platform.boxes();
        // A refusal shows exactly one box. A deletion shows none, so the window deletes at once
        // without asking for confirmation.
        QCOMPARE(boxes.size(), refused ? 1 : 0);
        if (refused) {
            QCOMPARE(boxes[0].text, QStringLiteral("请先选择用户！"));
            QVERIFY(users.browsing());
        }
        QCOMPARE(namesAndTypes(desk), left);
    }

    // Typing and pasting stop at the 8 bytes an account field holds.
    void boxesStopAtTheirWidth_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("kept");
        // clang-format off
        QTest::newRow("name, letters")         << "用户名"   << "abcdefghij" << false << "abcdefgh";
        QTest::newRow("name, Chinese")         << "用户名"   << "一二三四五" << false << "一二三四";
        QTest::newRow("password")              << "密码"     << "123456789"  << false << "12345678";
        // 一二三x takes 2+2+2+1 = 7 bytes. One byte is left but 四 needs two, so it is dropped whole
        // instead of being cut in half, and the box ends up with 7 bytes.
        QTest::newRow("question")              << "提示问题" << "一二三x四"  << false << "一二三x";
        QTest::newRow("answer")                << "答案"     << "一二三四五" << false << "一二三四";
        // A paste is taken whole or not at all: 10 bytes leave the box empty, whereas typing the
        // same text keeps the first 8.
        QTest::newRow("name, pasted too wide") << "用户名"   << "一二三四五" << true  << "";
        QTest::newRow("name, pasted fits")     << "用户名"   << "一二三四"   << true  << "一二三四";
        // clang-format on
    }
    void boxesStopAtTheirWidth() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(bool, paste);
        QFETCH(QString, kept);
        Desk desk(env.dataRoot());
        Users users(desk);
        users.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&users.window));
        // Opens the panel through 添加; the boxes belong to the editing state and cannot take focus
        // while the panel is hidden.
        QTest::mouseClick(users.add, Qt::LeftButton);
        auto* edit = child<QLineEdit>(users.window, box.toUtf8().constData());
        edit->setFocus();
        if (paste) {
            // The paste goes through the clipboard and Ctrl+V, because setText() would put the
            // text into the box without passing the limit on user input.
            QGuiApplication::clipboard()->setText(typed);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            typeText(edit, typed);
        }
        QCOMPARE(edit->text(), kept);
    }

    // 修改 keeps the stored password when its box is left empty, but never an empty one.
    void changeNeverKeepsAnEmptyPassword() {
        // 乙 is stored with an empty password, so "an empty box keeps the old one" would keep an
        // empty password here. The save has to be refused, and the same edit must then succeed
        // once a password is typed.
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts(
            {{"甲", "a1", "q", "x", kAdmin}, {"乙", "", "q", "", kOrdinary, true}}));
        const auto before = desk.rows();
        Users users(desk);
        users.window.show();
        QVERIFY(QTest::qWaitForWindowActive(&users.window));
        users.choose(1);
        QTest::mouseClick(users.change, Qt::LeftButton);
        QCOMPARE(users.password->text(), QString());
        // Focus is moved away from 密码 first, so that finding it there after the refusal shows that
        // the save put it there.
        users.name->setFocus();
        desk.platform.answer(ui::Answer::Ok);
        QTest::mouseClick(users.save, Qt::LeftButton);
        const auto boxes = desk.platform.takeBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("密码不能为空！"));
        QCOMPARE(boxes[0].title, QStringLiteral("错误！"));
        QCOMPARE(boxes[0].icon, QStringLiteral("error"));
        QCOMPARE(QApplication::focusWidget(), users.password);
        // The panel stays open and the stored rows are untouched, so the user can fill in the
        // password and save again without choosing the account anew.
        QVERIFY(!users.browsing());
        QCOMPARE(desk.rows(), before);

        QTest::keyClicks(users.password, QStringLiteral("b2"));
        desk.platform.answer(ui::Answer::Ok);
        QTest::mouseClick(users.save, Qt::LeftButton);
        // value(0) yields a default box when none was shown, so a missing box fails the comparison
        // instead of reading past the end of the list.
        QCOMPARE(desk.platform.takeBoxes().value(0).text, kChanged);
        // The stored password is not expected to read "b2"; it is checked with verifySecret(),
        // which tells whether the typed text matches what is stored.
        QVERIFY(accounts::verifySecret(desk.rows().value(1).value(1), QStringLiteral("b2")));
    }

    void panelStates_data() {
        QTest::addColumn<int>("row");  // -1: 添　加
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("adminChecked");
        // The expected editedAccountType while the panel is open. It is set only when an
        // administrator is being changed; adding and changing an ordinary account leave it empty.
        QTest::addColumn<QString>("editedType");
        // clang-format off
        QTest::newRow("add")                  << -1 << "添　加" << ""   << ""     << false << "";
        QTest::newRow("change administrator") << 0  << "修　改" << "甲" << "问甲" << true  << kAdmin;
        QTest::newRow("change ordinary")      << 1  << "修　改" << "乙" << "问乙" << false << "";
        // clang-format on
    }
    void panelStates() {
        QFETCH(int, row);
        QFETCH(QString, caption);
        QFETCH(QString, name);
        QFETCH(QString, question);
        QFETCH(bool, adminChecked);
        QFETCH(QString, editedType);
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts(
            {{"甲", "a1", "问甲", "x", kAdmin}, {"乙", "b1", "问乙", "y", kOrdinary}}));
        Users users(desk);
        // Left-overs of an earlier edit never stay in the boxes.
        for (QLineEdit* edit : {users.name, users.password, users.question, users.answer}) {
            edit->setText("old");
        }
        // Both radio buttons start opposite to the expected state. For the administrator row 单选框2
        // is checked beforehand, so the test passes only if opening the panel really sets them.
        users.admin->setChecked(!adminChecked);
        users.ordinary->setChecked(adminChecked);
        if (row < 0) {
            users.add->click();
        } else {
            users.choose(row);
            users.change->click();
        }
        QVERIFY(!users.browsing());
        QCOMPARE(users.save->text(), caption);
        QCOMPARE(users.name->text(), name);
        QCOMPARE(users.question->text(), question);
        // Name and question are filled in from the account, but password and answer are left empty
        // even when they are stored; on saving, an empty box stands for "keep the old one".
        QCOMPARE(users.password->text(), QString());
        QCOMPARE(users.answer->text(), QString());
        QCOMPARE(users.admin->isChecked(), adminChecked);
        QCOMPARE(users.ordinary->isChecked(), !adminChecked);
        QCOMPARE(desk.context.globals.editedAccountType, editedType);

        // 返回 leaves the panel without a question or a message, even though boxes may have been
        // filled.
        users.back->click();
        QVERIFY(users.browsing());
        QVERIFY(desk.platform.boxes().isEmpty());
    }

    void administratorRules_data() {
        QTest::addColumn<Accounts>("accounts");
        QTest::addColumn<QString>("action");  // "demote", "promote" or "delete"
        QTest::addColumn<int>("row");
        // The text of the one box expected. Whether it is empty also decides if an answer is
        // queued, so a wrong entry here makes the test prepare for the wrong course.
        QTest::addColumn<QString>("box");  // empty: none
        QTest::addColumn<QStringList>("after");

        const Accounts onlyAdmin{{"甲", "a1", "q", "x", kAdmin}};
        const Accounts onlyOrdinary{{"乙", "b1", "q", "x", kOrdinary}};
        const QStringList unchanged{"甲/管理员", "乙/普通用户"};
        // clang-format off
        QTest::newRow("demote the only administrator") << kAdminAndOrdinary << "demote"  << 0 << kMustKeepAdmin               << unchanged;
        QTest::newRow("delete the only administrator") << kAdminAndOrdinary << "delete"  << 0 << kMustKeepAdmin               << unchanged;
        QTest::newRow("delete the ordinary account")   << kAdminAndOrdinary << "delete"  << 1 << ""                           << QStringList{"甲/管理员"};
        QTest::newRow("promote the ordinary account")  << kAdminAndOrdinary << "promote" << 1 << kChanged                     << QStringList{"甲/管理员", "乙/管理员"};
        QTest::newRow("two admins: demote the first")  << kTwoAdmins        << "demote"  << 0 << kChanged                     << QStringList{"甲/普通用户", "丙/管理员"};
        QTest::newRow("two admins: demote the second") << kTwoAdmins        << "demote"  << 1 << kChanged                     << QStringList{"甲/管理员", "丙/普通用户"};
        QTest::newRow("two admins: delete the first")  << kTwoAdmins        << "delete"  << 0 << ""                           << QStringList{"丙/管理员"};
        QTest::newRow("two admins: delete the second") << kTwoAdmins        << "delete"  << 1 << ""                           << QStringList{"甲/管理员"};
        // Two rules forbid this deletion, being the last account and being the last administrator;
        // the administrator message is the one expected. The next row needs an ordinary account to
        // reach the other message.
        QTest::newRow("last account, an admin")        << onlyAdmin         << "delete"  << 0 << kMustKeepAdmin               << QStringList{"甲/管理员"};
        QTest::newRow("last account, ordinary")        << onlyOrdinary      << "delete"  << 0 << "最后一个用户不可以删除！"   << QStringList{"乙/普通用户"};
        // The refusal comes from the 修改 button itself, so the panel does not open and 保存 is not
        // pressed for this row.
        QTest::newRow("change without a row")          << kAdminAndOrdinary << "demote"  << -1 << "请先选择用户！"            << unchanged;
        QTest::newRow("delete without a row")          << kAdminAndOrdinary << "delete"  << -1 << "请先选择用户！"            << unchanged;
        // clang-format on
    }
    void administratorRules() {
        QFETCH(Accounts, accounts);
        QFETCH(QString, action);
        QFETCH(int, row);
        QFETCH(QString, box);
        QFETCH(QStringList, after);
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts(accounts));
        Users users(desk);
        users.choose(row);
        if (!box.isEmpty())
            desk.platform.answer(ui::Answer::Ok);
        if (action == "delete") {
            users.remove->click();
        } else {
            users.change->click();
            if (row >= 0) {
                (action == "demote" ? users.ordinary : users.admin)->setChecked(true);
                users.save->click();
            }
        }

        const auto boxes = desk.platform.boxes();
        QCOMPARE(boxes.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty()) {
            QCOMPARE(boxes[0].text, box);
            // Only a successful change has its own title and an icon. The refusals in this table
            // use the program caption and no icon.
            QCOMPARE(boxes[0].title,
                     box == kChanged ? QStringLiteral("恭喜！") : ui::programCaption());
            QCOMPARE(boxes[0].icon, box == kChanged ? QStringLiteral("information") : QString());
        }
        QCOMPARE(namesAndTypes(desk), after);
        // The list in the window must follow the store, including after a deletion.
        QCOMPARE(users.shown().size(), after.size());
        // A refused change leaves the panel open; everything else ends in browsing.
        QCOMPARE(users.browsing(), !(action != "delete" && row >= 0 && box != kChanged));
        // Holds for a refused demotion too, where the panel is still open: opening the panel set
        // the value to the administrator type, so the save itself has emptied it by now.
        QCOMPARE(desk.context.globals.editedAccountType, QString());
    }

    // The first refused save already empties editedAccountType while the panel stays open. A check
    // resting on that value alone would let the second save through and remove the last
    // administrator, so the save is pressed twice.
    void refusedDemotionStaysRefused() {
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts(kAdminAndOrdinary));
        Users users(desk);
        users.choose(0);
        users.change->click();
        users.ordinary->setChecked(true);
        for (int click = 0; click < 2; ++click) {
            desk.platform.answer(ui::Answer::Ok);
            users.save->click();
            // takeBoxes() hands over the boxes of this round, so index 0 is the box of the current
            // click in the second round as well.
            QCOMPARE(desk.platform.takeBoxes().value(0).text, kMustKeepAdmin);
            QCOMPARE(namesAndTypes(desk), (QStringList{"甲/管理员", "乙/普通用户"}));
        }
    }

    void checkOnlyForAdministrators() {
        // 修　改 on an administrator, 返　回, then an ordinary account: no administrator check.
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts(kAdminAndOrdinary));
        Users users(desk);
        users.choose(0);
        users.change->click();
        users.back->click();
        // If the administrator mark from row 0 survived 返回, saving this ordinary account would
        // look like a demotion of the only administrator and be refused.
        users.choose(1);
        users.change->click();
        QCOMPARE(desk.context.globals.editedAccountType, QString());
        users.name->setText("乙二");
        desk.platform.answer(ui::Answer::Ok);
        users.save->click();
        QCOMPARE(desk.platform.boxes().value(0).text, kChanged);
        // Only the name was edited; the type and the other account must come out as they were.
        QCOMPARE(namesAndTypes(desk), (QStringList{"甲/管理员", "乙二/普通用户"}));
    }

    void adding_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("administrator");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("added");

        const QString ok = QStringLiteral("用户添加成功！");
        // A text that does not fit is the input's fault: no advice to leave and retry.
        const QString failed = QStringLiteral("添加不成功！原因为“%1”。");
        // clang-format off
        QTest::newRow("ordinary account")   << "王五"       << "w5pass"    << "宠物"      << "猫"   << false << ok                          << true;
        QTest::newRow("administrator")      << "赵六"       << "z6"        << ""          << "a"    << true  << ok                          << true;
        QTest::newRow("no answer")          << "王五"       << "w5pass"    << ""          << ""     << false << ok                          << true;
        // Names need not be unique: a second 甲 is stored. Login goes by the first account of that
        // name, so "other" does not let this one in.
        QTest::newRow("existing name")      << "甲"         << "other"     << ""          << ""     << false << ok                          << true;
        // The upper limit itself is allowed: name, password and question hold four Chinese
        // characters each, exactly 8 bytes.
        QTest::newRow("eight bytes")        << "一二三四"   << "五六七八"  << "九十百千"  << "万亿" << false << ok                          << true;
        QTest::newRow("empty name")         << ""           << "w5pass"    << ""          << ""     << false << "请输入用户名！"            << false;
        QTest::newRow("empty password")     << "王五"       << ""          << ""          << ""     << false << "请输入密码！"              << false;
        QTest::newRow("name too wide")      << "一二三四五" << "w5pass"    << ""          << ""     << false << failed.arg("字段“用户名”最多8字节")          << false;
        QTest::newRow("password too wide")  << "王五"       << "123456789" << ""          << ""     << false << failed.arg("字段“密码”最多8字节")            << false;
        QTest::newRow("question too wide")  << "王五"       << "w5pass"    << "一二三四五" << ""    << false << failed.arg("字段“密码提示问题”最多8字节")    << false;
        // The emoji has no GBK code, so it is refused for its content, not its width. The message
        // uses the stored field's name 密码回答问题, which differs from the box name 答案.
        QTest::newRow("answer outside GBK") << "王五"       << "w5pass"    << ""          << "😀"   << false << failed.arg("字段“密码回答问题”含有无法保存的字符") << false;
        // clang-format on
    }
    void adding() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, question);
        QFETCH(QString, answer);
        QFETCH(bool, administrator);
        QFETCH(QString, box);
        QFETCH(bool, added);
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts(kAdminAndOrdinary));
        const auto before = desk.rows();
        {
            Users users(desk);
            users.add->click();
            // setText() bypasses the limit on typing, so too wide texts reach the save and its own
            // check is tested, not the one in the boxes.
            users.name->setText(name);
            users.password->setText(password);
            users.question->setText(question);
            users.answer->setText(answer);
            // Without this the type is left as 添加 sets it, which is the ordinary one.
            if (administrator)
                users.admin->setChecked(true);
            desk.platform.answer(ui::Answer::Ok);
            users.save->click();

            const auto boxes = desk.platform.takeBoxes();
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].text, box);
            QCOMPARE(boxes[0].title, added ? QStringLiteral("恭喜！") : ui::programCaption());
            QCOMPARE(boxes[0].icon, added ? QStringLiteral("information") : QString());
            QCOMPARE(users.browsing(), added);
            if (!added) {
                // A refused account leaves no partly written record behind. The return ends this
                // row here, since there is no new account to look at or log in with.
                QCOMPARE(desk.rows(), before);
                return;
            }
            // Two accounts exist already, so the new one is the third, index 2, in the list as
            // well as in the store.
            const QStringList shown = users.shown().value(2);
            QCOMPARE(shown, (QStringList{name, "******", question, answer.isEmpty() ? "" : "******",
                                         administrator ? kAdmin : kOrdinary}));
        }
        const QStringList row = desk.rows().value(2);
        // The new record is appended; the two earlier ones keep their place and content, even when
        // the new one repeats the name 甲.
        QCOMPARE(desk.rows().mid(0, 2), before);
        QVERIFY(accounts::isHashed(row[1]));
        QVERIFY(accounts::verifySecret(row[1], password));
        // An empty answer stays empty instead of being hashed, otherwise the list would show stars
        // for an answer that was never given.
        QCOMPARE(row[3].isEmpty(), answer.isEmpty());
        if (!answer.isEmpty())
            QVERIFY(accounts::verifySecret(row[3], answer));
        // The new account logs in (a name already taken logs in as the first holder).
        expectLogin(desk, 2, password, name != QStringLiteral("甲"));
    }

    void changingSecrets_data() {
        QTest::addColumn<QString>("password");  // typed into 密码
        QTest::addColumn<QString>("answer");    // typed into 答案
        QTest::addColumn<QString>("logsInWith");
        QTest::addColumn<QString>("answersWith");
        // clang-format off
        QTest::newRow("empty boxes keep both") << ""      << ""      << "b1"    << "x";
        QTest::newRow("new password")          << "neu1"  << ""      << "neu1"  << "x";
        QTest::newRow("new answer")            << ""      << "ans2"  << "b1"    << "ans2";
        QTest::newRow("both new")              << "neu1"  << "ans2"  << "neu1"  << "ans2";
        // clang-format on
    }
    void changingSecrets() {
        QFETCH(QString, password);
        QFETCH(QString, answer);
        QFETCH(QString, logsInWith);
        QFETCH(QString, answersWith);
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts(kAdminAndOrdinary));
        {
            Users users(desk);
            users.choose(1);
            users.change->click();
            // The question changes in every row, so there is always a visible edit to save, even
            // when both secret boxes are empty.
            users.question->setText("新问题");
            users.password->setText(password);
            users.answer->setText(answer);
            desk.platform.answer(ui::Answer::Ok);
            users.save->click();
            QCOMPARE(desk.platform.takeBoxes().value(0).text, kChanged);
            QVERIFY(users.browsing());
        }
        const QStringList row = desk.rows().value(1);
        QCOMPARE(row[0], QStringLiteral("乙"));
        QCOMPARE(row[2], QStringLiteral("新问题"));
        QVERIFY(accounts::verifySecret(row[3], answersWith));
        // Logging in shows that the stored form works for the login window too, beyond what
        // verifySecret() says about it.
        expectLogin(desk, 1, logsInWith, true);
        // The old password has to stop working, but this can only be asked when the row really
        // changed it.
        if (logsInWith != "b1")
            expectLogin(desk, 1, "b1", false);
    }

    void changeRefused_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("name too wide")       << "用户名"   << "一二三四五" << "字段“用户名”最多8字节";
        QTest::newRow("password too wide")   << "密码"     << "123456789"  << "字段“密码”最多8字节";
        QTest::newRow("answer outside GBK")  << "答案"     << "😀"         << "字段“密码回答问题”含有无法保存的字符";
        QTest::newRow("question outside GBK") << "提示问题" << "😀"        << "字段“密码提示问题”含有无法保存的字符";
        // clang-format on
    }
    // Puts one bad value into one box and leaves the rest as the panel filled them, so the reason
    // in the message can come from that box alone.
    void changeRefused() {
        QFETCH(QString, box);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts(kAdminAndOrdinary));
        const auto before = desk.rows();
        Users users(desk);
        users.choose(1);
        users.change->click();
        child<QLineEdit>(users.window, box.toUtf8().constData())->setText(value);
        desk.platform.answer(ui::Answer::Ok);
        users.save->click();
        const auto boxes = desk.platform.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text,
                 QStringLiteral("修改不成功！原因为“") + reason + QStringLiteral("”。"));
        // A refused change carries the information icon, whereas a refused addition in adding()
        // has none.
        QCOMPARE(boxes[0].icon, QStringLiteral("information"));
        QVERIFY(!users.browsing());
        // The other fields were valid, yet nothing of the change may be stored: the save works on
        // the whole record or not at all.
        QCOMPARE(desk.rows(), before);
    }

    void noSecretShownOrStoredInClear() {
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts(kAdminAndOrdinary));
        // The first two belong to the new account, the last two replace those of 甲, so both ways
        // of writing secrets are covered. Letters and Chinese texts are mixed because only the
        // latter differ between UTF-8 and GBK.
        const QStringList secrets{"Pw7Qx", "答案九", "Zz9yy", "回答八"};
        {
            Users users(desk);
            users.add->click();
            users.name->setText("王五");
            users.password->setText(secrets[0]);
            users.answer->setText(secrets[1]);
            desk.platform.answer(ui::Answer::Ok);
            users.save->click();
            users.choose(0);
            users.change->click();
            users.password->setText(secrets[2]);
            users.answer->setText(secrets[3]);
            desk.platform.answer(ui::Answer::Ok);
            users.save->click();
            // boxes() does not remove anything, so both successful saves are counted together.
            QCOMPARE(desk.platform.boxes().size(), 2);
            // This holds for all three rows because each of them, 乙 included, has a password and
            // an answer set.
            for (const QStringList& row : users.shown()) {
                QCOMPARE(row[1], QStringLiteral("******"));
                QCOMPARE(row[3], QStringLiteral("******"));
            }
        }
        // The store lets go of the table before the file is read directly, so the search covers
        // the bytes left on disk.
        desk.store.closeAll();
        QFile file(desk.context.paths.file(QStringLiteral("yh")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        for (const QString& secret : secrets) {
            // The text is looked for in both encodings; a search in one alone would miss a Chinese
            // secret stored in clear in the other.
            QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(secret));
            QVERIFY2(!bytes.contains(*store::toGbk(secret)), qPrintable(secret));
        }
    }

    void queryResultsSurvive() {
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts({{"甲", "a1", "q", "x", kAdmin},
                                  {"丙", "c1", "q", "x", kAdmin},
                                  {"丁", "d1", "q", "x", kAdmin}}));
        // The main window browses query results: "cx" is open and current.
        desk.store.select(QStringLiteral("sj"));
        // The condition accepts every record, so "cx" becomes a full copy of the table selected
        // just above.
        QVERIFY(desk.store.copyMatching(desk.context.paths.cx(),
                                        [](const store::Record&) { return true; }));
        QVERIFY(desk.store.open(desk.context.paths.cx(), QStringLiteral("cx")));
        {
            Users users(desk);
            users.choose(0);
            users.change->click();
            users.ordinary->setChecked(true);
            desk.platform.answer(ui::Answer::Ok);
            users.save->click();
            // 甲 is no longer an administrator at this point, but deleting 丙 is still allowed
            // because 丁 remains one. The deletion adds no box, so one box in all is expected.
            users.choose(1);
            users.remove->click();
            QCOMPARE(desk.platform.boxes().size(), 1);
            QCOMPARE(namesAndTypes(desk), (QStringList{"甲/普通用户", "丁/管理员"}));
        }
        // After changing and deleting accounts in "yh", closing the window has to bring back "cx"
        // with its record count and its current record intact.
        QCOMPARE(desk.store.currentAlias(), QStringLiteral("cx"));
        QCOMPARE(desk.store.recordCount(), 1);
        QCOMPARE(desk.store.readText(QStringLiteral("出生证编号")), QStringLiteral("20030917"));
    }

    // Complements queryResultsSurvive: "sj" is current after closing both when it was current
    // before and when the accounts table "yh" was, so the accounts never stay current behind the
    // window.
    void closingMakesBirthRecordsCurrent() {
        Desk desk(env.dataRoot());
        desk.store.select(QStringLiteral("sj"));
        { Users users(desk); }
        QCOMPARE(desk.store.currentAlias(), QStringLiteral("sj"));
        desk.store.select(QStringLiteral("yh"));  // as at start, before the login
        { Users users(desk); }
        QCOMPARE(desk.store.currentAlias(), QStringLiteral("sj"));
    }

    void olderAccountFileIsHashedOnChange() {
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts(
            {{"甲", "a1", "q", "x", kAdmin}, {"乙", "old", "q", "ans", kOrdinary, true}}));
        Users users(desk);
        QCOMPARE(users.shown().value(1), (QStringList{"乙", "******", "q", "******", kOrdinary}));
        // Saves with both secret boxes empty. That keeps the secrets, but they must be stored
        // hashed afterwards and still match the old texts "old" and "ans".
        users.choose(1);
        users.change->click();
        desk.platform.answer(ui::Answer::Ok);
        users.save->click();
        const QStringList row = desk.rows().value(1);
        QVERIFY(accounts::isHashed(row[1]));
        QVERIFY(accounts::isHashed(row[3]));
        QVERIFY(accounts::verifySecret(row[1], "old"));
        QVERIFY(accounts::verifySecret(row[3], "ans"));
    }

    void newAccountAtTheNextStart() {
        Desk desk(env.dataRoot());
        {
            Users users(desk);
            users.add->click();
            users.name->setText("王五");
            users.password->setText("w5pass");
            users.question->setText("宠物");
            users.answer->setText("猫");
            desk.platform.answer(ui::Answer::Ok);
            users.save->click();
        }
        // Starts over from what is on disk, so the new account is seen only if it was really
        // stored.
        desk.reopen();
        QVERIFY(desk.opened);
        {
            // The new user changes the password at the login window.
            accounts::LoginWindow login(desk.context);
            // Index 2 is the added account, behind the two the desk starts with;
            // openedByTheCommand counts the same two.
            child<QComboBox>(login, "组合框1")->setCurrentIndex(2);
            child<QLineEdit>(login, "编辑框2")->setText("w5pass");
            // 按钮2 leads to the settings with the current password. In that mode 按钮1 saves the new
            // password instead of logging in.
            child<QPushButton>(login, "按钮2")->click();
            QCOMPARE(login.mode(), accounts::LoginWindow::Mode::Settings);
            child<QLineEdit>(login, "编辑框5")->setText("w5new");
            desk.platform.answer(ui::Answer::Ok);
            child<QPushButton>(login, "按钮1")->click();
            // The box from adding the account is still in the list, so the latest one is checked,
            // not the first.
            QCOMPARE(desk.platform.boxes().last().text,
                     QStringLiteral("修改成功！下次登陆时将启用新密码！"));
        }
        desk.reopen();
        // The refused login comes first, so that the operator name and user type compared below
        // stem from the login with the new password.
        expectLogin(desk, 2, "w5pass", false);
        expectLogin(desk, 2, "w5new", true);
        QCOMPARE(desk.context.globals.operatorName, QStringLiteral("王五"));
        QCOMPARE(desk.context.globals.userType, kOrdinary);
    }

    void openedByTheCommand_data() {
        QTest::addColumn<QString>("userType");
        QTest::addColumn<bool>("opens");
        QTest::newRow("administrator") << kAdmin << true;
        QTest::newRow("ordinary user") << kOrdinary << false;
    }
    // Runs the whole way from the command to the window for both user types. The command itself
    // reports success for the ordinary user too; the difference is that no dialog appears.
    void openedByTheCommand() {
        QFETCH(QString, userType);
        QFETCH(bool, opens);
        Desk desk(env.dataRoot());
        desk.store.select(QStringLiteral("sj"));
        record::MainWindow window(desk.context);
        desk.context.globals.userType = userType;
        accounts::install(desk.context, window);
        bool ran = false;
        // The handler works the dialog while the command is waiting for it. It captures by
        // reference, which is fine here because runCommand() is called within this function, while
        // the captured variables exist.
        desk.platform.onModal([&](QDialog& dialog) {
            ran = true;
            // Any other dialog is turned away, so ran would be true but no account would be added
            // and the row count below would fail.
            if (dialog.objectName() != QStringLiteral("UserWindow"))
                return int(QDialog::Rejected);
            Users users(*qobject_cast<UserWindow*>(&dialog));
            users.add->click();
            users.name->setText("王五");
            users.password->setText("w5");
            desk.platform.answer(ui::Answer::Ok);
            users.save->click();
            // 按钮3 ends the dialog, and only then is its result read and handed back as the outcome
            // of the modal run.
            users.quit->click();
            return dialog.result();
        });
        QVERIFY(desk.context.runCommand(QString::fromLatin1(app::command::users)));
        QCOMPARE(ran, opens);
        QCOMPARE(desk.store.currentAlias(), QStringLiteral("sj"));
        // Two accounts are there from the start; the administrator's run adds 王五, the ordinary
        // user's run must leave them as they are.
        QCOMPARE(desk.rows().size(), opens ? 3 : 2);
    }
};

// Creates the QApplication that the widgets, focus and clipboard need. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestUsers)
#include "tst_users.moc"
