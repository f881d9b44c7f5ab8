#include "record/MainWindow.h"

#include "app/Context.h"
#include "app/Texts.h"
#include "ui/Platform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

namespace record {
namespace {

struct ToolbarEntry {
    const char16_t* caption;  // null for a separator
    QStyle::StandardPixmap icon;
};

const ToolbarEntry kToolbar[] = {
    {u"添加", QStyle::SP_FileIcon},
    {u"修改", QStyle::SP_FileDialogDetailedView},
    {u"保存", QStyle::SP_DialogSaveButton},
    {u"还原", QStyle::SP_ArrowBack},
    {u"删除", QStyle::SP_TrashIcon},
    {u"查询", QStyle::SP_FileDialogContentsView},
    {nullptr, QStyle::SP_CustomBase},
    {u"首记录", QStyle::SP_MediaSkipBackward},
    {u"上一记录", QStyle::SP_MediaSeekBackward},
    {u"下一记录", QStyle::SP_MediaSeekForward},
    {u"尾记录", QStyle::SP_MediaSkipForward},
    {nullptr, QStyle::SP_CustomBase},
    {u"打印", QStyle::SP_DriveFDIcon},
    {u"报表打印预览", QStyle::SP_FileDialogInfoView},
    {nullptr, QStyle::SP_CustomBase},
    {u"参数设置", QStyle::SP_FileDialogListView},
    {u"报表设置", QStyle::SP_FileDialogDetailedView},
    {u"用户设置", QStyle::SP_DirHomeIcon},
    {nullptr, QStyle::SP_CustomBase},
    {u"退出", QStyle::SP_DialogCloseButton},
};

QString str(const char16_t* text) { return QString::fromUtf16(text); }

}  // namespace

MainWindow::MainWindow(app::Context& context, QWidget* parent)
    : QMainWindow(parent), m_context(context) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(ui::programCaption());
    resize(696, 550);
    buildMenus();
    buildToolbar();
    buildStatusBar();
    m_clock = new QTimer(this);
    m_clock->setObjectName(QStringLiteral("时钟1"));
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &MainWindow::tickClock);
    m_clock->start();
    tickClock();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    file->addAction(QStringLiteral("添加"));
    file->addAction(QStringLiteral("修改"));
    file->addAction(QStringLiteral("保存"))->setEnabled(false);
    file->addAction(QStringLiteral("撤消"))->setEnabled(false);
    file->addAction(QStringLiteral("删除"));
    file->addSeparator();
    connect(file->addAction(QStringLiteral("退出")), &QAction::triggered, this,
            &MainWindow::ExitCommand);

    QMenu* settings = menuBar()->addMenu(QStringLiteral("设置(&S)"));
    connect(settings->addAction(QStringLiteral("用户设置")), &QAction::triggered, this,
            [this] { runFeature(app::command::users); });
    settings->addAction(QStringLiteral("参数设置"));
    connect(settings->addAction(QStringLiteral("定位设置")), &QAction::triggered, this,
            [this] { runFeature(app::command::printPosition); });

    QMenu* tools = menuBar()->addMenu(QStringLiteral("工具(&G)"));
    connect(tools->addAction(QStringLiteral("数据备份")), &QAction::triggered, this,
            [this] { runFeature(app::command::backup); });
    connect(tools->addAction(QStringLiteral("数据恢复")), &QAction::triggered, this,
            [this] { runFeature(app::command::restore); });
    connect(tools->addAction(QStringLiteral("数据合并")), &QAction::triggered, this,
            [this] { runFeature(app::command::merge); });
    connect(tools->addAction(QStringLiteral("数据库导出为EXCL")), &QAction::triggered, this,
            [this] { runFeature(app::command::exportSheet); });

    QMenu* report = menuBar()->addMenu(QStringLiteral("报表(&B)"));
    connect(report->addAction(QStringLiteral("参数设置")), &QAction::triggered, this,
            [this] { runFeature(app::command::reportSettings); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    help->addAction(QStringLiteral("去主页"));
    help->addAction(QStringLiteral("提建议"));
    help->addSeparator();
    help->addAction(QStringLiteral("关于"));
}

void MainWindow::buildToolbar() {
    m_toolbar = addToolBar(QStringLiteral("工具条1"));
    m_toolbar->setObjectName(QStringLiteral("工具条1"));
    m_toolbar->setMovable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(20, 20));
    for (int i = 0; i < static_cast<int>(std::size(kToolbar)); ++i) {
        const auto& entry = kToolbar[i];
        if (!entry.caption) {
            m_toolbarButtons << m_toolbar->addSeparator();
            continue;
        }
        QAction* action = m_toolbar->addAction(style()->standardIcon(entry.icon), str(entry.caption));
        connect(action, &QAction::triggered, this, [this, i] { dispatchToolbar(i); });
        m_toolbarButtons << action;
    }
    m_toolbarButtons[2]->setEnabled(false);
    m_toolbarButtons[3]->setEnabled(false);
}

