/*
 * Drives the login window and accounts::runLogin through their controls and checks what reaches
 * the screen, the context's globals and the account file. A test builds a Desk on the test data
 * folder, opens a LoginWindow wrapped in Login and plays short step strings on it. Message boxes
 * go to the scripted platform, so the tests queue an answer before the click that raises a box.
 * Expected values for the table-driven tests stand in the _data function above each of them.
 */
#include "AccountDesk.h"

#include "accounts/Accounts.h"
#include "accounts/LoginWindow.h"
#include "accounts/core/Secrets.h"
#include "record/MainWindow.h"
#include "store/core/Text.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using accounts::LoginWindow;
using namespace accounts_test;

namespace {

// Shown at opening while the first account still bears the seeded name 超级用户. A changed password
// alone does not remove it, as the last row of opening_data shows.
const QString kInitialHint = QStringLiteral(" 建议使用1024*768分辩率！初始密码均为pass！请修改！");
// ScriptedPlatform's day, a Saturday.
const QString kDateGreeting = QStringLiteral("        欢迎使用！今天是2003年12月13日星期六");

// A login window with its controls found by name.
struct Login {
    // Owns the window it builds. window can be bound to *owned because owned is declared, and so
    // initialised, before it; keep that order.
    explicit Login(Desk& desk)
        : owned(std::make_unique<LoginWindow>(desk.context)), window(*owned) {}
    // Wraps a window that belongs to somebody else, such as the one runLogin hands to the
    // platform. owned stays null, so nothing is deleted here.
    explicit Login(LoginWindow& shown) : window(shown) {}
    std::unique_ptr<LoginWindow> owned;
    LoginWindow& window;
    // These initialisers run in declaration order and need window to be bound already. child
    // returns null for a name it cannot find and only logs "no control", so look for that warning
    // first after a control is renamed.
    QComboBox* names = child<QComboBox>(window, "组合框1");
    QLineEdit* password = child<QLineEdit>(window, "编辑框2");
    QLabel* greeting = child<QLabel>(window, "标签5");
    QGroupBox* settings = child<QGroupBox>(window, "分组框1");
    QLineEdit* box4 = child<QLineEdit>(window, "编辑框4");
    QLineEdit* box5 = child<QLineEdit>(window, "编辑框5");
    QLineEdit* box6 = child<QLineEdit>(window, "编辑框6");
    QLineEdit* box7 = child<QLineEdit>(window, "编辑框7");
    QPushButton* button1 = child<QPushButton>(window, "按钮1");
    QPushButton* button2 = child<QPushButton>(window, "按钮2");
    QPushButton* button3 = child<QPushButton>(window, "按钮3");

    // Steps: "pw:<text>" types the password, "ans:<text>" the answer, "b1".."b3" click.
    void run(const QStringList& steps) {
        for (const QString& step : steps) {
            if (step.startsWith(QLatin1String("pw:"))) {
                // What follows the prefix may be empty: "pw:" clears the box.
                password->setText(step.mid(3));
            } else if (step.startsWith(QLatin1String("ans:"))) {
                box7->setText(step.mid(4));
            } else {
                // The digit picks the button: "b2" gives 2 - 1 = 1, which is button2. A step
                // without a known prefix also lands here, so a new kind of step needs a branch
                // above or, like "clear5" in emptyPasswordRefused, handling by the test itself.
                // click() does nothing on a disabled button.
                QPushButton* b[] = {button1, button2, button3};
                b[step.mid(1).toInt() - 1]->click();
            }
        }
    }
    // Focus checks and key events depend on an active window. Tests that only read texts and use
    // click() can do without it. False if the window does not become active in time.
    bool shownActive() {
        window.show();
        return QTest::qWaitForWindowActive(&window);
    }
};

}  // namespace

