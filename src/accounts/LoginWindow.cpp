/*
 * Runs the login dialog as three states shown in one window: login, password recovery and account
 * settings. From the login, 设置密码 leads to the settings when the typed password is right and to
 * recovery when it is not; a right answer there also opens the settings. Saving or going back
 * returns to the login. The click handlers decide by the buttons' current captions, so a state
 * change must set the captions too. The account in work is remembered by its record id, and the
 * store's current record supplies its fields.
 */
#include "accounts/LoginWindow.h"

#include "accounts/core/AccountFile.h"
#include "accounts/core/Secrets.h"
#include "app/Audit.h"
#include "app/Context.h"
#include "app/Settings.h"
#include "app/Texts.h"
#include "record/FieldEdit.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "ui/Platform.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace accounts {
namespace {

// Selects a box's whole text whenever it gets the focus, also by a mouse click (which would
// otherwise place the cursor after the focus arrived).
class SelectAllOnFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
                edit->selectAll();
                // The second selection waits until the event loop is reached again, after the
                // click has been handled. With edit as its context, the call is dropped if the box
                // is destroyed first.
                QTimer::singleShot(0, edit, &QLineEdit::selectAll);
            }
        }
        // The event is not consumed, so the box still handles its focus as usual.
        return false;
    }
};

QLineEdit* editBox(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    // Object names are more than labels: the start-up probe finds the password box and the buttons
    // by them, so a renamed one breaks it.
    edit->setObjectName(QString::fromUtf8(name));
    return edit;
}

// A settings box: typing stops at the width of an account field.
record::FieldEdit* accountBox(const char* name, QWidget* parent) {
    auto* edit = new record::FieldEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setByteLimit(store::kAccountTypedWidth);
    return edit;
}

QPushButton* button(const char* name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromUtf8(name));
    // In a dialog, an auto-default button takes over Enter when it has the focus. Switched off,
    // Enter stays with the one default button, 按钮1.
    b->setAutoDefault(false);
    return b;
}

// Each limit belongs to the later greeting: hour 5 is still 早上, 6 is 上午, 12 is 下午 and 18 is 晚上.
QString greetingByHour(int hour) {
    if (hour < 6)
        return QStringLiteral(" 早上好！请先登陆！");
    if (hour < 12)
        return QStringLiteral(" 上午好！请先登陆！");
    if (hour < 18)
        return QStringLiteral(" 下午好！请先登陆！");
    return QStringLiteral(" 晚上好！请先登陆！");
}

// The hint names the initial password only while it is the well-known default: a deployment
// that set its own keeps it off the screen.
QString initialPasswordHint() {
    if (app::initialPassword() == QStringLiteral("pass")) {
        return QStringLiteral(" 建议使用1024*768分辩率！初始密码均为pass！请修改！");
    }
    return QStringLiteral(" 建议使用1024*768分辩率！请修改初始密码！");
}

}  // namespace

