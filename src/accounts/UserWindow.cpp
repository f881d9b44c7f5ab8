/*
 * Edits the account file "yh" through a list of accounts and one side panel that serves both
 * adding and changing. The outer buttons open the panel or delete the highlighted account; the
 * panel's save button validates, hashes the secrets, writes the record and reloads the list.
 * Everything goes through the context's single record store, whose current file and current record
 * are shared state, so handlers select "yh" and move to their record before reading or writing. A
 * changed account is remembered by its id between opening the panel and saving. The file that was
 * current beforehand is noted at construction and restored at destruction.
 */
#include "accounts/UserWindow.h"

#include "accounts/core/AccountFile.h"
#include "app/Audit.h"
#include "app/Context.h"
#include "record/FieldEdit.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "ui/Platform.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace accounts {
namespace {

// An account change: never a secret in the log, and no birth record's identity.
store::LogEntry accountEntry(const app::Context& context, const char* action) {
    store::LogEntry entry = app::logEntry(context, action);
    entry.identify = false;
    entry.secretFields = {text(field::password), text(field::answer)};
    return entry;
}

}  // namespace
namespace {

QPushButton* button(const char* name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromUtf8(name));
    // QDialog would otherwise let Enter, pressed in one of the edit boxes, click an auto-default
    // button, which could save or delete without a deliberate click.
    b->setAutoDefault(false);
    return b;
}

// Typing stops at the width of an account field.
record::FieldEdit* editBox(const char16_t* name, QWidget* parent) {
    auto* edit = new record::FieldEdit(parent);
    edit->setObjectName(QString::fromUtf16(name));
    edit->setByteLimit(store::kAccountTypedWidth);
    return edit;
}

// A secret column shows only whether a value is set.
QString masked(const QString& stored) {
    // Six asterisks whatever the stored length, so the column does not reveal it; an empty secret
    // stays blank and can be told from one that is set.
    return stored.isEmpty() ? QString() : QStringLiteral("******");
}

}  // namespace

// Checks in panel order and stops at the first failure, so the message names one field at a time.
// The limit counts GBK bytes, not characters: with the 8-byte width, four Chinese characters fit
// and five, at 10 bytes, do not.
QString UserWindow::misfit() const {
    const std::pair<const char16_t*, QString> typed[] = {{field::name, m_name->text()},
                                                         {field::password, m_password->text()},
                                                         {field::question, m_question->text()},
                                                         {field::answer, m_answer->text()}};
    QString error;
    for (const auto& [field, value] : typed) {
        if (!fitsAccountField(text(field), value, &error))
            return error;
    }
    return {};
}

