/*
 * Drives the main window of the record program: it builds the menus, toolbar and status bar around
 * the record form and carries out their commands. An edit mode (idle, adding or modifying) in the
 * shared globals decides which commands are enabled and what a save does. User edits in the form
 * switch it to modifying, while program updates run under a nesting counter that silences that
 * detection. Steps that leave a record first settle pending edits, then change the store's
 * position, and then refresh form, list and counter from it. With a shared server, a timer and a
 * listener also take in what other desks wrote.
 */
#include "record/MainWindow.h"

#include "app/Audit.h"
#include "app/Context.h"
#include "app/Settings.h"
#include "app/Texts.h"
#include "record/AboutWindow.h"
#include "record/ChangeLogWindow.h"
#include "record/FieldEdit.h"
#include "record/HelpLinks.h"
#include "record/RecordForm.h"
#include "record/RecordListModel.h"
#include "record/RecordListView.h"
#include "record/SaveWarnings.h"
#include "record/TemplateWindow.h"
#include "record/core/IdNumber.h"
#include "store/core/BirthFields.h"
#include "store/core/RecordStore.h"
#include "store/core/Text.h"
#include "store/server/PgConnection.h"
#include "store/server/ServerTable.h"
#include "ui/KeptLooksBar.h"
#include "ui/Platform.h"

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHash>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace record {
namespace {

// The commands whose enabled state follows the edit mode.
enum class Command {
    // Marks toolbar entries that stay enabled in each mode; buildToolbar does not register their
    // actions, so applyCommands never touches them.
    None,
    Add,
    Modify,
    Save,
    Undo,
    Delete,
    Query,
    First,
    Previous,
    Next,
    Last,
    Print
};

// Which commands each edit mode enables.
const struct {
    // The flags stand in the order idle, adding, modifying. Save is {false, true, true}: off with
    // nothing to save, on during both kinds of editing. Add and the moves stay on while modifying
    // because their handlers settle the pending edit through ConfirmPendingChanges first.
    Command command;
    bool idle, adding, modifying;
} kCommandStates[] = {
    {Command::Add, true, false, true},    {Command::Modify, true, true, false},
    {Command::Save, false, true, true},   {Command::Undo, false, true, true},
    {Command::Delete, true, false, true}, {Command::Query, true, false, true},
    {Command::First, true, false, true},  {Command::Previous, true, false, true},
    {Command::Next, true, false, true},   {Command::Last, true, false, true},
    {Command::Print, true, false, true},
};

struct ToolbarEntry {
    const char16_t* caption;  // null for a separator
    QStyle::StandardPixmap icon;
    Command command = Command::None;
};

// The order here is the order on screen, and separators count as entries. An entry's index is
// therefore also its index in m_toolbarButtons, which dispatchToolbar relies on. A caption changed
// here must be changed in dispatchToolbar too, since the command is chosen by that text.
const ToolbarEntry kToolbar[] = {
    {u"添加", QStyle::SP_FileIcon, Command::Add},
    {u"修改", QStyle::SP_FileDialogDetailedView, Command::Modify},
    {u"保存", QStyle::SP_DialogSaveButton, Command::Save},
    {u"还原", QStyle::SP_ArrowBack, Command::Undo},
    {u"删除", QStyle::SP_TrashIcon, Command::Delete},
    {u"查询", QStyle::SP_FileDialogContentsView, Command::Query},
    {nullptr, QStyle::SP_CustomBase},
    {u"首记录", QStyle::SP_MediaSkipBackward, Command::First},
    {u"上一记录", QStyle::SP_MediaSeekBackward, Command::Previous},
    {u"下一记录", QStyle::SP_MediaSeekForward, Command::Next},
    {u"尾记录", QStyle::SP_MediaSkipForward, Command::Last},
    {nullptr, QStyle::SP_CustomBase},
    {u"打印", QStyle::SP_DriveFDIcon, Command::Print},
    {u"报表打印预览", QStyle::SP_FileDialogInfoView},
    {nullptr, QStyle::SP_CustomBase},
    {u"参数设置", QStyle::SP_FileDialogListView},
    {u"报表设置", QStyle::SP_FileDialogDetailedView},
    {u"用户设置", QStyle::SP_DirHomeIcon},
    {nullptr, QStyle::SP_CustomBase},
    {u"退出", QStyle::SP_DialogCloseButton},
    {u"预览", QStyle::SP_FileDialogContentsView},
};

const QString kFileMenu = QStringLiteral("文件(&F)");
// Alias of the file that new records go into. Query results are browsed in another file, so code
// that means the main records has to compare with or select this alias first.
const QString kSj = QStringLiteral("sj");
using app::EditMode;
namespace birth = store::birth;

// The text must end with a null character, as the u"" literals used here do, because no length is
// passed.
QString str(const char16_t* text) {
    return QString::fromUtf16(text);
}

// Counts nested program updates of the form, during which no edit is detected.
class Filling {
public:
    // The counter is raised for the lifetime of the object, so every way out of a scope lowers it
    // again. A counter rather than a flag lets ShowCurrentRecord run inside another guarded
    // update: the depth goes 1, 2, 1, and detection stays off until the outer guard ends as well.
    explicit Filling(int& depth) : m_depth(depth) { ++m_depth; }
    ~Filling() { --m_depth; }
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

private:
    int& m_depth;
};

// A toolbar that lays its buttons out again only when an action changes in a way that can move
// them. Qt's lays out every button (and then the whole window) when an action is only enabled
// or disabled, which every save does to several of them.
class CommandBar : public ui::KeptLooksBar {
public:
    using ui::KeptLooksBar::KeptLooksBar;

protected:
    // Remembers the last shape of each action and drops a change event whose shape is the same as
    // before. Enabling Save, for example, alters none of the compared values, so the base toolbar
    // never hears of it. Added actions always pass on, since only ActionChanged can be dropped.
    void actionEvent(QActionEvent* event) override {
        auto* action = static_cast<QAction*>(event->action());
        if (event->type() == QEvent::ActionRemoved) {
            // The key is a bare pointer, so the entry must go with the action; otherwise a later
            // action at the same address could be matched with an old shape.
            m_shapes.remove(action);
        } else {
            const Shape now = shape(action);
            const auto known = m_shapes.constFind(action);
            const bool same = known != m_shapes.constEnd() && *known == now;
            // Stored before the early return and also for added actions, so the first change after
            // an action joins the bar already has something to compare with.
            m_shapes.insert(action, now);
            if (event->type() == QEvent::ActionChanged && same)
                return;
        }
        ui::KeptLooksBar::actionEvent(event);
    }

private:
    // What a button's size and place follow; the enabled state is not among them.
    struct Shape {
        bool visible = false;
        bool separator = false;
        QString text;
        QString iconText;
        // The icon's cache key stands in for its picture: comparing one number is enough to notice
        // that another icon was set.
        qint64 icon = 0;
        QFont font;
        bool menu = false;
        bool operator==(const Shape&) const = default;
    };
    // The values follow the declaration order of Shape's fields, because the result is built by
    // position. A new field has to be added at the same place in both.
    static Shape shape(const QAction* action) {
        return {action->isVisible(),      action->isSeparator(),     action->text(),
                action->iconText(),       action->icon().cacheKey(), action->font(),
                action->menu() != nullptr};
    }
    QHash<const QAction*, Shape> m_shapes;
};

}  // namespace

// The order of the steps matters. The form must exist before connectChangeTracking wires its
// boxes, and the menus and toolbar must have registered their actions before applyCommands sets
// the idle state on them. The server is followed last, when the form and panes its updates write
// to are in place.
MainWindow::MainWindow(app::Context& context, QWidget* parent)
    : QMainWindow(parent), m_context(context), m_operations(context.store) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(ui::programCaption());
    buildMenus();
    buildToolbar();
    m_form = new RecordForm(this);
    m_form->setObjectName(QStringLiteral("记录表单"));
    m_form->setFixedSize(696, 452);
    setCentralWidget(m_form);
    buildStatusBar();
    connectChangeTracking();
    // The form takes 452 of the 550 pixels in height, which leaves 98 for the menu bar, the
    // toolbar and the status bar together. A taller toolbar or status bar has to fit into that
    // share.
    setFixedSize(696, 550);
    m_clock = new QTimer(this);
    m_clock->setObjectName(QStringLiteral("时钟1"));
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &MainWindow::tickClock);
    m_clock->start();
    // Entries of saves wait beside their records (one file commits, not two) and move into the
    // change log at the next tick after them.
    auto* settle = new QTimer(this);
    settle->setInterval(2000);
    connect(settle, &QTimer::timeout, this, [this] {
        // A log held by another program makes each try wait; after a failure the desk lets
        // the entries wait a while before it tries again.
        if (m_context.store.stagedEntries() == 0 || !m_nextSettleTry.hasExpired())
            return;
        // After a failure the timer keeps firing every 2 seconds, but the check above turns the
        // ticks away until 30 seconds have passed. The entries stay staged meanwhile.
        if (!m_context.store.settleLog())
            m_nextSettleTry.setRemainingTime(30000);
    });
    settle->start();
    tickClock();
    applyCommands(EditMode::Idle);
    if (m_context.server)
        followServer();
}