// Qt Test calls each private slot as a test, and one ending in _data first, to supply the rows for
// its namesake. env lives for the whole run, while every test builds its own Desk on the data
// root.
class TestLogin : public QObject {
    Q_OBJECT
    test::TestEnv env;

private slots:
    void opening_data() {
        QTest::addColumn<Accounts>("accounts");  // empty: the seeded two
        QTest::addColumn<int>("hour");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("greeting");

        // Order matters beyond this table: other tests pick the seeded accounts by index, 0 for
        // the administrator and 1 for the ordinary user.
        const QStringList seeded{QStringLiteral("超级用户"), kOrdinary};
        // 超级用户 still exists here, but second. The hint goes by the first account's name, so this
        // row expects the date instead.
        const Accounts renamed{{"张三", "x", "q", "a", kAdmin},
                               {"超级用户", "x", "q", "a", kOrdinary}};
        const Accounts changedPassword{{"超级用户", "other", "q", "a", kAdmin}};
        // clang-format off
        QTest::newRow("seeded, morning")          << Accounts{}       << 9  << seeded                          << kInitialHint  << " 上午好！请先登陆！";
        // The test adds 30 minutes to the hour, so this row is 05:30 and the next 06:30, with the
        // change of greeting between them. For the later changes, 9 still gives 上午好 and 12 gives
        // 下午好, while 14 still gives 下午好 and 18 gives 晚上好.
        QTest::newRow("before six")               << Accounts{}       << 5  << seeded                          << kInitialHint  << " 早上好！请先登陆！";
        QTest::newRow("six")                      << Accounts{}       << 6  << seeded                          << kInitialHint  << " 上午好！请先登陆！";
        QTest::newRow("noon")                     << Accounts{}       << 12 << seeded                          << kInitialHint  << " 下午好！请先登陆！";
        QTest::newRow("eighteen")                 << Accounts{}       << 18 << seeded                          << kInitialHint  << " 晚上好！请先登陆！";
        QTest::newRow("first renamed")            << renamed          << 14 << QStringList{"张三", "超级用户"} << kDateGreeting << " 下午好！请先登陆！";
        QTest::newRow("first keeps name, new pw") << changedPassword  << 23 << QStringList{"超级用户"}         << kInitialHint  << " 晚上好！请先登陆！";
        // clang-format on
    }
    void opening() {
        QFETCH(Accounts, accounts);
        QFETCH(int, hour);
        QFETCH(QStringList, names);
        QFETCH(QString, status);
        QFETCH(QString, greeting);
        Desk desk(env.dataRoot());
        // An empty list leaves the seeded accounts in place; it does not ask for an empty file.
        if (!accounts.isEmpty())
            QVERIFY(desk.setAccounts(accounts));
        // Set before the window is built, because the greeting is read from it straight after
        // construction. The date has to match the one in kDateGreeting.
        desk.platform.setNow(QDateTime(QDate(2003, 12, 13), QTime(hour, 30)));
        Login login(desk);

        QStringList shown;
        for (int i = 0; i < login.names->count(); ++i)
            shown << login.names->itemText(i);
        QCOMPARE(shown, names);
        QCOMPARE(login.names->currentIndex(), 0);
        QCOMPARE(login.window.statusText(), status);
        QCOMPARE(login.greeting->text(), greeting);
        QCOMPARE(login.password->text(), QString());
        QCOMPARE(login.password->echoMode(), QLineEdit::Password);
        // isHidden rather than !isVisible: this window is never shown, so isVisible would be false
        // for the group even if nobody had hidden it.
        QVERIFY(login.settings->isHidden());
        QCOMPARE(login.window.mode(), LoginWindow::Mode::Login);
        QVERIFY(desk.platform.boxes().isEmpty());
    }

    // When the environment names another initial password, the status line still urges a change
    // but quotes no password, neither the configured one nor the usual "pass".
    void deployedInitialPasswordStaysOffScreen() {
        const QByteArray previous = qgetenv("BIRTHDESK_INITIAL_PASSWORD");
        // Set before the desk and the window exist, so that whichever of them reads the variable
        // finds this value.
        qputenv("BIRTHDESK_INITIAL_PASSWORD", "Hosp2026");
        Desk desk(env.dataRoot());
        Login login(desk);
        // Comes before the comparison because a failing QCOMPARE returns from the test at once and
        // would skip it.
        qputenv("BIRTHDESK_INITIAL_PASSWORD", previous);
        QCOMPARE(login.window.statusText(),
                 QStringLiteral(" 建议使用1024*768分辩率！请修改初始密码！"));
    }