LoginWindow::LoginWindow(app::Context& context, QWidget* parent)
    : QDialog(parent), m_context(context) {
    setObjectName(QStringLiteral("LoginWindow"));
    setWindowTitle(ui::programCaption());
    // CustomizeWindowHint drops the default title bar buttons and leaves just the title, so the
    // way out is the 退出 button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    m_greeting = new QLabel(this);
    m_greeting->setObjectName(QStringLiteral("标签5"));
    QFont big = m_greeting->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    m_greeting->setFont(big);

    m_names = new QComboBox(this);
    m_names->setObjectName(QStringLiteral("组合框1"));
    m_names->setEditable(false);
    m_password = editBox("编辑框2", this);
    m_password->setEchoMode(QLineEdit::Password);

    auto* login = new QFormLayout;
    login->addRow(QStringLiteral("用户名："), m_names);
    login->addRow(QStringLiteral("密　码："), m_password);

    m_settings = new QGroupBox(QStringLiteral("密码设置："), this);
    m_settings->setObjectName(QStringLiteral("分组框1"));
    m_newName = accountBox("编辑框4", m_settings);
    m_newPassword = accountBox("编辑框5", m_settings);
    m_newPassword->setEchoMode(QLineEdit::Password);
    m_question = accountBox("编辑框6", m_settings);
    m_answer = accountBox("编辑框7", m_settings);
    // One filter serves the four settings boxes and belongs to the window, which deletes it.
    auto* selectAll = new SelectAllOnFocus(this);
    for (QLineEdit* edit : {m_newName, m_newPassword, m_question, m_answer}) {
        edit->installEventFilter(selectAll);
    }
    auto* settings = new QFormLayout(m_settings);
    settings->addRow(QStringLiteral("用户名："), m_newName);
    settings->addRow(QStringLiteral("密　码："), m_newPassword);
    settings->addRow(QStringLiteral("提示问题："), m_question);
    settings->addRow(QStringLiteral("回　答："), m_answer);
    m_settings->hide();

    m_button1 = button("按钮1", QStringLiteral("进入"), this);
    m_button1->setDefault(true);
    m_button2 = button("按钮2", QStringLiteral("设置密码"), this);
    m_button3 = button("按钮3", QStringLiteral("退出"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_button1);
    buttons->addWidget(m_button2);
    buttons->addWidget(m_button3);

    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("状态条1"));
    bar->setSizeGripEnabled(false);
    m_status = new QLabel(bar);
    m_status->setMinimumWidth(312);
    bar->addWidget(m_status, 1);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 8);
    body->addWidget(m_greeting);
    body->addSpacing(6);
    body->addLayout(login);
    body->addWidget(m_settings);
    body->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window keeps to the size its layout asks for, so it grows and shrinks by itself when the
    // settings group is shown or hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(body);
    layout->addWidget(bar);

    connect(m_button1, &QPushButton::clicked, this, &LoginWindow::clickButton1);
    connect(m_button2, &QPushButton::clicked, this, &LoginWindow::clickButton2);
    connect(m_button3, &QPushButton::clicked, this, &LoginWindow::clickButton3);
    // activated comes from a choice by the user, not from setCurrentIndex, so refilling the list
    // in fillNames does not move the focus.
    connect(m_names, &QComboBox::activated, this, [this] { m_password->setFocus(); });

    m_context.store.select(QStringLiteral("yh"));
    m_context.store.first();
    m_password->clear();
    m_password->setFocus();
    fillNames(0);
    // The hint about the initial password appears only while the first account still has the name
    // 超级用户; otherwise, or with no accounts, the date greeting is shown.
    if (m_names->count() > 0 && m_names->itemText(0) == QStringLiteral("超级用户")) {
        setStatus(initialPasswordHint());
    } else {
        setStatus(app::dateGreeting(m_context.platform.today()));
    }
    m_greeting->setText(greetingByHour(m_context.platform.now().time().hour()));
}

QString LoginWindow::statusText() const {
    return m_status->text();
}

void LoginWindow::setStatus(const QString& text) {
    m_status->setText(text);
}

void LoginWindow::closeEvent(QCloseEvent* event) {
    // Only done() ends the window; a close request from the system is ignored.
    event->ignore();
}

void LoginWindow::fillNames(int select) {
    // saveSettings passes the list's current index, which is read before this clears the list, so
    // the same row is chosen again after a rename.
    m_names->clear();
    m_names->addItems(accountNames(m_context.store));
    // With three names, a select of 5 becomes 2. The empty list is handled apart because
    // std::clamp is undefined when its upper bound, here -1, lies below the lower one.
    m_names->setCurrentIndex(m_names->count() > 0 ? std::clamp(select, 0, m_names->count() - 1)
                                                  : -1);
}

QString LoginWindow::selectedName() const {
    // Without a selection the name is empty, and callers leave it to goToAccount to turn that
    // down.
    return m_names->currentIndex() < 0 ? QString() : m_names->currentText();
}

void LoginWindow::clickButton1() {
    if (!m_button1->isEnabled())
        return;
    // The caption is the state: showSettings sets 保存设置 and showLogin sets 进入, so changing a
    // caption in one place breaks the dispatch here.
    if (m_button1->text() == QStringLiteral("保存设置")) {
        saveSettings();
    } else {
        enter();
    }
}

void LoginWindow::clickButton2() {
    if (m_button2->text() == QStringLiteral("找回密码")) {
        recover();
    } else {
        startSettings();
    }
}