MainWindow::~MainWindow() = default;

// ---------------------------------------------------------------------------------------------
// Menus, toolbar, status bar

void MainWindow::buildMenus() {
    // Creates an item, connects it and hands the action back, so that the caller can register it
    // under its command or give it a shortcut. Items whose result is ignored do not follow the
    // edit mode.
    const auto add = [this](QMenu* menu, const char16_t* caption, auto slot) {
        QAction* action = menu->addAction(str(caption));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    QMenu* file = menuBar()->addMenu(kFileMenu);
    m_commandItems[int(Command::Add)] = add(file, u"添加", [this] { StartAdding(); });
    m_commandItems[int(Command::Modify)] = add(file, u"修改", [this] { EnterModifyMode(); });
    m_commandItems[int(Command::Save)] = add(file, u"保存", [this] { SaveCommand(); });
    m_commandItems[int(Command::Undo)] = add(file, u"撤消", [this] { UndoEdit(); });
    // The menu passes true and the toolbar false; DeleteCommand treats the last record of a query
    // result differently for the two.
    m_commandItems[int(Command::Delete)] = add(file, u"删除", [this] { DeleteCommand(true); });
    add(file, u"预览", [this] { runFeature(app::command::certificatePreview); });
    file->addSeparator();
    add(file, u"退出", [this] { ExitCommand(); });

    QMenu* settings = menuBar()->addMenu(QStringLiteral("设置(&S)"));
    add(settings, u"用户设置", [this] { runFeature(app::command::users); });
    add(settings, u"参数设置", [this] { openTemplateWindow(); });
    add(settings, u"定位设置", [this] { runFeature(app::command::printPosition); });

    QMenu* tools = menuBar()->addMenu(QStringLiteral("工具(&G)"));
    add(tools, u"数据备份", [this] { runFeature(app::command::backup); });
    add(tools, u"数据恢复", [this] { runFeature(app::command::restore); });
    add(tools, u"数据合并", [this] { runFeature(app::command::merge); });
    add(tools, u"数据库导出为EXCL", [this] { runFeature(app::command::exportSheet); });
    tools->addSeparator();
    add(tools, u"操作日志", [this] { openChangeLog(); });
    QAction* history = add(tools, u"记录历史", [this] { openRecordHistory(); });
    history->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    // Reachable from the form by its shortcut even while the menu is closed.
    addAction(history);

    QMenu* report = menuBar()->addMenu(QStringLiteral("报表(&B)"));
    add(report, u"参数设置", [this] { runFeature(app::command::reportSettings); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    add(help, u"去主页", [this] { openHomePage(m_context.platform); });
    add(help, u"提建议", [this] { openSuggestionMail(m_context.platform); });
    help->addSeparator();
    add(help, u"关于", [this] { openAboutWindow(); });
}

void MainWindow::buildToolbar() {
    m_toolbar = new CommandBar(QStringLiteral("工具条1"), this);
    addToolBar(m_toolbar);
    m_toolbar->setObjectName(QStringLiteral("工具条1"));
    // Its panel fills it whole, so the window under it is not painted again with its buttons.
    m_toolbar->setAttribute(Qt::WA_OpaquePaintEvent);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(18, 18));
    // Twenty entries with their captions fit the window's width only without extra padding.
    m_toolbar->setStyleSheet(QStringLiteral("QToolButton { padding: 0px 2px; margin: 0px; }"));
    m_toolbar->layout()->setSpacing(0);
    m_toolbar->layout()->setContentsMargins(2, 0, 2, 0);
    for (int i = 0; i < static_cast<int>(std::size(kToolbar)); ++i) {
        const auto& entry = kToolbar[i];
        if (!entry.caption) {
            // Separators are kept in the list too, so positions in m_toolbarButtons and kToolbar
            // stay the same.
            m_toolbarButtons << m_toolbar->addSeparator();
            continue;
        }
        QAction* action =
            m_toolbar->addAction(style()->standardIcon(entry.icon), str(entry.caption));
        // The index is captured by value, since the loop variable is gone by the time the button
        // is pressed.
        connect(action, &QAction::triggered, this, [this, i] { dispatchToolbar(i); });
        if (QWidget* button = m_toolbar->widgetForAction(action)) {
            // Fixed in both directions, a button whose action changes state asks for no new
            // layout of the toolbar.
            button->setFixedSize(
                std::max(28, button->fontMetrics().horizontalAdvance(action->text()) + 4),
                button->sizeHint().height());
        }
        m_toolbarButtons << action;
        if (entry.command != Command::None)
            m_commandButtons[int(entry.command)] = action;
    }
}

void MainWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("状态条1"));
    bar->setSizeGripEnabled(false);
    // Widths of the record counter, the operator pane and the clock, 679 pixels in all. The
    // adjustment below only shifts pixels from the second to the first, so the sum stays. If the
    // counter needs 130, for example, 24 move over and the widths become 130, 411 and 138.
    int widths[] = {106, 435, 138};
    for (int i = 0; i < 3; ++i) {
        auto* pane = new QLabel(bar);
        // Filled, so that a new text paints the pane alone and not the status bar under it.
        pane->setAutoFillBackground(true);
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        // An operator's name is shown as it stands, never as markup.
        pane->setTextFormat(Qt::PlainText);
        bar->addWidget(pane);
        m_panes << pane;
    }
    // The counter of a file of millions of records needs more than 106 pixels; the operator
    // pane beside it has room to spare and gives it up.
    m_panes[0]->setText(QStringLiteral(" 记录数：9999999/9999999"));
    const int more = std::max(0, m_panes[0]->sizeHint().width() - widths[0]);
    m_panes[0]->clear();
    widths[0] += more;
    widths[1] -= more;
    // Fixed in both directions, a pane's new text asks for no new layout of the window, which
    // would cost more than the save that changed the counter.
    for (int i = 0; i < m_panes.size(); ++i)
        m_panes[i]->setFixedSize(widths[i], m_panes[i]->sizeHint().height());
}