void MainWindow::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("状态条1"));
    bar->setSizeGripEnabled(false);
    const int widths[] = {106, 435, 138};
    for (int width : widths) {
        auto* pane = new QLabel(bar);
        pane->setFixedWidth(width);
        bar->addWidget(pane);
        m_panes << pane;
    }
}

QAction* MainWindow::toolbarButton(int index) const {
    return index >= 0 && index < m_toolbarButtons.size() ? m_toolbarButtons[index] : nullptr;
}

QMenu* MainWindow::menu(const QString& title) const {
    for (QAction* action : menuBar()->actions()) {
        if (action->text() == title) return action->menu();
    }
    return nullptr;
}

QAction* MainWindow::menuItem(const QString& menuTitle, const QString& item) const {
    if (QMenu* m = menu(menuTitle)) {
        for (QAction* action : m->actions()) {
            if (action->text() == item) return action;
        }
    }
    return nullptr;
}

QString MainWindow::statusPane(int index) const {
    return index >= 0 && index < m_panes.size() ? m_panes[index]->text() : QString();
}

void MainWindow::setStatusPane(int index, const QString& text) {
    if (index >= 0 && index < m_panes.size()) m_panes[index]->setText(text);
}

void MainWindow::tickClock() { setStatusPane(2, app::clockText(m_context.platform.now().time())); }

void MainWindow::runFeature(const char* command) { m_context.runCommand(QString::fromLatin1(command)); }

void MainWindow::dispatchToolbar(int index) {
    QAction* button = toolbarButton(index);
    if (!button || !button->isEnabled()) return;
    // Dispatch goes by caption, not by position.
    const QString caption = button->text();
    if (caption == QStringLiteral("退出")) {
        ExitCommand();
    } else if (caption == QStringLiteral("查询")) {
        runFeature(app::command::query);
    } else if (caption == QStringLiteral("打印")) {
        runFeature(app::command::print);
    } else if (caption == QStringLiteral("报表打印预览")) {
        runFeature(app::command::registerPreview);
    } else if (caption == QStringLiteral("报表设置")) {
        runFeature(app::command::reportSettings);
    } else if (caption == QStringLiteral("用户设置")) {
        runFeature(app::command::users);
    }
}

// Filled in with the record form.
bool MainWindow::ConfirmPendingChanges() { return true; }
void MainWindow::ShowCurrentRecord() {}
void MainWindow::RefreshRecordList() {}
void MainWindow::ShowRecordCounter() {}
void MainWindow::setHint(const QString&) {}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) emit surfaceRightClicked();
    QMainWindow::mousePressEvent(event);
}

bool MainWindow::askExit() {
    return m_context.platform.messageBox(QStringLiteral("真的要退出吗？"),
                                         ui::MbYesNo | ui::MbIconQuestion,
                                         QStringLiteral("询问！")) == ui::Answer::Yes;
}

void MainWindow::ExitCommand() {
    if (!ConfirmPendingChanges() || !askExit()) return;
    // The destroy step follows when the window is gone.
    m_exitConfirmed = true;
    close();
}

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