    void enter_data() {
        QTest::addColumn<Accounts>("accounts");  // empty: the seeded two
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box");  // empty: none
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<QString>("userType");

        const QString wrong = QStringLiteral("密码不正确！请检查后重新输入！");
        // Names need not be unique. Both twin rows choose index 1, yet the first record decides:
        // "two" is refused, and "one" logs in with the first record's type, kAdmin. The lookup
        // therefore goes by name, not by position in the list.
        const Accounts twins{{"甲", "one", "q", "a", kAdmin}, {"甲", "two", "q", "a", kOrdinary}};
        // hashOnce returns an empty text for an empty secret, so the field holds no hash at all.
        // Such an account opens with nothing typed and refuses "x".
        const Accounts noPassword{{"乙", "", "q", "a", kOrdinary}};
        // The last value sets clear, so setAccounts writes both secrets unhashed.
        const Accounts older{{"丙", "old", "q", "a", kOrdinary, true}};
        // Four Chinese characters of 2 GBK bytes each make 8, exactly the width of the field.
        const Accounts eightBytes{{"丁", "一二三四", "q", "a", kOrdinary}};
        // clang-format off
        QTest::newRow("administrator")          << Accounts{} << 0  << "pass" << ""                                  << "超级用户" << kAdmin;
        QTest::newRow("ordinary user")          << Accounts{} << 1  << "pass" << ""                                  << "普通用户" << kOrdinary;
        QTest::newRow("case differs")           << Accounts{} << 0  << "PASS" << wrong                               << ""         << "";
        QTest::newRow("nothing typed")          << Accounts{} << 1  << ""     << wrong                               << ""         << "";
        QTest::newRow("twins: second's pw")     << twins      << 1  << "two"  << wrong                               << ""         << "";
        QTest::newRow("twins: first's pw")      << twins      << 1  << "one"  << ""                                  << "甲"       << kAdmin;
        QTest::newRow("empty password")         << noPassword << 0  << ""     << ""                                  << "乙"       << kOrdinary;
        QTest::newRow("empty pw, typed")        << noPassword << 0  << "x"    << wrong                               << ""         << "";
        QTest::newRow("clear pw of older file") << older      << 0  << "old"  << ""                                  << "丙"       << kOrdinary;
        QTest::newRow("chinese password")       << eightBytes << 0  << "一二三四" << ""                              << "丁"       << kOrdinary;
        // Index -1 is Qt's way of selecting nothing, so there is no name to look up and the
        // message differs from that for a wrong password.
        QTest::newRow("no accounts")            << Accounts() << -1 << "pass" << "无此用户！请检查后重新输入！"      << ""         << "";
        // clang-format on
    }
    void enter() {
        QFETCH(Accounts, accounts);
        QFETCH(int, choice);
        QFETCH(QString, typed);
        QFETCH(QString, box);
        QFETCH(QString, operatorName);
        QFETCH(QString, userType);
        Desk desk(env.dataRoot());
        // "no accounts" wants a file that is really empty, while other rows use an empty list to
        // keep the seeded accounts. Only the row's tag tells them apart, so renaming the row here
        // or in the table changes what it tests.
        if (!accounts.isEmpty() || QTest::currentDataTag() == QLatin1String("no accounts")) {
            QVERIFY(desk.setAccounts(accounts));
        }
        Login login(desk);
        login.names->setCurrentIndex(choice);
        if (!box.isEmpty())
            desk.platform.answer(ui::Answer::Ok);
        login.run({"pw:" + typed, "b1"});

        // A new QDialog already has the result Rejected. For a refused login this proves only that
        // the window was not accepted; the checks on the box and the mode prove the refusal
        // itself.
        QCOMPARE(login.window.result(), box.isEmpty() ? QDialog::Accepted : QDialog::Rejected);
        QCOMPARE(desk.context.globals.operatorName, operatorName);
        QCOMPARE(desk.context.globals.userType, userType);
        const auto boxes = desk.platform.boxes();
        QCOMPARE(boxes.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty()) {
            QCOMPARE(boxes[0].text, box);
            QCOMPARE(boxes[0].icon, QString());
            QCOMPARE(boxes[0].title, ui::programCaption());
            // A refused password is wiped, so the next try starts from an empty box.
            QCOMPARE(login.password->text(), QString());
            QCOMPARE(login.window.mode(), LoginWindow::Mode::Login);
        }
    }