void LoginWindow::clickButton3() {
    if (m_button3->text() == QStringLiteral("返回")) {
        back();
    } else {
        // runLogin takes Rejected as leaving the program and returns false.
        done(QDialog::Rejected);
    }
}

void LoginWindow::enter() {
    store::RecordStore& store = m_context.store;
    // Besides testing the name, this makes the account the current record, from which the
    // password, name and type below are read.
    if (!goToAccount(store, selectedName())) {
        m_context.platform.messageBox(QStringLiteral("无此用户！请检查后重新输入！"), ui::MbOk);
        m_password->clear();
        return;
    }
    if (!verifySecret(store.readText(text(field::password)), m_password->text())) {
        m_context.platform.messageBox(QStringLiteral("密码不正确！请检查后重新输入！"), ui::MbOk);
        m_password->clear();
        m_password->setFocus();
        return;
    }
    // An account file from before hashing gets its secrets hashed now; should that fail, the
    // login still stands and the next one tries again.
    upgradeClearSecrets(store);
    // Both globals are filled before the dialog ends, because runLogin applies the rights and logs
    // the login by them straight afterwards.
    m_context.globals.operatorName = store.readText(text(field::name));
    m_context.globals.userType = store.readText(text(field::type));
    done(QDialog::Accepted);
}

void LoginWindow::startSettings() {
    store::RecordStore& store = m_context.store;
    if (!goToAccount(store, selectedName())) {
        m_context.platform.messageBox(QStringLiteral("请先输入用户名！"), ui::MbOk);
        m_password->clear();
        return;
    }
    // The id is kept because recovery and saving happen in later clicks, when another record may
    // be current, and the name itself can be edited meanwhile.
    m_accountId = store.current()->id();
    // The password box of the login decides the way. The right password opens the settings at
    // once; a wrong or empty one falls through to the secret question without a message.
    if (verifySecret(store.readText(text(field::password)), m_password->text())) {
        showSettings(m_password->text(),
                     QStringLiteral("  请输入提示问题及回答信息，如果密码遗忘可以找回！"),
                     m_newName);
        return;
    }
    m_mode = Mode::Recovery;
    setStatus(QStringLiteral("  请在回答框内输入您设定的答案！然后点击找回密码！"));
    m_button3->setText(QStringLiteral("返回"));
    m_settings->show();
    m_newName->setValue(selectedName());
    m_question->setValue(store.readText(text(field::question)));
    m_answer->setFocus();
    m_button2->setText(QStringLiteral("找回密码"));
    // The button still reads 进入 here; disabled, it allows neither a login nor a save until the
    // answer has been checked.
    m_button1->setEnabled(false);
}

// Selects the account file again before going to the remembered id, so it works whatever file was
// selected. False when either step fails.
bool LoginWindow::goToFoundAccount() {
    return m_context.store.select(QStringLiteral("yh")) && m_context.store.goToId(m_accountId);
}

void LoginWindow::recover() {
    store::RecordStore& store = m_context.store;
    // An account without an answer cannot be recovered by leaving the box empty.
    const QString stored = goToFoundAccount() ? store.readText(text(field::answer)) : QString();
    // An account that can no longer be found gives an empty text and ends here too. A wrong answer
    // brings no message, just the focus back in the box.
    if (stored.isEmpty() || !verifySecret(stored, m_answer->text())) {
        m_answer->setFocus();
        return;
    }
    // The password is never shown: the user sets a new one instead.
    showSettings(QString(), QStringLiteral("  请输入新密码，然后点击保存设置！"), m_newPassword);
}

// Fills the boxes from the store's current record, so callers must have gone to the account first:
// startSettings does it by name, recover by id.
void LoginWindow::showSettings(const QString& typedPassword, const QString& status,
                               QLineEdit* focus) {
    store::RecordStore& store = m_context.store;
    m_mode = Mode::Settings;
    m_settings->show();
    m_button1->setEnabled(true);
    m_button1->setText(QStringLiteral("保存设置"));
    m_button2->setText(QStringLiteral("设置密码"));
    m_button3->setText(QStringLiteral("返回"));
    m_newName->setValue(store.readText(text(field::name)));
    m_newPassword->setValue(typedPassword);
    // Has two uses in saveSettings: a new password equal to it counts as unchanged, and an empty
    // one tells that the user came through recovery.
    m_verifiedPassword = typedPassword;
    m_question->setValue(store.readText(text(field::question)));
    // The stored answer is a hash: the box starts empty and, left empty, keeps it.
    m_answer->clear();
    focus->setFocus();
    setStatus(status);
}