// The previous alias is read in the initializer list, before the body makes "yh" current; taken
// any later it would name the account file itself and the destructor could not restore the
// caller's file. The context is held by reference and used again in the destructor, so it must
// outlive the window.
UserWindow::UserWindow(app::Context& context, QWidget* parent)
    : QDialog(parent), m_context(context), m_previousAlias(context.store.currentAlias()) {
    setObjectName(QStringLiteral("UserWindow"));
    setWindowTitle(QStringLiteral("用户设置"));

    auto* listBox = new QGroupBox(QStringLiteral("用户设置"), this);
    listBox->setObjectName(QStringLiteral("密码修改"));
    m_list = new QTreeWidget(listBox);
    m_list->setObjectName(QStringLiteral("超级列表框1"));
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHeaderLabels({QStringLiteral("姓名"), QStringLiteral("密码"),
                             QStringLiteral("密码提示问题"), QStringLiteral("密码提示答案"),
                             QStringLiteral("用户类型")});
    const int widths[] = {60, 60, 90, 90, 60};
    for (int i = 0; i < 5; ++i)
        m_list->setColumnWidth(i, widths[i]);
    m_list->header()->setStretchLastSection(true);
    m_list->setMinimumSize(380, 220);
    (new QVBoxLayout(listBox))->addWidget(m_list);

    m_panel = new QGroupBox(QStringLiteral("用户设置"), this);
    m_panel->setObjectName(QStringLiteral("密码修改1"));
    m_name = editBox(u"用户名", m_panel);
    m_password = editBox(u"密码", m_panel);
    m_password->setEchoMode(QLineEdit::Password);
    m_question = editBox(u"提示问题", m_panel);
    m_answer = editBox(u"答案", m_panel);
    // Both radio buttons share the panel as parent, which makes them exclude each other; checking
    // one clears the other, so save needs to look at just one of them.
    m_administrator = new QRadioButton(QStringLiteral("管理员"), m_panel);
    m_administrator->setObjectName(QStringLiteral("单选框1"));
    m_ordinary = new QRadioButton(QStringLiteral("普通用户"), m_panel);
    m_ordinary->setObjectName(QStringLiteral("单选框2"));
    auto* types = new QHBoxLayout;
    types->addWidget(m_administrator);
    types->addWidget(m_ordinary);
    m_save = button("按钮7", QStringLiteral("添　加"), m_panel);
    m_back = button("按钮9", QStringLiteral("返　回"), m_panel);
    auto* panelButtons = new QHBoxLayout;
    panelButtons->addWidget(m_save);
    panelButtons->addWidget(m_back);
    auto* form = new QFormLayout(m_panel);
    form->addRow(QStringLiteral("用户名："), m_name);
    form->addRow(QStringLiteral("密　码："), m_password);
    form->addRow(QStringLiteral("提示问题："), m_question);
    form->addRow(QStringLiteral("答　案："), m_answer);
    form->addRow(QStringLiteral("类　型："), types);
    form->addRow(panelButtons);

    m_add = button("按钮1", QStringLiteral("添　加"), this);
    m_change = button("按钮5", QStringLiteral("修　改"), this);
    m_remove = button("按钮4", QStringLiteral("删　除"), this);
    m_quit = button("按钮3", QStringLiteral("退　出"), this);
    auto* outer = new QHBoxLayout;
    outer->addStretch();
    for (QPushButton* b : {m_add, m_change, m_remove, m_quit})
        outer->addWidget(b);

    auto* top = new QHBoxLayout;
    top->addWidget(listBox);
    top->addWidget(m_panel, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    // Ties the window's size to its contents, so it grows when the panel is shown and shrinks
    // again when the panel is hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(top);
    layout->addLayout(outer);

    connect(m_add, &QPushButton::clicked, this, &UserWindow::add);
    connect(m_change, &QPushButton::clicked, this, &UserWindow::change);
    connect(m_remove, &QPushButton::clicked, this, &UserWindow::remove);
    connect(m_save, &QPushButton::clicked, this, &UserWindow::save);
    connect(m_back, &QPushButton::clicked, this, &UserWindow::back);
    connect(m_quit, &QPushButton::clicked, this, &QDialog::accept);

    // Must come before fillList, which scans whatever file is current.
    m_context.store.select(QStringLiteral("yh"));
    m_panel->hide();
    fillList();
}

// An empty previous alias, or "yh" in any letter case, falls back to "sj", so closing the window
// does not deliberately leave the account file current. The same fallback applies when the earlier
// file can no longer be selected.
UserWindow::~UserWindow() {
    m_context.globals.editedAccountType.clear();
    // Normally "sj"; while query results are browsed, the results file, which must stay current.
    const QString previous =
        m_previousAlias.isEmpty() ||
                m_previousAlias.compare(QStringLiteral("yh"), Qt::CaseInsensitive) == 0
            ? QStringLiteral("sj")
            : m_previousAlias;
    if (!m_context.store.select(previous))
        m_context.store.select(QStringLiteral("sj"));
}

// Adds one row per scanned record, in scan order and without sorting. The handlers depend on this:
// they turn a row index straight into a record number, so filtering or sorting here would make
// them open or delete the wrong account.
void UserWindow::fillList() {
    m_list->clear();
    const QString name = text(field::name), password = text(field::password),
                  question = text(field::question), answer = text(field::answer),
                  type = text(field::type);
    QList<QTreeWidgetItem*> rows;
    const bool read = m_context.store.scan([&](int, const store::Record& r) {
        rows << new QTreeWidgetItem(QStringList{r.text(name), masked(r.text(password)),
                                                r.text(question), masked(r.text(answer)),
                                                r.text(type)});
        return true;
    });
    // The items are created without a parent; the list takes ownership here. Rows read before a
    // failed scan are still shown, followed by the error message.
    m_list->addTopLevelItems(rows);
    if (!read) {
        // A list cut short would hide accounts; say so rather than show it as whole.
        m_context.platform.messageBox(QStringLiteral("读取用户失败！原因为“") +
                                          m_context.store.lastError() + QStringLiteral("”。"),
                                      ui::MbIconError, QStringLiteral("错误！"));
    }
}

int UserWindow::chosenRow() const {
    // Only a row the user highlighted counts: the list makes a row current on its own when it
    // gets the focus, without highlighting it.
    const QList<QTreeWidgetItem*> chosen = m_list->selectedItems();
    // Gives -1 when nothing is highlighted, which the callers must test before using the row as a
    // record position.
    return chosen.isEmpty() ? -1 : m_list->indexOfTopLevelItem(chosen.constFirst());
}

// The caption given here is also the mode: save compares it to decide between adding and changing.
// The outer buttons stay disabled until closePanel, so no second operation can start and the
// window's quit button cannot be used while the panel is open.
void UserWindow::showPanel(const QString& saveCaption) {
    m_panel->show();
    m_save->setText(saveCaption);
    for (QPushButton* b : {m_add, m_quit, m_remove, m_change})
        b->setEnabled(false);
}

void UserWindow::closePanel() {
    m_panel->hide();
    for (QPushButton* b : {m_add, m_quit, m_remove, m_change})
        b->setEnabled(true);
}

void UserWindow::failure(const QString& message, const QString& reason, int flags) {
    m_context.platform.messageBox(
        message + QStringLiteral("原因为“") + reason + QStringLiteral("”。"), flags);
}

void UserWindow::add() {
    showPanel(QStringLiteral("添　加"));
    for (QLineEdit* edit : {m_name, m_password, m_question, m_answer})
        edit->clear();
    // A new account starts as an ordinary user, so administrator rights have to be chosen on
    // purpose.
    m_ordinary->setChecked(true);
    m_name->setFocus();
}

void UserWindow::change() {
    const int row = chosenRow();
    if (row < 0) {
        m_context.platform.messageBox(QStringLiteral("请先选择用户！"), ui::MbOk);
        return;
    }
    store::RecordStore& store = m_context.store;
    store.select(QStringLiteral("yh"));
    // Rows count from 0 and records from 1: the third row has index 2 and is record 4 - 1 = 3.
    store.go(row + 1);
    if (!store.current())
        return;
    // The list can still be clicked while the panel is open, so the id, not the row, identifies
    // the account when it is saved.
    m_changedId = store.current()->id();
    showPanel(QStringLiteral("修　改"));
    m_name->setValue(store.readText(text(field::name)));
    m_question->setValue(store.readText(text(field::question)));
    // Stored secrets are hashes: the boxes start empty and, left empty, keep them.
    m_password->clear();
    m_answer->clear();
    if (store.readText(text(field::type)) == text(kAdministrator)) {
        m_administrator->setChecked(true);
        m_context.globals.editedAccountType = text(kAdministrator);
    } else {
        m_ordinary->setChecked(true);
        m_context.globals.editedAccountType.clear();
    }
    m_name->setFocus();
}

void UserWindow::back() {
    closePanel();
}

// Dispatches to saveNew or saveChange, which report their own errors. On a refusal they return
// without closing the panel, so the typed texts remain for correction; on success they close it.
// The list is reloaded in either case, which also drops the highlight.
void UserWindow::save() {
    m_context.store.select(QStringLiteral("yh"));
    const QString type = m_administrator->isChecked() ? text(kAdministrator) : text(kOrdinaryUser);
    // The text must match the caption add passes to showPanel character for character, including
    // the wide space; any other caption is treated as a change.
    if (m_save->text() == QStringLiteral("添　加")) {
        saveNew(type);
    } else {
        saveChange(type);
    }
    // fillList reads the current file, so "yh" is selected once more after the save.
    m_context.store.select(QStringLiteral("yh"));
    m_context.globals.editedAccountType.clear();
    fillList();
}

void UserWindow::saveNew(const QString& type) {
    if (m_name->text().isEmpty()) {
        m_context.platform.messageBox(QStringLiteral("请输入用户名！"), ui::MbOk);
        return;
    }
    if (m_password->text().isEmpty()) {
        m_context.platform.messageBox(QStringLiteral("请输入密码！"), ui::MbOk);
        return;
    }
    // storedSecret checks the two secrets itself; this check is what covers the name and the
    // question, and it runs before anything is hashed.
    const QString typedMisfit = misfit();
    if (!typedMisfit.isEmpty())
        return failure(QStringLiteral("添加不成功！"), typedMisfit, ui::MbOk);
    const QString failed = QStringLiteral("添加不成功！请退出后重试！");
    QString error;
    const auto password = storedSecret(text(field::password), m_password->text(), &error);
    // The answer is hashed only if the password was, so testing the answer alone covers both and
    // the error keeps the first reason. An empty answer is allowed: it yields an empty string, not
    // nullopt.
    const auto answer =
        password ? storedSecret(text(field::answer), m_answer->text(), &error) : std::nullopt;
    if (!answer)
        return failure(failed, error, ui::MbOk);
    store::RecordStore& store = m_context.store;
    store::LogEntry entry = accountEntry(m_context, app::action::addUser);
    // Values go in the account file's field order: name, password, question, answer, type.
    if (!store.append({m_name->text(), *password, m_question->text(), *answer, type}, &entry)) {
        return failure(failed, store.lastError(), ui::MbOk);
    }
    m_context.platform.messageBox(QStringLiteral("用户添加成功！"), ui::MbIconInformation,
                                  QStringLiteral("恭喜！"));
    closePanel();
}

// Runs its checks against the stored record before writing, so the record must be made current
// first. The order matters: the administrator rule and the empty-password rule come before the
// hashing, and a single modify then writes all fields together.
void UserWindow::saveChange(const QString& type) {
    store::RecordStore& store = m_context.store;
    const QString failed = QStringLiteral("修改不成功！请退出后重试！");
    if (!store.goToId(m_changedId))
        return failure(failed, QStringLiteral("没有当前记录"), ui::MbIconInformation);
    // The rule reads the stored type, so a refused demotion stays refused on a second click.
    const QString admin = text(kAdministrator);
    // With two administrators the count is 2 and one may be demoted; the next attempt finds 1 and
    // is refused. A failed count gives -1, which is refused as well.
    if (store.readText(text(field::type)) == admin && type != admin &&
        countAdministrators(store) <= 1) {
        m_context.platform.messageBox(QStringLiteral("您必须保留一个管理员！"), ui::MbOk);
        return;
    }
    // An empty box keeps the stored password, but never an empty one.
    if (m_password->text().isEmpty() && store.readText(text(field::password)).isEmpty()) {
        m_context.platform.messageBox(QStringLiteral("密码不能为空！"), ui::MbIconError,
                                      QStringLiteral("错误！"));
        m_password->setFocus();
        return;
    }
    const QString typedMisfit = misfit();
    if (!typedMisfit.isEmpty())
        return failure(QStringLiteral("修改不成功！"), typedMisfit, ui::MbIconInformation);
    QString error;
    // A QVariant left invalid tells modify to keep the stored value, so an empty box does not
    // overwrite a secret with an empty string.
    QVariant password, answer;
    if (!m_password->text().isEmpty()) {
        const auto hashed = storedSecret(text(field::password), m_password->text(), &error);
        if (!hashed)
            return failure(failed, error, ui::MbIconInformation);
        password = *hashed;
    }
    if (!m_answer->text().isEmpty()) {
        const auto hashed = storedSecret(text(field::answer), m_answer->text(), &error);
        if (!hashed)
            return failure(failed, error, ui::MbIconInformation);
        answer = *hashed;
    }
    store::LogEntry entry = accountEntry(m_context, app::action::changeUser);
    // Read before modify, so the log entry carries the account's old name even when the change
    // renames it.
    entry.details = store.readText(text(field::name));
    if (!store.modify({m_name->text(), password, m_question->text(), answer, type}, &entry)) {
        return failure(failed, store.lastError(), ui::MbIconInformation);
    }
    // Secrets an older account file still holds in clear are hashed along the way.
    upgradeClearSecrets(store);
    m_context.platform.messageBox(QStringLiteral("修改成功！"), ui::MbIconInformation,
                                  QStringLiteral("恭喜！"));
    closePanel();
}

// Both rules are tested before anything is marked. A sole administrator is refused even when
// ordinary accounts remain, and an unreadable file is refused too, since its count of -1 is not
// above 1.
void UserWindow::remove() {
    const int row = chosenRow();
    if (row < 0) {
        m_context.platform.messageBox(QStringLiteral("请先选择用户！"), ui::MbOk);
        return;
    }
    store::RecordStore& store = m_context.store;
    store.select(QStringLiteral("yh"));
    store.go(row + 1);
    if (store.readText(text(field::type)) == text(kAdministrator) &&
        countAdministrators(store) <= 1) {
        m_context.platform.messageBox(QStringLiteral("您必须保留一个管理员！"), ui::MbOk);
        return;
    }
    // A single administrator has already been refused above, so this catches a file whose one
    // remaining record is of another type.
    if (store.recordCount() == 1) {
        m_context.platform.messageBox(QStringLiteral("最后一个用户不可以删除！"), ui::MbOk);
        return;
    }
    store::LogEntry marked = accountEntry(m_context, app::action::removeUser);
    // The name has to be taken while the record is still current and unmarked; afterwards the log
    // could not say who was removed.
    marked.details = store.readText(text(field::name));
    // The mark and its entry go together; pack then only clears out what is marked.
    if (!store.remove(&marked) || !store.pack()) {
        m_context.platform.messageBox(
            QStringLiteral("删除不成功！原因为“") + store.lastError() + QStringLiteral("”。"),
            ui::MbIconError, QStringLiteral("错误！"));
    }
    // Reloaded after failure as well, because the mark may have succeeded and only the pack
    // failed.
    fillList();
}

}  // namespace accounts