// Returns null for an index outside the bar. A separator's position gives its action, which has no
// caption that dispatchToolbar knows.
QAction* MainWindow::toolbarButton(int index) const {
    return index >= 0 && index < m_toolbarButtons.size() ? m_toolbarButtons[index] : nullptr;
}

// The title has to match the whole caption with its mnemonic, such as "文件(&F)"; a title without
// "(&F)" finds nothing and gives null.
QMenu* MainWindow::menu(const QString& title) const {
    for (QAction* action : menuBar()->actions()) {
        if (action->text() == title)
            return action->menu();
    }
    return nullptr;
}

QAction* MainWindow::menuItem(const QString& menuTitle, const QString& item) const {
    if (QMenu* m = menu(menuTitle)) {
        for (QAction* action : m->actions()) {
            if (action->text() == item)
                return action;
        }
    }
    return nullptr;
}

QString MainWindow::statusPane(int index) const {
    return index >= 0 && index < m_panes.size() ? m_panes[index]->text() : QString();
}

void MainWindow::setStatusPane(int index, const QString& text) {
    if (index >= 0 && index < m_panes.size())
        m_panes[index]->setText(text);
}

void MainWindow::tickClock() {
    setStatusPane(2, app::clockText(m_context.platform.now().time()));
}

// The list of restricted commands is asked first, so the refusal message appears only for a
// command on that list. Query, printing and the two previews are not on it and run for every user
// type.
void MainWindow::runFeature(const char* command) {
    if (!administratorOnly(command) || mayRunAdministratorCommand())
        m_context.runCommand(QString::fromLatin1(command));
}

// Compares the characters and not the pointers, so a command name that comes from another place
// still matches. A new feature reserved for administrators has to be added to this list; one that
// is missing from it runs for everyone.
bool MainWindow::administratorOnly(const char* command) {
    for (const char* only : {app::command::users, app::command::printPosition, app::command::backup,
                             app::command::restore, app::command::merge, app::command::exportSheet,
                             app::command::reportSettings}) {
        if (qstrcmp(command, only) == 0)
            return true;
    }
    return false;
}

// The rights are checked when a command runs, not only by the menus and buttons hidden at login.
bool MainWindow::mayRunAdministratorCommand() {
    // Only this exact text counts as an administrator; an empty or unknown user type is refused.
    // currentOperator uses the same comparison, so the two must change together.
    if (m_context.globals.userType == QStringLiteral("管理员"))
        return true;
    showMessage(QStringLiteral("对不起，您无权使用此功能！"), ui::MbOk);
    return false;
}

// Sets buttons and menu items alike from one column of kCommandStates. Commands such as Query and
// the four moves have a button but no menu item, hence the null checks. It does not change the
// mode itself: callers pair it with setMode.
void MainWindow::applyCommands(EditMode column) {
    for (const auto& state : kCommandStates) {
        const bool on = column == EditMode::Idle     ? state.idle
                        : column == EditMode::Adding ? state.adding
                                                     : state.modifying;
        if (QAction* button = m_commandButtons.value(int(state.command)))
            button->setEnabled(on);
        if (QAction* item = m_commandItems.value(int(state.command)))
            item->setEnabled(on);
    }
}

void MainWindow::dispatchToolbar(int index) {
    QAction* button = toolbarButton(index);
    // A disabled command is turned away here as well, so a caller that passes an index directly
    // cannot get round the edit mode.
    if (!button || !button->isEnabled())
        return;
    // Dispatch goes by caption, not by position.
    const QString caption = button->text();
    if (caption == QStringLiteral("添加")) {
        StartAdding();
    } else if (caption == QStringLiteral("修改")) {
        EnterModifyMode();
    } else if (caption == QStringLiteral("保存")) {
        SaveCommand();
    } else if (caption == QStringLiteral("还原")) {
        UndoEdit();
    } else if (caption == QStringLiteral("删除")) {
        DeleteCommand(false);
    } else if (caption == QStringLiteral("查询")) {
        runFeature(app::command::query);
    } else if (caption == QStringLiteral("首记录")) {
        GoFirst();
    } else if (caption == QStringLiteral("上一记录")) {
        GoPrevious();
    } else if (caption == QStringLiteral("下一记录")) {
        GoNext();
    } else if (caption == QStringLiteral("尾记录")) {
        GoLast();
    } else if (caption == QStringLiteral("打印")) {
        runFeature(app::command::print);
    } else if (caption == QStringLiteral("预览")) {
        runFeature(app::command::certificatePreview);
    } else if (caption == QStringLiteral("报表打印预览")) {
        runFeature(app::command::registerPreview);
    } else if (caption == QStringLiteral("参数设置")) {
        openTemplateWindow();
    } else if (caption == QStringLiteral("报表设置")) {
        runFeature(app::command::reportSettings);
    } else if (caption == QStringLiteral("用户设置")) {
        runFeature(app::command::users);
    } else if (caption == QStringLiteral("退出")) {
        ExitCommand();
    }
}

void MainWindow::showMessage(const QString& text, int flags, const QString& title) {
    m_context.platform.messageBox(text, flags, title);
}

// ---------------------------------------------------------------------------------------------
// Showing

EditMode MainWindow::mode() const {
    return m_context.globals.editMode;
}
void MainWindow::setMode(EditMode mode) {
    m_context.globals.editMode = mode;
}

QString MainWindow::storedText(const QString& field) const {
    return m_context.store.readText(field);
}

// Fills the whole form from the store's current record. The guard keeps the text and selection
// changes from being taken for user edits. It does not touch the edit mode, so a caller that drops
// or finishes an edit has to end the mode itself.
void MainWindow::ShowCurrentRecord() {
    Filling filling(m_filling);
    store::RecordStore& store = m_context.store;
    const QString operatorName = store.readText(birth::recordOperator);
    if (store.readYes(birth::voided)) {
        m_form->operatorLine()->setText(QStringLiteral("该记录操作员：") + operatorName +
                                        QStringLiteral("　该记录已作废！"));
        // The hidden checkbox carries meaning beyond its look: SaveModifiedRecord reads isHidden
        // to keep a void record void. Showing the box for such a record would lose that on the
        // next save.
        m_form->voidBox()->hide();
    } else {
        m_form->operatorLine()->setText(QStringLiteral("该记录操作员：") + operatorName);
        m_form->voidBox()->show();
        m_form->voidBox()->setChecked(false);
    }
    m_form->showValues([&store](const QString& field) { return store.read(field); });
    // Comes after the values are in the form and records which record they belong to; UndoEdit and
    // showChangedElsewhere later go back to it.
    m_operations.noteShown();
    showListHighlight();
}