void LoginWindow::saveSettings() {
    store::RecordStore& store = m_context.store;
    // Must come before the comparison below. After recovery m_verifiedPassword is empty, so an
    // empty box would equal it and pass as an unchanged password.
    if (m_newPassword->text().isEmpty()) {
        m_context.platform.messageBox(QStringLiteral("密码不能为空！"), ui::MbIconError,
                                      QStringLiteral("错误！"));
        m_newPassword->setFocus();
        return;
    }
    QString error;
    // Stays invalid when the answer box is empty, which keeps the stored answer. The password
    // below has three outcomes: no value for a failure, an empty text to keep the stored one, and
    // otherwise the new secret.
    QVariant answer;
    // The password just typed to get here stays as stored, however long the initial one was.
    std::optional<QString> password =
        m_newPassword->text() == m_verifiedPassword
            ? std::optional<QString>(QString())
            : storedSecret(text(field::password), m_newPassword->text(), &error);
    if (password && !m_answer->text().isEmpty()) {
        if (auto hashed = storedSecret(text(field::answer), m_answer->text(), &error)) {
            answer = *hashed;
        } else {
            // A failed answer also withdraws the password, so the save below is refused as a whole
            // and no half of it is written.
            password.reset();
        }
    }
    if (password && !goToFoundAccount())
        error = QStringLiteral("没有当前记录");
    // Nobody is logged in yet: the entry is the account's own.
    store::LogEntry entry =
        app::logEntry(m_context, m_verifiedPassword.isEmpty() ? app::action::recoverPassword
                                                              : app::action::changePassword);
    // Read before modify, so the log entry carries the name the account had until now, even when
    // this save renames it.
    entry.operatorName = store.readText(text(field::name));
    entry.accountType = store.readText(text(field::type));
    entry.identify = false;
    // Names the two fields of this change that hold secrets, for the log entry.
    entry.secretFields = {text(field::password), text(field::answer)};
    // The values follow the account's field order: name, password, question, answer, type. An
    // invalid QVariant leaves its field as stored, so the user type cannot change here.
    const bool saved =
        password && error.isEmpty() &&
        store.modify({m_newName->text(), password->isEmpty() ? QVariant() : QVariant(*password),
                      m_question->text(), answer, QVariant()},
                     &entry);
    // On failure the settings stay open with everything typed, so the user can try again. An error
    // found here goes before the store's own.
    if (!saved) {
        if (error.isEmpty())
            error = store.lastError();
        m_context.platform.messageBox(
            QStringLiteral("修改密码失败！原因为“") + error + QStringLiteral("”。"),
            ui::MbIconError, QStringLiteral("错误"));
        return;
    }
    // A password or answer kept unchanged may still be stored in clear; it is hashed now.
    upgradeClearSecrets(store);
    m_context.platform.messageBox(QStringLiteral("修改成功！下次登陆时将启用新密码！"),
                                  ui::MbIconInformation);
    // A changed name must be in the list, or the account could not log in until the next start.
    fillNames(m_names->currentIndex());
    m_password->clear();
    showLogin();
    m_password->setFocus();
}

// Nothing has been written at this point, so going back simply drops what was typed.
void LoginWindow::back() {
    showLogin();
}

// The one way back to the login, for a save as well as for 返回. It restores each caption the click
// handlers go by.
void LoginWindow::showLogin() {
    m_mode = Mode::Login;
    m_button2->setText(QStringLiteral("设置密码"));
    m_settings->hide();
    m_button3->setText(QStringLiteral("退出"));
    // Needed after recovery, which disables this button.
    m_button1->setEnabled(true);
    m_button1->setText(QStringLiteral("进入"));
    // No typed secret stays behind in the hidden boxes.
    m_newPassword->clear();
    // Cleared together with the box, so a later visit to the settings cannot compare with another
    // account's password.
    m_verifiedPassword.clear();
    m_answer->clear();
    setStatus(app::dateGreeting(m_context.platform.today()));
}

}  // namespace accounts