    // The first login with a matching clear password upgrades the whole record: the answer is
    // hashed too, although it was never typed. Fields are stored in the order name, password,
    // question, answer, type, so the secrets are 1 and 3.
    void olderAccountFileIsHashedOnLogin() {
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts({{"丙", "old", "q", "ans", kOrdinary, true}}));
        Login login(desk);
        login.run({"pw:old", "b1"});
        QCOMPARE(login.window.result(), QDialog::Accepted);
        const QStringList row = desk.rows().value(0);
        QVERIFY(accounts::isHashed(row[1]));
        QVERIFY(accounts::isHashed(row[3]));
        QVERIFY(accounts::verifySecret(row[1], "old"));
        QVERIFY(accounts::verifySecret(row[3], "ans"));
    }

    void modes_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<LoginWindow::Mode>("mode");
        QTest::addColumn<QStringList>("captions");  // 按钮1..3
        QTest::addColumn<bool>("button1Enabled");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QStringList>("boxes");  // 编辑框4..7

        using M = LoginWindow::Mode;
        // One set of buttons serves three modes. Button 3 quits from the login mode but only steps
        // back to it from the other two.
        const QStringList login{"进入", "设置密码", "退出"};
        const QStringList settings{"保存设置", "设置密码", "返回"};
        const QStringList recovery{"进入", "找回密码", "返回"};
        const QString settingsHint =
            QStringLiteral("  请输入提示问题及回答信息，如果密码遗忘可以找回！");
        const QString recoveryHint =
            QStringLiteral("  请在回答框内输入您设定的答案！然后点击找回密码！");
        const QString newPasswordHint = QStringLiteral("  请输入新密码，然后点击保存设置！");
        // clang-format off
        QTest::newRow("settings")             << QStringList{"pw:pass", "b2"}                        << M::Settings << settings << true  << settingsHint    << "编辑框4" << QStringList{"超级用户", "pass", "pass", ""};
        // The typed password decides where button 2 leads: "pass" is right and opens the settings,
        // "nope" is wrong and opens the recovery. The third box value is the seeded question,
        // which reads "pass" just like the seeded password and answer.
        QTest::newRow("recovery")             << QStringList{"pw:nope", "b2"}                        << M::Recovery << recovery << false << recoveryHint    << "编辑框7" << QStringList{"超级用户", "", "pass", ""};
        // The right answer leads on to the settings, but box 5 stays empty, as the old password is
        // not known there. The hint asks for a new one.
        QTest::newRow("recovery, answer")     << QStringList{"pw:nope", "b2", "ans:pass", "b2"}      << M::Settings << settings << true  << newPasswordHint << "编辑框5" << QStringList{"超级用户", "", "pass", ""};
        // Answers are compared with case. The rejected text stays in its box for correction.
        QTest::newRow("recovery, wrong ans")  << QStringList{"pw:nope", "b2", "ans:Pass", "b2"}      << M::Recovery << recovery << false << recoveryHint    << "编辑框7" << QStringList{"超级用户", "", "pass", "Pass"};
        // Typing the right password during a recovery does not log in, because button 1 is
        // disabled there. The empty focus value means that focus is not checked.
        QTest::newRow("recovery, no enter")   << QStringList{"pw:nope", "b2", "pw:pass", "b1"}       << M::Recovery << recovery << false << recoveryHint    << ""        << QStringList{"超级用户", "", "pass", ""};
        // Leaving the settings empties the password and answer boxes but keeps name and question.
        // The status line turns to the date, even though the initial hint stood there at opening.
        QTest::newRow("back from settings")   << QStringList{"pw:pass", "b2", "b3"}                  << M::Login    << login    << true  << kDateGreeting   << ""        << QStringList{"超级用户", "", "pass", ""};
        QTest::newRow("back from recovery")   << QStringList{"pw:nope", "b2", "ans:x", "b3"}         << M::Login    << login    << true  << kDateGreeting   << ""        << QStringList{"超级用户", "", "pass", ""};
        // A recovery that was given up leaves no trace: with the right password, button 2 opens
        // the settings as if nothing had come before.
        QTest::newRow("back, then settings")  << QStringList{"pw:nope", "b2", "b3", "pw:pass", "b2"} << M::Settings << settings << true  << settingsHint    << "编辑框4" << QStringList{"超级用户", "pass", "pass", ""};
        // clang-format on
    }
    void modes() {
        QFETCH(QStringList, steps);
        QFETCH(LoginWindow::Mode, mode);
        QFETCH(QStringList, captions);
        QFETCH(bool, button1Enabled);
        QFETCH(QString, status);
        QFETCH(QString, focus);
        QFETCH(QStringList, boxes);
        Desk desk(env.dataRoot());
        Login login(desk);
        // Needed by the isVisible and focusWidget checks below, which mean nothing for a window
        // that is not on screen.
        QVERIFY(login.shownActive());
        login.run(steps);

        QCOMPARE(login.window.mode(), mode);
        QCOMPARE((QStringList{login.button1->text(), login.button2->text(), login.button3->text()}),
                 captions);
        QCOMPARE(login.button1->isEnabled(), button1Enabled);
        QCOMPARE(login.settings->isVisible(), mode != LoginWindow::Mode::Login);
        QCOMPARE(login.window.statusText(), status);
        QCOMPARE((QStringList{login.box4->text(), login.box5->text(), login.box6->text(),
                              login.box7->text()}),
                 boxes);
        QCOMPARE(login.box5->echoMode(), QLineEdit::Password);
        if (!focus.isEmpty())
            QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QVERIFY(login.window.isVisible());
        // None of these step lists raises a box or logs anybody in. A wrong password or answer
        // shows only in the mode and the hint.
        QVERIFY(desk.platform.boxes().isEmpty());
        QCOMPARE(desk.context.globals.operatorName, QString());
    }

    // With no account to choose, button 2 must enter neither the settings nor the recovery. It
    // asks for a user name, wipes the password and stays in the login mode.
    void settingsForUnknownAccount() {
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts({}));
        Login login(desk);
        desk.platform.answer(ui::Answer::Ok);
        login.run({"pw:pass", "b2"});
        QCOMPARE(desk.platform.boxes().value(0).text, QStringLiteral("请先输入用户名！"));
        QCOMPARE(desk.platform.boxes().value(0).icon, QString());
        QCOMPARE(login.password->text(), QString());
        QCOMPARE(login.window.mode(), LoginWindow::Mode::Login);
    }

    // The account's empty answer is stored as an empty text. If an empty reply counted as a match,
    // an account without an answer would let a new password be set without knowing anything, so
    // the recovery has to stay on.
    void recoveryNeedsAStoredAnswer() {
        Desk desk(env.dataRoot());
        QVERIFY(desk.setAccounts({{"乙", "secret", "q", "", kOrdinary}}));
        Login login(desk);
        login.run({"pw:nope", "b2", "ans:", "b2"});
        QCOMPARE(login.window.mode(), LoginWindow::Mode::Recovery);
        QVERIFY(!login.button1->isEnabled());
    }

    void saveSettings_data() {
        QTest::addColumn<QStringList>("steps");  // up to the settings mode
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("newAnswer");
        QTest::addColumn<QString>("loginPassword");  // logs in afterwards
        QTest::addColumn<QString>("oldPassword");    // no longer logs in; empty: not checked
        QTest::addColumn<QString>("answer");         // recovers afterwards

        // The two ways into the settings: with the password, or with the answer after a wrong
        // password. Saving has to work the same from both.
        const QStringList known{"pw:pass", "b2"};
        const QStringList forgotten{"pw:nope", "b2", "ans:pass", "b2"};
        // clang-format off
        QTest::newRow("new password and answer") << known     << "Secret1"  << "Answer1" << "Secret1"  << "pass" << "Answer1";
        // An empty answer box means "unchanged", so the seeded answer "pass" must still be good
        // afterwards.
        QTest::newRow("empty answer keeps it")   << known     << "Secret1"  << ""        << "Secret1"  << "pass" << "pass";
        // Saving the same password again is accepted. Old and new are equal here, so the check
        // that the old one fails is switched off by the empty value.
        QTest::newRow("password kept as typed")  << known     << "pass"     << ""        << "pass"     << ""     << "pass";
        QTest::newRow("eight bytes")             << known     << "一二三四" << "五六七八" << "一二三四" << "pass" << "五六七八";
        QTest::newRow("after recovery")          << forgotten << "Secret2"  << ""        << "Secret2"  << "pass" << "pass";
        // clang-format on
    }
    void saveSettings() {
        QFETCH(QStringList, steps);
        QFETCH(QString, newPassword);
        QFETCH(QString, newAnswer);
        QFETCH(QString, loginPassword);
        QFETCH(QString, oldPassword);
        QFETCH(QString, answer);
        Desk desk(env.dataRoot());
        {
            Login login(desk);
            login.run(steps);
            QCOMPARE(login.window.mode(), LoginWindow::Mode::Settings);
            // The first account is renamed in every row, so each save changes name and question
            // along with the secrets, and the later login has to find the account by its new name.
            login.box4->setText(QStringLiteral("张三"));
            login.box5->setText(newPassword);
            login.box6->setText(QStringLiteral("宠物"));
            login.box7->setText(newAnswer);
            desk.platform.answer(ui::Answer::Ok);
            login.run({"b1"});

            const auto boxes = desk.platform.takeBoxes();
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].text, QStringLiteral("修改成功！下次登陆时将启用新密码！"));
            QCOMPARE(boxes[0].icon, QStringLiteral("information"));
            QCOMPARE(boxes[0].title, ui::programCaption());
            // Saving returns to the login mode by itself; the captions, the hidden group and the
            // status text below must all follow.
            QCOMPARE(login.window.mode(), LoginWindow::Mode::Login);
            QVERIFY(login.settings->isHidden());
            QCOMPARE(login.button1->text(), QStringLiteral("进入"));
            QCOMPARE(login.button3->text(), QStringLiteral("退出"));
            QCOMPARE(login.window.statusText(), kDateGreeting);
            // The renamed account can log in at once under its new name.
            QCOMPARE(login.names->currentText(), QStringLiteral("张三"));
            // Still the same window: the new password counts at once, without a restart.
            login.run({"pw:" + loginPassword, "b1"});
            QCOMPARE(login.window.result(), QDialog::Accepted);
            QCOMPARE(desk.context.globals.operatorName, QStringLiteral("张三"));
            QCOMPARE(desk.context.globals.userType, kAdmin);
        }
        // Read back through the store, so these checks don't depend on what the window shows. The
        // type in field 4 has no box in the settings and must survive the save.
        const QStringList row = desk.rows().value(0);
        QCOMPARE(row[0], QStringLiteral("张三"));
        QCOMPARE(row[2], QStringLiteral("宠物"));
        QCOMPARE(row[4], kAdmin);
        // Secrets are checked by verification, not by comparing texts, since the field holds a
        // hash.
        QVERIFY(accounts::verifySecret(row[1], loginPassword));
        if (!oldPassword.isEmpty())
            QVERIFY(!accounts::verifySecret(row[1], oldPassword));
        QVERIFY(accounts::verifySecret(row[3], answer));
    }

    void noSecretInTheFileInClear() {
        Desk desk(env.dataRoot());
        // Both values must be unlike anything else in the file. "pass" would be found in any case,
        // because the seeded question holds that very text.
        const QString password = QStringLiteral("Pw7Qx");
        const QString answer = QStringLiteral("答案九");
        {
            Login login(desk);
            login.run({"pw:pass", "b2"});
            login.box5->setText(password);
            login.box7->setText(answer);
            desk.platform.answer(ui::Answer::Ok);
            login.run({"b1"});
            QCOMPARE(desk.platform.boxes().value(0).icon, QStringLiteral("information"));
        }
        // The search below reads the raw file, so the store closes its files first.
        desk.store.closeAll();
        QFile file(desk.context.paths.file(QStringLiteral("yh")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Without this an empty file would pass every search below.
        QVERIFY(bytes.size() > 0);
        // Each secret is looked for in three encodings, as a leak in one would escape a search in
        // another. 答案九 takes 9 bytes in UTF-8, 6 in GBK and 6 in UTF-16. Both values have a GBK
        // form, which the dereference of toGbk relies on.
        for (const QString& secret : {password, answer}) {
            QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(secret));
            QVERIFY2(!bytes.contains(*store::toGbk(secret)), qPrintable(secret));
            // size() counts 16-bit units, hence the factor 2: "Pw7Qx" gives 10 bytes. The length
            // must be passed, because half of the bytes of plain letters are zero and would end a
            // C string early.
            const QByteArray utf16(reinterpret_cast<const char*>(secret.utf16()),
                                   secret.size() * 2);
            QVERIFY2(!bytes.contains(utf16), qPrintable(secret));
        }
    }

    void saveRefused_data() {
        QTest::addColumn<QString>("box");  // which box gets the bad value
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("name too wide")         << "编辑框4" << "一二三四五" << "字段“用户名”最多8字节";
        QTest::newRow("password too wide")     << "编辑框5" << "123456789"  << "字段“密码”最多8字节";
        // Width is counted in GBK bytes, not characters: 4 * 2 + 1 = 9, one too many. Five Chinese
        // characters make 10, and nine digits make 9.
        QTest::newRow("question too wide")     << "编辑框6" << "一二三四X"  << "字段“密码提示问题”最多8字节";
        QTest::newRow("answer too wide")       << "编辑框7" << "一二三四五" << "字段“密码回答问题”最多8字节";
        QTest::newRow("name outside GBK")      << "编辑框4" << "😀"         << "字段“用户名”含有无法保存的字符";
        // One character without a GBK form is enough to refuse the value, even when the rest could
        // be stored.
        QTest::newRow("password outside GBK")  << "编辑框5" << "a😀"        << "字段“密码”含有无法保存的字符";
        QTest::newRow("answer outside GBK")    << "编辑框7" << "😀"         << "字段“密码回答问题”含有无法保存的字符";
        // clang-format on
    }
    void saveRefused() {
        QFETCH(QString, box);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        Desk desk(env.dataRoot());
        // Compared at the end: a refused save must leave every field as it was, including those
        // whose new values were fine.
        const auto before = desk.rows();
        Login login(desk);
        login.run({"pw:pass", "b2", "ans:pass"});
        // setText gets past the limit that settingsBoxesStopAtTheirWidth checks for typing and
        // pasting, so the save has to notice the bad value itself. The other boxes keep good
        // values, which leaves one possible reason for the refusal.
        child<QLineEdit>(login.window, box.toUtf8().constData())->setText(value);
        desk.platform.answer(ui::Answer::Ok);
        login.run({"b1"});

        const auto boxes = desk.platform.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text,
                 QStringLiteral("修改密码失败！原因为“") + reason + QStringLiteral("”。"));
        QCOMPARE(boxes[0].title, QStringLiteral("错误"));
        QCOMPARE(boxes[0].icon, QStringLiteral("error"));
        // The settings stay open so that the value can be corrected.
        QCOMPARE(login.window.mode(), LoginWindow::Mode::Settings);
        QCOMPARE(desk.rows(), before);
    }

    // The password box of the settings never stores an empty password.
    void emptyPasswordRefused_data() {
        QTest::addColumn<QStringList>("steps");
        // After a recovery box 5 is empty from the start, so saving without typing meets the rule.
        // The other row has to empty a box that opened with "pass" in it.
        QTest::newRow("after recovery") << QStringList{"pw:nope", "b2", "ans:pass", "b2"};
        QTest::newRow("settings, box emptied") << QStringList{"pw:pass", "b2", "clear5"};
    }
    void emptyPasswordRefused() {
        QFETCH(QStringList, steps);
        Desk desk(env.dataRoot());
        const auto before = desk.rows();
        Login login(desk);
        QVERIFY(login.shownActive());
        for (const QString& step : steps) {
            if (step == QLatin1String("clear5")) {
                login.box5->setFocus();
                // Real keys instead of setText, because QLineEdit reports only user edits through
                // textEdited; the window may treat an edited box differently from one it filled
                // itself.
                QTest::keyClick(login.box5, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(login.box5, Qt::Key_Delete);
            } else {
                login.run({step});
            }
        }
        QCOMPARE(login.window.mode(), LoginWindow::Mode::Settings);
        QCOMPARE(login.box5->text(), QString());
        // Moves the focus off box 5, which may still have it. Otherwise the check that the refusal
        // brings the focus back there could pass without anything having moved.
        login.box6->setFocus();
        desk.platform.answer(ui::Answer::Ok);
        QTest::mouseClick(login.button1, Qt::LeftButton);

        const auto boxes = desk.platform.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("密码不能为空！"));
        QCOMPARE(boxes[0].title, QStringLiteral("错误！"));
        QCOMPARE(boxes[0].icon, QStringLiteral("error"));
        QCOMPARE(QApplication::focusWidget(), login.box5);
        QCOMPARE(login.window.mode(), LoginWindow::Mode::Settings);
        QCOMPARE(desk.rows(), before);
    }

    // An initial password wider than an account field still logs in, and saving the settings
    // with it untouched keeps it.
    void wideInitialPasswordKeptBySettings() {
        Desk desk(env.dataRoot());
        // "Hospital2026" has 12 bytes, 4 more than the settings accept as a new value. setAccounts
        // stores its hash, and the width rule for typed values does not come into play.
        QVERIFY(desk.setAccounts({{"超级用户", "Hospital2026", "pass", "Hospital2026", kAdmin}}));
        Login login(desk);
        QVERIFY(login.shownActive());
        login.run({"pw:Hospital2026", "b2"});
        QCOMPARE(login.window.mode(), LoginWindow::Mode::Settings);
        // The box must show the whole text. Cut to 8 bytes it would read "Hospital", and saving
        // could then replace a password that nobody meant to change.
        QCOMPARE(login.box5->text(), QStringLiteral("Hospital2026"));
        login.box6->setFocus();
        // Selecting everything makes the typed text replace the old question. Box 5 gets no key at
        // all, which is the "untouched" case this test is about.
        QTest::keyClick(login.box6, Qt::Key_A, Qt::ControlModifier);
        typeText(login.box6, QStringLiteral("宠物"));
        desk.platform.answer(ui::Answer::Ok);
        QTest::mouseClick(login.button1, Qt::LeftButton);
        QCOMPARE(desk.platform.takeBoxes().value(0).text,
                 QStringLiteral("修改成功！下次登陆时将启用新密码！"));
        QCOMPARE(desk.rows().value(0).value(2), QStringLiteral("宠物"));
        login.password->setFocus();
        // The login box has to take all 12 characters; the limit of 8 bytes belongs to the
        // settings boxes.
        QTest::keyClicks(login.password, QStringLiteral("Hospital2026"));
        QTest::mouseClick(login.button1, Qt::LeftButton);
        QCOMPARE(login.window.result(), QDialog::Accepted);
        QCOMPARE(desk.context.globals.operatorName, QStringLiteral("超级用户"));
    }

    // Typing and pasting stop at the 8 bytes an account field holds.
    void settingsBoxesStopAtTheirWidth_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("kept");
        // clang-format off
        QTest::newRow("name, letters")        << "编辑框4" << "abcdefghij"  << false << "abcdefgh";
        // Four characters already fill the 8 bytes, so the fifth is dropped.
        QTest::newRow("name, Chinese")        << "编辑框4" << "一二三四五"  << false << "一二三四";
        QTest::newRow("password")             << "编辑框5" << "123456789"   << false << "12345678";
        // 一二三x takes 3 * 2 + 1 = 7 bytes. 四 would make 9, so it is refused although one byte is
        // free, and no half character is kept.
        QTest::newRow("question, mixed")      << "编辑框6" << "一二三x四"   << false << "一二三x";
        QTest::newRow("answer")               << "编辑框7" << "一二三四五"  << false << "一二三四";
        // A paste is taken whole or not at all: these 10 bytes leave the box empty, while typing
        // the same text keeps the first four characters.
        QTest::newRow("name, pasted too wide") << "编辑框4" << "一二三四五" << true  << "";
        QTest::newRow("answer, pasted fits")  << "编辑框7" << "一二三四"    << true  << "一二三四";
        // clang-format on
    }
    void settingsBoxesStopAtTheirWidth() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(bool, paste);
        QFETCH(QString, kept);
        Desk desk(env.dataRoot());
        Login login(desk);
        QVERIFY(login.shownActive());
        login.run({"pw:pass", "b2"});
        auto* edit = child<QLineEdit>(login.window, box.toUtf8().constData());
        edit->setFocus();
        // Name, password and question open with text in them. Emptying the box first makes all 8
        // bytes available, so that `kept` depends on the new text alone.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        if (paste) {
            QGuiApplication::clipboard()->setText(typed);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            typeText(edit, typed);
        }
        QCOMPARE(edit->text(), kept);
    }

    void runLogin_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("pane");
        QTest::addColumn<bool>("restricted");
        // clang-format off
        QTest::newRow("administrator")   << QStringList{"pw:pass", "b1"} << 0 << true  << " 操作员：超级用户" << false;
        // The administrator's pane text starts with a space and this one does not. The comparison
        // is exact, so both must stay as they are.
        QTest::newRow("ordinary user")   << QStringList{"pw:pass", "b1"} << 1 << true  << "操作员：普通用户"  << true;
        // A refused password does not end the window; the same modal run goes on to a successful
        // login.
        QTest::newRow("wrong, then right") << QStringList{"pw:x", "b1", "pw:pass", "b1"} << 1 << true << "操作员：普通用户" << true;
        QTest::newRow("quit")            << QStringList{"b3"}            << 0 << false << ""                  << false;
        // The first "b3" only goes back from the settings to the login mode; the second one quits.
        QTest::newRow("quit in settings") << QStringList{"pw:pass", "b2", "b3", "b3"} << 0 << false << ""     << false;
        // clang-format on
    }
    void runLogin() {
        QFETCH(QStringList, steps);
        QFETCH(int, choice);
        QFETCH(bool, loggedIn);
        QFETCH(QString, pane);
        QFETCH(bool, restricted);
        Desk desk(env.dataRoot());
        // Makes another file current before the login, so that the test can see runLogin switch to
        // "yh" for its window and come back to "sj" afterwards.
        desk.store.select(QStringLiteral("sj"));
        record::MainWindow window(desk.context);
        // Called when runLogin shows its window through the platform. It plays the user on the
        // real LoginWindow and returns the dialog's result as a modal run would.
        desk.platform.onModal([&](QDialog& dialog) {
            auto* login = qobject_cast<LoginWindow*>(&dialog);
            // QVERIFY returns without a value, so it cannot stand in a lambda that returns int. A
            // wrong window or file gives Rejected instead, which fails the rows that expect a
            // login.
            if (!login)
                return int(QDialog::Rejected);
            // The window opens on the account file.
            if (desk.store.currentAlias() != QStringLiteral("yh"))
                return int(QDialog::Rejected);
            child<QComboBox>(dialog, "组合框1")->setCurrentIndex(choice);
            Login(*login).run(steps);
            return dialog.result();
        });
        // Every "pw:x" raises one refusal box, and each box needs its own queued answer.
        for (const QString& step : steps) {
            if (step == QLatin1String("pw:x"))
                desk.platform.answer(ui::Answer::Ok);
        }

        QCOMPARE(accounts::runLogin(desk.context, window), loggedIn);
        QVERIFY(desk.platform.scriptDone());
        QCOMPARE(window.statusPane(1), pane);
        // After quitting, nobody may be set as operator. The checks below concern a logged-in main
        // window, so these rows end here.
        if (!loggedIn) {
            QCOMPARE(desk.context.globals.operatorName, QString());
            return;
        }
        QCOMPARE(desk.store.currentAlias(), QStringLiteral("sj"));
        QCOMPARE(desk.context.globals.userType, restricted ? kOrdinary : kAdmin);
        // An ordinary user loses these three menus and the toolbar buttons 15 to 17. The menu's
        // action is asked, because a QMenu itself is visible only while it is popped up.
        for (const char* title : {"设置(&S)", "工具(&G)", "报表(&B)"}) {
            QVERIFY(window.menu(QString::fromUtf8(title)));
            QCOMPARE(window.menu(QString::fromUtf8(title))->menuAction()->isVisible(), !restricted);
        }
        // This menu and toolbar button 13 stay usable for both kinds of user, so the restriction
        // must not reach further than the lists above.
        QVERIFY(window.menu(QStringLiteral("文件(&F)"))->menuAction()->isVisible());
        for (int button : {15, 16, 17}) {
            QCOMPARE(window.toolbarButton(button)->isEnabled(), !restricted);
        }
        QVERIFY(window.toolbarButton(13)->isEnabled());
        // The account file holds two records in these rows, so a count of 1 cannot come from it;
        // the label has to speak of "sj".
        auto* hint = window.findChild<QLabel*>(QStringLiteral("提示3"));
        QVERIFY(hint);
        QCOMPARE(hint->text(), QStringLiteral("共有1条记录！"));
    }

    // The window offers no close button, and both close() and Escape must leave it open, so
    // quitting has to go through button 3. close() answers false when the window declines the
    // request.
    void leftOnlyThroughItsButtons() {
        Desk desk(env.dataRoot());
        Login login(desk);
        QVERIFY(!(login.window.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(login.shownActive());
        QVERIFY(!login.window.close());
        QTest::keyClick(&login.window, Qt::Key_Escape);
        QVERIFY(login.window.isVisible());
        login.run({"b3"});
        QVERIFY(!login.window.isVisible());
        QCOMPARE(login.window.result(), QDialog::Rejected);
    }

    void focusAndSelection() {
        Desk desk(env.dataRoot());
        Login login(desk);
        QVERIFY(login.shownActive());
        QCOMPARE(QApplication::focusWidget(), login.password);
        login.box6->setFocus();
        // Emitted by hand, because setCurrentIndex does not send activated, which QComboBox keeps
        // for a choice made by the user.
        emit login.names->activated(1);
        QCOMPARE(QApplication::focusWidget(), login.password);

        login.run({"pw:pass", "b2"});
        for (QLineEdit* edit : {login.box4, login.box5, login.box6, login.box7}) {
            edit->setText(QStringLiteral("内容"));
            // Clears any selection left over, so that one found afterwards can only come from the
            // click.
            edit->deselect();
            // A plain click near the left edge would just place the cursor; in these boxes it
            // selects the whole text, so that typing replaces it.
            QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(2, edit->height() / 2));
            // Retries for a while, since the selection may be made only after the click event has
            // been handled.
            QTRY_COMPARE(edit->selectedText(), QStringLiteral("内容"));
        }
    }
};

// Creates the QApplication that the widgets need and runs the slots. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestLogin)
#include "tst_login.moc"