void MainWindow::showListHighlight() {
    const store::RecordStore& store = m_context.store;
    const bool listed = store.currentAlias().compare(m_listAlias, Qt::CaseInsensitive) == 0;
    // Record numbers start at 1 and list rows at 0, so record 5 is row 4. The row is -1, meaning
    // no highlight, when the list shows another file than the current one or the store stands past
    // its last record.
    m_listRow = listed && !store.pastEnd() ? store.recordNumber() - 1 : -1;
    m_form->list()->showRow(m_listRow);
}

void MainWindow::RefreshRecordList() {
    RefreshRecordList(RecordListModel::Change::Any, -1);
}

// Brings the list in line with the current file. The change and row tell the model what happened
// to which row; the version without arguments passes Any and -1 for an unknown change. The current
// record number is remembered on the way, as the place to come back to.
void MainWindow::RefreshRecordList(RecordListModel::Change change, int row) {
    Filling filling(m_filling);
    store::RecordStore& store = m_context.store;
    m_context.globals.rememberedRecord = store.recordNumber();
    m_form->listModel()->follow(store, change, row);
    // Must be set before showListHighlight, which compares it with the current alias and would
    // otherwise take the highlight away after a change of file.
    m_listAlias = store.currentAlias();
    showListHighlight();
}

void MainWindow::ShowRecordCounter() {
    const store::RecordStore& store = m_context.store;
    setStatusPane(
        0, QStringLiteral(" 记录数：%1/%2").arg(store.recordNumber()).arg(store.recordCount()));
}

void MainWindow::setHint(const QString& text) {
    m_form->hint()->setText(text);
}
QString MainWindow::hint() const {
    return m_form->hint()->text();
}

QString MainWindow::resultsMarker() const {
    return QStringLiteral(" 操作员：") + m_context.globals.operatorName +
           QStringLiteral("    右键单击退出查询！");
}

// Switches the flag in the record operations and the text of the operator pane together, so the
// pane's note about leaving the query by a right click appears exactly while results are shown.
void MainWindow::setResultsMode(bool on) {
    m_operations.setResultsMode(on);
    setStatusPane(
        1, on ? resultsMarker() : QStringLiteral(" 操作员：") + m_context.globals.operatorName);
}

Operator MainWindow::currentOperator() const {
    return {m_context.globals.operatorName, m_context.globals.userType == QStringLiteral("管理员")};
}

// ---------------------------------------------------------------------------------------------
// Edit modes and change tracking

void MainWindow::EnterModifyMode() {
    if (mode() == EditMode::Adding)
        return;
    applyCommands(EditMode::Modifying);
    setMode(EditMode::Modifying);
}

bool MainWindow::MayChangeRecord() {
    return m_operations.checkChange(currentOperator()).ok();
}

// Returns true when the caller may leave the current record and false when it must stay. With
// nothing pending it is true without a question. An answer other than Yes drops the edit and goes
// on; after Yes the result depends on the save, so a missing field or a refusal keeps the user on
// the record.
bool MainWindow::ConfirmPendingChanges() {
    if (mode() == EditMode::Modifying) {
        const bool save =
            m_context.platform.messageBox(QStringLiteral("记录已被修改，是否保存！"),
                                          ui::MbYesNo | ui::MbIconQuestion,
                                          QStringLiteral("询问！")) == ui::Answer::Yes;
        if (!save) {
            UndoEdit();
            return true;
        }
        return SaveModifiedRecord();
    }
    if (mode() == EditMode::Adding) {
        const bool save =
            m_context.platform.messageBox(QStringLiteral("新记录尚未保存，是否保存？"),
                                          ui::MbYesNo | ui::MbIconQuestion,
                                          QStringLiteral("询问！")) == ui::Answer::Yes;
        if (!save) {
            UndoEdit();
            return true;
        }
        if (!AddRecord())
            return false;
        // AddRecord sets only the mode; the commands, counter and list are brought up to date
        // here, as SaveCommand does after its own add.
        afterRecordAdded();
        return true;
    }
    return true;
}

// Starts an edit only if the new value is not the stored one, so choosing the value a record
// already has leaves the mode idle. It does nothing during program updates or when an edit is
// already under way.
void MainWindow::enterIfDiffers(const QString& field, const QString& value) {
    if (m_filling || !idle())
        return;
    if (value != storedText(field))
        EnterModifyMode();
}

// Unlike enterIfDiffers this compares nothing: a typed character starts an edit even if the text
// ends up as it was.
void MainWindow::typed() {
    if (m_filling || !idle())
        return;
    EnterModifyMode();
}

// Wires each input to one of two detectors: typing in a text box starts an edit at once, while
// combos, most radios and boxes the program also fills compare with the stored value. Signals such
// as textChanged fire for program updates as well, so their handlers depend on the Filling guard.
void MainWindow::connectChangeTracking() {
    RecordForm* f = m_form;
    for (auto it = f->edits().cbegin(); it != f->edits().cend(); ++it) {
        // The category box is left out because it has its own textChanged connection below, which
        // compares its text with the stored category.
        if (it.key() != QStringLiteral("出生地点分类")) {
            connect(it.value(), &FieldEdit::characterTyped, this, &MainWindow::typed);
            // Paste, drag and drop and undo change the text without a typed character.
            connect(it.value(), &QLineEdit::textEdited, this, &MainWindow::typed);
        }
    }
    connect(f->edit(QStringLiteral("家庭住址")), &QLineEdit::textChanged, this,
            [this](const QString& text) { enterIfDiffers(birth::homeAddress, text); });
    connect(f->categoryBox(), &QLineEdit::textChanged, this,
            [this](const QString& text) { enterIfDiffers(birth::placeCategory, text); });
    connect(f->remarks(), &QPlainTextEdit::textChanged, this,
            [this] { enterIfDiffers(birth::remarks, m_form->remarks()->toPlainText()); });
    for (auto it = f->combos().cbegin(); it != f->combos().cend(); ++it) {
        QComboBox* combo = it.value();
        const QString field = RecordForm::comboField(it.key());
        connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, field](int index) {
            // A combo without a selection reports index -1, which is not a value the user chose.
            if (index >= 0)
                enterIfDiffers(field, combo->itemText(index));
        });
    }
    // The sex radios compare with the opposite value: an unknown stored sex is no change.
    connect(f->radio(QStringLiteral("单选框1")), &QRadioButton::clicked, this, [this] {
        if (!idle() || m_filling)
            return;
        if (storedText(birth::sex) == QStringLiteral("女"))
            EnterModifyMode();
    });
    connect(f->radio(QStringLiteral("单选框2")), &QRadioButton::clicked, this, [this] {
        if (!idle() || m_filling)
            return;
        if (storedText(birth::sex) == QStringLiteral("男"))
            EnterModifyMode();
    });
    // Radio captions paired with the field they belong to. The caption itself is the value
    // compared with the stored text, so a click on "有" starts an edit unless "有" is what 畸形
    // already holds.
    const struct {
        const char16_t* radio;
        const char16_t* field;
    } compared[] = {{u"有", u"畸形"},         {u"无", u"畸形"},          {u"是", u"计划生育"},
                    {u"否", u"计划生育"},     {u"单选框3", u"健康状况"}, {u"单选框4", u"健康状况"},
                    {u"单选框5", u"健康状况"}};
    for (const auto& c : compared) {
        QRadioButton* radio = f->radio(str(c.radio));
        const QString field = str(c.field);
        connect(radio, &QRadioButton::clicked, this,
                [this, radio, field] { enterIfDiffers(field, radio->text()); });
    }
    for (const char16_t* name : {u"单选框6", u"单选框7", u"单选框8"}) {
        QRadioButton* radio = f->radio(str(name));
        connect(radio, &QRadioButton::clicked, this, [this, radio] {
            // The comparison has to come before the guard: enterIfDiffers returns at once while
            // m_filling is raised, so in the other order a click here would never start an edit.
            // The guard then covers choosePlace, whose changes to the form are not edits of their
            // own.
            enterIfDiffers(birth::placeCategory, radio->text());
            Filling filling(m_filling);
            m_form->choosePlace(radio);
        });
    }
    connect(f->radio(QStringLiteral("单选框9")), &QRadioButton::clicked, this, [this] {
        typed();
        Filling filling(m_filling);
        m_form->chooseOtherPlace();
    });
    connect(f->categoryBox(), &FieldEdit::focusLost, this, &MainWindow::categoryBoxLeft);
    connect(f->reissueBox(), &QCheckBox::clicked, this, &MainWindow::reissueBoxClicked);
    connect(f->voidBox(), &QCheckBox::clicked, this, &MainWindow::voidBoxClicked);
    // Leaving the number's box works out the age again, whether or not the number was changed.
    connect(f->edit(QStringLiteral("母亲身份证")), &FieldEdit::focusLost, this,
            [this] { DeriveParentAge(Parent::Mother); });
    connect(f->edit(QStringLiteral("父亲身份证")), &FieldEdit::focusLost, this,
            [this] { DeriveParentAge(Parent::Father); });
    connect(f->list(), &RecordListView::rowChosen, this, &MainWindow::listRowChosen);
}

// Decides what happens when the user leaves the box for another birth place. Left empty, it takes
// the stored category back and disappears; with a text in it, the radio that stands for a place of
// one's own is checked. setChecked does not emit clicked, so the radio's handler does not run
// again.
void MainWindow::categoryBoxLeft() {
    // Hiding the focused box while the program shows a record moves the focus too; that is no
    // user leaving the box.
    if (m_filling)
        return;
    FieldEdit* box = m_form->categoryBox();
    if (box->text().isEmpty()) {
        // While adding, the template file is current, so its value comes back.
        Filling filling(m_filling);
        box->setValue(storedText(birth::placeCategory));
        box->hide();
    } else {
        m_form->radio(QStringLiteral("单选框9"))->setChecked(true);
    }
}

void MainWindow::reissueBoxClicked() {
    if (m_filling || !idle())
        return;
    // The field is read as a number, and an empty value reads as 0, that is, not reissued.
    // Checking the box over a stored 0 starts an edit, while unchecking it again over that 0 does
    // not. The tolerance of 1e-7 absorbs rounding in a stored floating-point value.
    const double stored = m_context.store.read(birth::reissued).toDouble();
    const bool checked = m_form->reissueBox()->isChecked();
    if ((checked && std::abs(stored) <= 1e-7) || (!checked && std::abs(stored - 1.0) <= 1e-7)) {
        EnterModifyMode();
    }
}

// The box has already changed when this runs, so a refusal must set it back. Unchecked is the
// right state to return to, because the box is shown only for records that are not void.
void MainWindow::voidBoxClicked() {
    if (m_filling)
        return;
    if (MayChangeRecord()) {
        if (idle())
            EnterModifyMode();
        return;
    }
    showMessage(QStringLiteral("对不起，您无权更改！"), ui::MbOk);
    m_form->voidBox()->setChecked(false);
}

// ---------------------------------------------------------------------------------------------
// Identity numbers

void MainWindow::DeriveParentAge(Parent parent) {
    if (m_filling)
        return;
    const bool mother = parent == Parent::Mother;
    const QString idNumber =
        m_form->edit(mother ? QStringLiteral("母亲身份证") : QStringLiteral("父亲身份证"))->text();
    if (idNumber.isEmpty())
        return;
    const auto issued = m_form->dateValue(QStringLiteral("签发日期"));
    if (!issued)
        return;
    const auto age = ageFromIdNumber(idNumber, issued->date());
    if (!age)
        return;
    const QString ageField = mother ? QStringLiteral("母亲年龄") : QStringLiteral("父亲年龄");
    {
        Filling filling(m_filling);
        m_form->edit(ageField)->setValue(QString::number(*age));
    }
    if (mode() != EditMode::Adding && storedText(ageField) != QString::number(*age))
        EnterModifyMode();
}

// Checks the length only and names the parent in its message. Both kinds of save call it for the
// mother first, and the first failure stops them, so one message appears at a time.
bool MainWindow::CheckIdNumberLength(Parent parent) {
    const bool mother = parent == Parent::Mother;
    const QString idNumber =
        m_form->edit(mother ? QStringLiteral("母亲身份证") : QStringLiteral("父亲身份证"))->text();
    if (idNumberLengthAccepted(idNumber))
        return true;
    showMessage(mother ? QStringLiteral("母亲身份证号输入错误！")
                       : QStringLiteral("父亲身份证号输入错误！"),
                ui::MbOk);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Saving

void MainWindow::SaveCommand() {
    if (mode() == EditMode::Adding) {
        if (AddRecord())
            afterRecordAdded();
    } else if (mode() == EditMode::Modifying) {
        SaveModifiedRecord();
    }
}

// A typed date that does not parse stops a save; it is never stored as an empty date.
bool MainWindow::datesParse() {
    for (const QString& field : {QStringLiteral("出生时间"), QStringLiteral("签发日期")}) {
        // An empty result means the text could not be read as a date. The field's name is also its
        // label, so the message can be built from it.
        if (!m_form->dateValue(field)) {
            showMessage(field + QStringLiteral("格式不正确！"), ui::MbIconError,
                        QStringLiteral("错误！"));
            return false;
        }
    }
    return true;
}

// Runs the checks from cheap to interactive, and only then writes. Each failure returns false with
// the mode still adding, so the entered values stay in the form for another try. On success the
// mode is idle, but the caller still has to call afterRecordAdded.
bool MainWindow::AddRecord() {
    // A box of spaces is as empty as an empty one.
    if (m_form->edit(QStringLiteral("出生时间"))->text().trimmed().isEmpty()) {
        showMessage(QStringLiteral("出生时间不能为空！"), ui::MbIconError,
                    QStringLiteral("错误！"));
        return false;
    }
    if (!datesParse())
        return false;
    if (m_form->categoryBox()->text().isEmpty()) {
        showMessage(QStringLiteral("出生地点不能为空！"), ui::MbIconInformation,
                    QStringLiteral("提示！"));
        // The box may be hidden, as categoryBoxLeft hides it when it is left empty, so it has to
        // be shown before it can take the focus.
        m_form->categoryBox()->show();
        m_form->categoryBox()->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (!CheckIdNumberLength(Parent::Mother) || !CheckIdNumberLength(Parent::Father))
        return false;
    // A new record has no stored counterpart and no id yet, hence null and 0; SaveModifiedRecord
    // passes the current record and its source id.
    if (!confirmSaveWarnings(m_context, *m_form, nullptr, 0))
        return false;
    store::LogEntry entry = app::logEntry(m_context, app::action::add);
    const Outcome added = m_operations.add(m_form->values(), currentOperator(), &entry);
    if (!added.ok()) {
        showMessage(QStringLiteral("加入记录失败！原因为“") + added.reason + QStringLiteral("”。"),
                    ui::MbIconError, QStringLiteral("错误！"));
        return false;
    }
    setMode(EditMode::Idle);
    return true;
}

// Does nothing outside query results, so it can be called after any step that may have ended them.
void MainWindow::endResultsTexts() {
    if (!inResults())
        return;
    setResultsMode(false);
    m_context.globals.queryDescription = QStringLiteral("全部记录");
}

void MainWindow::afterRecordAdded() {
    applyCommands(EditMode::Idle);
    // The new record is in "sj", which the form now browses, so query results are over.
    endResultsTexts();
    ShowRecordCounter();
    // The list follows the main file from here on, and the refresh also makes the new record's
    // number the remembered one.
    RefreshRecordList(RecordListModel::Change::Added, -1);
    // The form keeps the entered values; later saves and deletes reach the new record, which
    // the add made the shown one.
    setHint(QStringLiteral("共有%1条记录！").arg(m_context.store.recordCount()));
}

// Saves the edits over the current record. Existence and rights are checked before the fields, so
// a user who may not change the record is not first made to correct it. The checks that return
// false leave the mode modifying, apart from the refused right below.
bool MainWindow::SaveModifiedRecord() {
    const Outcome allowed = m_operations.checkChange(currentOperator());
    if (allowed.kind == Outcome::Missing) {
        showMessage(QStringLiteral("该记录已不在数据文件中，无法保存修改！"), ui::MbIconError,
                    QStringLiteral("错误！"));
        return false;
    }
    if (allowed.kind == Outcome::NotAllowed) {
        showMessage(QStringLiteral("对不起，您无权更改！"), ui::MbOk);
        // The edits stay in the form with the commands of modifying, so 还原 can drop them;
        // the mode is idle, so moving away asks nothing.
        setMode(EditMode::Idle);
        return false;
    }
    if (m_form->edit(QStringLiteral("新生儿姓名"))->text().isEmpty()) {
        showMessage(QStringLiteral("姓名未输入！"), ui::MbIconError, QStringLiteral("错误！"));
        return false;
    }
    if (m_form->categoryBox()->text().isEmpty()) {
        showMessage(QStringLiteral("出生地点不能为空！"), ui::MbIconInformation,
                    QStringLiteral("提示！"));
        return false;
    }
    if (!CheckIdNumberLength(Parent::Mother) || !CheckIdNumberLength(Parent::Father))
        return false;
    if (!datesParse())
        return false;
    if (!confirmSaveWarnings(m_context, *m_form, m_context.store.current(),
                             m_operations.sourceId())) {
        return false;
    }
    // A void record is shown without its checkbox and stays void.
    QString copyError;
    store::LogEntry entry = app::logEntry(m_context, app::action::modify);
    const Outcome saved = m_operations.modify(m_form->values(), currentOperator(),
                                              m_form->voidBox()->isHidden(), &copyError, &entry);
    if (!saved.ok()) {
        showMessage(QStringLiteral("修改记录失败！原因为“") + saved.reason + QStringLiteral("”。"),
                    ui::MbIconError, QStringLiteral("错误！"));
        // Another desk changed the record since it was shown. The stored record is loaded again
        // and these edits are dropped, so a later save cannot overwrite the other desk's work with
        // old values.
        if (saved.reason == store::server::ServerTable::changedElsewhere())
            showChangedElsewhere();
        return false;
    }
    if (!copyError.isEmpty()) {
        showMessage(QStringLiteral("修改已保存，但查询结果未能更新：") + copyError,
                    ui::MbIconInformation, QStringLiteral("提示！"));
    }
    ShowCurrentRecord();
    // Follows ShowCurrentRecord, which works out m_listRow again for the current record; the
    // refresh then updates that row.
    RefreshRecordList(RecordListModel::Change::Modified, m_listRow);
    showMessage(QStringLiteral("修改成功！"), ui::MbIconInformation, QStringLiteral("恭喜！"));
    applyCommands(EditMode::Idle);
    m_context.globals.rememberedRecord = m_context.store.recordNumber();
    m_form->edit(QStringLiteral("出生编号"))->setFocus(Qt::OtherFocusReason);
    setMode(EditMode::Idle);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Navigation, list, delete, undo

// Pending edits are settled first, so the move starts from the position after them.
void MainWindow::moveBy(RecordOperations::Move to, const QString& edgeText) {
    if (!ConfirmPendingChanges())
        return;
    // At either end the move fails, and the form still shows the record it had, so neither form
    // nor counter needs a refresh.
    if (!m_operations.move(to)) {
        showMessage(edgeText, ui::MbIconInformation, QStringLiteral("提醒！"));
        return;
    }
    ShowCurrentRecord();
    ShowRecordCounter();
}

void MainWindow::GoFirst() {
    moveBy(RecordOperations::Move::First, QStringLiteral("已到首记录！"));
}

void MainWindow::GoLast() {
    moveBy(RecordOperations::Move::Last, QStringLiteral("已到尾记录！"));
}

void MainWindow::GoPrevious() {
    moveBy(RecordOperations::Move::Previous, QStringLiteral("前面已无记录！"));
}

void MainWindow::GoNext() {
    moveBy(RecordOperations::Move::Next, QStringLiteral("后面已无记录！"));
}

void MainWindow::listRowChosen(int row) {
    // Rows start at 0 and records at 1, so row 0 goes to record 1. The move is tried only once
    // pending edits are settled.
    if (!ConfirmPendingChanges() || !m_operations.goTo(row + 1)) {
        // The highlight stays on the record the form shows.
        m_form->list()->showRow(m_listRow);
        return;
    }
    ShowCurrentRecord();
    ShowRecordCounter();
}

// The last record of the main file cannot be deleted. A query result of one record differs: from
// the toolbar it may be deleted, as other records can remain in the main file, while the menu
// refuses whenever the current file holds a single record.
void MainWindow::DeleteCommand(bool fromMenu) {
    const store::RecordStore& store = m_context.store;
    const bool queryFile =
        store.currentAlias().compare(QStringLiteral("cx"), Qt::CaseInsensitive) == 0;
    if ((fromMenu || !queryFile) && store.recordCount() == 1) {
        showMessage(QStringLiteral("这是最后一条记录，不能删除！"), ui::MbOk);
        return;
    }
    DeleteCurrentRecord();
}

// Checks existence and rights before asking, so nobody confirms a deletion that would then be
// refused. The question preselects its second button, No, so pressing Enter alone deletes nothing.
void MainWindow::DeleteCurrentRecord() {
    const Outcome allowed = m_operations.checkRemove(currentOperator());
    if (allowed.kind == Outcome::Missing) {
        showMessage(QStringLiteral("该记录已不在数据文件中，无法删除！"), ui::MbIconError,
                    QStringLiteral("错误！"));
        return;
    }
    if (allowed.kind == Outcome::NotAllowed) {
        // The reason is added on a line of its own only if there is one.
        showMessage(QStringLiteral("对不起，您无权删除！") +
                        (allowed.reason.isEmpty() ? QString() : u'\n' + allowed.reason + u'。'),
                    ui::MbOk);
        return;
    }
    if (m_context.platform.messageBox(QStringLiteral("你真的要删除当前记录吗？"),
                                      ui::MbYesNo | ui::MbIconQuestion | ui::MbDefaultButton2,
                                      QStringLiteral("询问！")) != ui::Answer::Yes) {
        return;
    }
    // The row of the record going, when the list shows its file.
    const int removedRow = m_listRow;
    bool resultsLeft = false;
    store::LogEntry entry = app::logEntry(m_context, app::action::remove);
    const Outcome removed = m_operations.remove(currentOperator(), &resultsLeft, &entry);
    if (!removed.ok()) {
        showMessage(
            QStringLiteral("删除记录失败！原因为“") + removed.reason + QStringLiteral("”。"),
            ui::MbIconError, QStringLiteral("错误！"));
        if (removed.reason == store::server::ServerTable::changedElsewhere())
            showChangedElsewhere();
        return;
    }
    // Taken after the removal and from the file that is now current: the matches left if results
    // remain, otherwise all records.
    const int count = m_context.store.recordCount();
    if (resultsLeft) {
        setHint(QStringLiteral("符合条件有%1条！").arg(count));
    } else {
        if (m_operations.showingCopy())
            endResultsTexts();
        setHint(QStringLiteral("共有%1条记录！").arg(count));
    }
    ShowCurrentRecord();
    ShowRecordCounter();
    // Uses the row noted before the removal, since ShowCurrentRecord has by now set m_listRow to
    // the row of the record that took its place.
    RefreshRecordList(RecordListModel::Change::Removed, removedRow);
    // Edits in progress belonged to the deleted record; the record now shown has none.
    if (mode() == EditMode::Modifying)
        endEditing();
}

void MainWindow::UndoEdit() {
    // Back to the record the form showed before the edits: a query copy stays in its results.
    m_operations.backToShown(m_context.globals.rememberedRecord);
    ShowCurrentRecord();
    endEditing();
}

// Sets commands and mode together; with only one of them changed, the buttons would offer commands
// that do not fit the mode.
void MainWindow::endEditing() {
    applyCommands(EditMode::Idle);
    setMode(EditMode::Idle);
}

// ---------------------------------------------------------------------------------------------
// Adding, template, about

bool MainWindow::BeginNewRecord() {
    if (!ConfirmPendingChanges())
        return false;
    applyCommands(EditMode::Adding);

    Filling filling(m_filling);
    m_form->operatorLine()->setText(QStringLiteral("该记录操作员：") +
                                    m_context.globals.operatorName);
    // Shown again because the record before may have been void, which hides the box.
    m_form->voidBox()->show();
    m_form->voidBox()->setChecked(false);
    // Must be read before readTemplate, which makes the template file current; afterwards the
    // store would give that file's position, and undoing the add could not find its way back.
    m_context.globals.rememberedRecord = m_context.store.recordNumber();
    for (const char16_t* name :
         {u"出生证编号",   u"新生儿姓名", u"出生时间", u"出生孕周",   u"体重",
          u"身长",         u"母亲姓名",   u"母亲年龄", u"母亲身份证", u"父亲姓名",
          u"父亲年龄",     u"父亲身份证", u"产次",     u"孕次",       u"母亲工作单位",
          u"父亲工作单位", u"母亲职业",   u"父亲职业", u"出生医院",   u"家庭住址",
          u"户籍地址",     u"出生编号"}) {
        m_form->edit(str(name))->setValue(QString());
    }
    m_form->remarks()->clear();
    m_form->edit(QStringLiteral("签发日期"))
        ->setValue(store::formatDate(m_context.platform.today()));

    const TemplateStart start = m_operations.readTemplate();
    // The two sex radios are set as opposites, so exactly one is checked whatever the template
    // holds.
    m_form->radio(QStringLiteral("单选框1"))->setChecked(start.male);
    m_form->radio(QStringLiteral("单选框2"))->setChecked(!start.male);
    m_form->edit(birth::province)->setValue(start.province);
    m_form->edit(birth::city)->setValue(start.city);
    m_form->edit(birth::county)->setValue(start.county);
    m_form->edit(birth::township)->setValue(start.township);
    m_form->radio(QStringLiteral("单选框3"))->setChecked(true);
    for (const char16_t* name : {u"母亲国籍", u"父亲国籍"}) {
        m_form->edit(str(name))->setValue(QStringLiteral("中国"));
    }
    for (const char16_t* name : {u"母亲民族", u"父亲民族"}) {
        m_form->edit(str(name))->setValue(QStringLiteral("汉"));
    }
    m_form->showCategory(start.placeCategory);
    m_form->edit(birth::deliveringInstitution)->setValue(start.deliveringInstitution);
    m_form->reissueBox()->setChecked(false);
    // Still under the guard: moving the focus makes the box that had it report the loss, and
    // neither the age nor the birth place may be worked out from the emptied form.
    m_form->edit(QStringLiteral("出生编号"))->setFocus(Qt::OtherFocusReason);
    return true;
}

void MainWindow::StartAdding() {
    if (mode() == EditMode::Adding)
        return;
    if (BeginNewRecord())
        setMode(EditMode::Adding);
}

void MainWindow::openTemplateWindow() {
    if (!mayRunAdministratorCommand())
        return;
    TemplateWindow window(m_context, this);
    m_context.platform.runModal(window);
    // Makes the main file current again, whichever file the window left selected.
    m_context.store.select(kSj);
}

void MainWindow::openChangeLog() {
    if (!mayRunAdministratorCommand())
        return;
    ChangeLogWindow window(m_context, this);
    m_context.platform.runModal(window);
}

void MainWindow::openRecordHistory() {
    if (!mayRunAdministratorCommand())
        return;
    const qint64 id = m_operations.sourceId();
    // While adding, the form holds a record that is not stored yet, though the operations may
    // still know the id of the one shown before; the mode is therefore checked as well.
    if (id <= 0 || mode() == EditMode::Adding) {
        showMessage(QStringLiteral("当前没有已保存的记录！"), ui::MbOk);
        return;
    }
    RecordHistoryWindow window(m_context, id,
                               m_form->edit(QStringLiteral("出生编号"))->text() + u' ' +
                                   m_form->edit(QStringLiteral("新生儿姓名"))->text(),
                               this);
    m_context.platform.runModal(window);
}

void MainWindow::openAboutWindow() {
    // Open to every user, unlike the windows above, which check for an administrator first.
    AboutWindow window(m_context.paths.root(), this);
    m_context.platform.runModal(window);
}

// ---------------------------------------------------------------------------------------------
// Other desks on a shared server

namespace {
const char* const kChannel = "birthdesk_records";
// Ticks that take in what waits; a server that failed is asked again only after a pause, so a
// desk whose server is away does not stall on it.
constexpr int kFollowTickMs = 250;
// At 250 ms a tick, a pause of 3000 ms skips about 12 ticks.
constexpr int kServerPauseMs = 3000;
}  // namespace

// The identity and values of a record, to tell whether a refresh changed the one shown.
QVariantList MainWindow::recordState(const store::Record* record) {
    // No record gives an empty list, so a record that appears or disappears also counts as a
    // change. Fields are numbered from 1 up to and including fieldCount.
    QVariantList state;
    if (!record)
        return state;
    state << record->id() << record->isDeleted();
    for (int i = 1; i <= record->fieldCount(); ++i)
        state << record->value(i);
    return state;
}

// Called only when there is a server. The timer starts before the first attempt to listen, so if
// that attempt fails the ticks repeat it after the pause.
void MainWindow::followServer() {
    // Deleting closes up every desk's record numbers at once.
    m_operations.setRemoveForAdministratorsOnly(true);
    m_followTimer = new QTimer(this);
    m_followTimer->setObjectName(QStringLiteral("服务器时钟"));
    m_followTimer->setInterval(kFollowTickMs);
    connect(m_followTimer, &QTimer::timeout, this, &MainWindow::followTick);
    m_followTimer->start();
    listenToServer();
}

void MainWindow::listenToServer() {
    // The listener works on the link, so it goes first. If the new connection fails, both stay
    // empty, and followTick takes the missing listener as the sign to try again.
    m_listener.reset();
    m_listenLink.reset();
    QString error;
    auto link = m_context.server->openAnother(&error);
    if (!link || !link->listen(QString::fromLatin1(kChannel), &error)) {
        m_nextServerTry.setRemainingTime(kServerPauseMs);
        return;
    }
    m_listenLink = std::move(link);
    m_listener = std::make_unique<store::server::PgListener>(*m_listenLink);
    m_listenBroken = false;
    connect(m_listener.get(), &store::server::PgListener::notified, this,
            [this](const store::server::Notification& note) {
                // The payload is a table name. It is put in lower case to match aliases such as
                // "sj", and in a set several notices for one table lead to a single refresh.
                m_pendingTables.insert(note.payload.toLower());
                takeInServerChanges();
            });
    // Torn down from the next tick, not from inside the listener's own signal.
    connect(m_listener.get(), &store::server::PgListener::broken, this,
            [this] { m_listenBroken = true; });
}

void MainWindow::followTick() {
    // The order of the tests matters: the link is asked only if a listener exists, since the two
    // are created together and are empty together.
    if ((!m_listener || m_listenBroken || !m_listenLink->isOk()) && m_nextServerTry.hasExpired()) {
        listenToServer();
        // What other desks wrote while nobody listened.
        if (m_listener) {
            for (const QString& alias : store::sharedAliases())
                m_pendingTables.insert(alias);
        }
    }
    // Called on every tick, not only on notices, because a table may have been left waiting during
    // an edit, an open dialog or a pause.
    takeInServerChanges();
}

// Refreshes each waiting table and tells the form about the main one. Nothing is taken in while a
// modal window is open, so records do not change underneath it, or during the pause after a
// failure. Tables that cannot be taken in yet stay in the set for a later tick.
void MainWindow::takeInServerChanges() {
    if (m_pendingTables.isEmpty() || QApplication::activeModalWidget() ||
        !m_nextServerTry.hasExpired()) {
        return;
    }
    store::RecordStore& store = m_context.store;
    // A copy, because the loop removes names from the set while it goes through them.
    const QList<QString> tables = m_pendingTables.values();
    for (const QString& table : tables) {
        if (!store.isOpen(table)) {
            m_pendingTables.remove(table);  // not a table this desk works on
            continue;
        }
        // An edit under way keeps the record as it was when shown. The table stays in the set and
        // is refreshed by a tick after the edit ends.
        if (table == kSj && mode() == EditMode::Modifying)
            continue;
        int count = 0;
        int number = 0;
        bool taken = false;
        bool recordChanged = false;
        {
            // Selecting another table would move the window away from the file it is browsing; the
            // guard puts the former file back at the end of this block. Count, number and record
            // state are therefore read inside it.
            const store::KeepCurrentFile keep(store);
            taken = store.select(table);
            // Has to be read after the select and before the refresh, so that the comparison sees
            // the same file in both states.
            const QVariantList before = recordState(store.current());
            taken = taken && store.refresh();
            count = store.recordCount();
            number = store.recordNumber();
            recordChanged = recordState(store.current()) != before;
        }
        if (!taken) {
            // The table is still in the set, so nothing is lost; it is tried again once the pause
            // is over.
            m_nextServerTry.setRemainingTime(kServerPauseMs);
            return;
        }
        m_pendingTables.remove(table);
        if (table == kSj)
            showOtherDesksChanges(count, number, recordChanged);
    }
}

// The count and number belong to the main file and were read while it was selected. They are
// passed in because the current file may be another one, such as the query results. In results the
// counter and hint describe the matches and are left alone.
void MainWindow::showOtherDesksChanges(int count, int number, bool recordChanged) {
    RecordListModel* list = m_form->listModel();
    if (list->listedAlias().compare(kSj, Qt::CaseInsensitive) == 0)
        list->followElsewhere(count);
    if (!inResults()) {
        // The form shows the record as stored now; an edit under way is left as it is, and a
        // record nobody changed is not shown again (the cursor stays where the user put it).
        if (recordChanged && idle() &&
            m_context.store.currentAlias().compare(kSj, Qt::CaseInsensitive) == 0) {
            ShowCurrentRecord();
        }
        setStatusPane(0, QStringLiteral(" 记录数：%1/%2").arg(number).arg(count));
        // Only a hint that already gives the total is renewed, for example from 120 to 121
        // records. A hint with another text stays.
        if (hint().startsWith(QStringLiteral("共有")))
            setHint(QStringLiteral("共有%1条记录！").arg(count));
    }
    showListHighlight();
}

// Goes back to the record as it is now stored and ends the edit. It follows a save or deletion
// that failed because another desk had changed the record.
void MainWindow::showChangedElsewhere() {
    m_operations.backToShown(m_context.globals.rememberedRecord);
    ShowCurrentRecord();
    int count = 0;
    {
        // The total is that of the main file, although a query copy may be current; the guard
        // returns to that copy before the counter is shown.
        const store::KeepCurrentFile keep(m_context.store);
        m_context.store.select(kSj);
        count = m_context.store.recordCount();
    }
    RecordListModel* list = m_form->listModel();
    if (list->listedAlias().compare(kSj, Qt::CaseInsensitive) == 0)
        list->followElsewhere(count);
    showListHighlight();
    ShowRecordCounter();
    endEditing();
}

// ---------------------------------------------------------------------------------------------
// Ending

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton)
        emit surfaceRightClicked();
    // Passed on after the signal, so the usual handling of the press still takes place. A press
    // that a child widget handles itself does not arrive here.
    QMainWindow::mousePressEvent(event);
}

// Closing the question in another way than by Yes counts as No.
bool MainWindow::askExit() {
    return m_context.platform.messageBox(QStringLiteral("真的要退出吗？"),
                                         ui::MbYesNo | ui::MbIconQuestion,
                                         QStringLiteral("询问！")) == ui::Answer::Yes;
}

void MainWindow::ExitCommand() {
    if (!ConfirmPendingChanges() || !askExit())
        return;
    // The destroy step follows when the window is gone.
    m_exitConfirmed = true;
    close();
}

// Handles the window's own close button and the close that ExitCommand asks for. The flag tells
// them apart: after ExitCommand the questions have been answered and are not asked twice. Ignoring
// the event keeps the window open when a save fails or the user stays.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_exitConfirmed) {
        event->accept();
        return;
    }
    if (!ConfirmPendingChanges() || !askExit()) {
        event->ignore();
        return;
    }
    m_exitConfirmed = true;
    event->accept();
}

}  // namespace record
