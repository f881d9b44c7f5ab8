#include "exchange/PackageWindows.h"

#include "app/Audit.h"
#include "app/Context.h"
#include "exchange/core/Package.h"
#include "exchange/core/Restore.h"
#include "record/MainWindow.h"
#include "store/core/DataFiles.h"
#include "store/core/DataFolder.h"
#include "store/core/RecordStore.h"
#include "store/server/ServerTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace exchange {
namespace {

const char kFilter[] = "出生证明数据文件(*.cssj)|*.cssj";

QString str(const char* utf8) {
    return QString::fromUtf8(utf8);
}

ui::FileDialogRequest dialog(ui::FileDialogKind kind, const char* title) {
    ui::FileDialogRequest request;
    request.kind = kind;
    request.title = str(title);
    request.filter = str(kFilter);
    request.defaultSuffix = QStringLiteral("cssj");
    return request;
}

void showPlain(app::Context& context, const QString& text) {
    context.platform.messageBox(text, ui::MbOk);
}

void showError(app::Context& context, const QString& text) {
    context.platform.messageBox(text, ui::MbIconError, QStringLiteral("错误！"));
}

void showDone(app::Context& context, const QString& text) {
    context.platform.messageBox(text, ui::MbIconInformation, QStringLiteral("恭喜！"));
}

const QString kUnpackFailed = QStringLiteral("数据恢复失败，请检查备份目录!");
const QString kNoPackage = QStringLiteral("请选择欲恢复的备份文件目录！");
const QString kAdministrator = QStringLiteral("管理员");

// A file of the data folder (relative path) that a desk on a server keeps on the server: the
// shared table's record file, or a journal of one. Copies left in the folder from the time the
// desk kept its own records are no part of its data.
bool isSharedFile(const QString& relative) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:%1)\\.qh(?:-journal|-wal|-shm)?$")
            .arg(store::sharedAliases().join(QLatin1Char('|'))));
    return pattern.match(relative).hasMatch();
}

// The aliases of the desk's own record files that a restore may replace.
const char* const kLocalAliases[] = {"id", "cx", "cx1", "sjback"};

}  // namespace

PackageWindow::PackageWindow(app::Context& context, record::MainWindow& window, const Names& names,
                             ui::FileDialogRequest request, QWidget* parent)
    : QDialog(parent), m_context(context), m_window(window), m_dialog(std::move(request)) {
    setObjectName(str(names.window));
    setWindowTitle(str(names.caption));
    setFixedSize(318, 196);
    move(50, 50);

    auto* outer = new QGroupBox(str(names.caption), this);
    outer->setObjectName(str(names.outerBox));
    outer->setGeometry(4, 7, 304, 154);
    auto* inner = new QGroupBox(str(names.innerCaption), outer);
    inner->setObjectName(str(names.innerBox));
    inner->setGeometry(3, 16, 297, 64);

    m_path = new QLineEdit(inner);
    m_path->setObjectName(str(names.pathBox));
    m_path->setGeometry(3, 24, 231, 18);
    m_pick = new QPushButton(QStringLiteral("选择..."), inner);
    m_pick->setObjectName(str(names.pickButton));
    m_pick->setGeometry(237, 24, 51, 20);

    m_progress = new QProgressBar(outer);
    m_progress->setObjectName(str(names.progressBar));
    m_progress->setGeometry(3, 90, 297, 19);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    m_action = new QPushButton(str(names.actionCaption), outer);
    m_action->setObjectName(str(names.actionButton));
    m_action->setGeometry(48, 118, 68, 24);
    m_close = new QPushButton(QStringLiteral("返回(&N)"), outer);
    m_close->setObjectName(str(names.closeButton));
    m_close->setGeometry(192, 118, 68, 24);

    // Enter in the path box must not close the window.
    m_action->setAutoDefault(false);
    m_pick->setAutoDefault(false);
    m_close->setAutoDefault(false);
    connect(m_pick, &QPushButton::clicked, this, &PackageWindow::pickFile);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

QString PackageWindow::path() const {
    return m_path->text();
}
void PackageWindow::setPath(const QString& path) {
    m_path->setText(path);
}
int PackageWindow::progress() const {
    return m_progress->value();
}

void PackageWindow::pickFile() {
    m_path->setText(m_context.platform.fileDialog(m_dialog));
}

void PackageWindow::setProgress(int value) {
    m_progress->setValue(value);
}

void PackageWindow::setBusy(bool busy) {
    for (QPushButton* button : {m_pick, m_action, m_close})
        button->setEnabled(!busy);
}

void PackageWindow::pump() {
    m_context.platform.processEvents();
}

QString PackageWindow::workingFolder() const {
    return QFileInfo(m_context.paths.root()).absolutePath();
}

bool PackageWindow::reopenDataFiles(QString* error) {
    for (const char* alias : {"bb", "mr", "id", "yh", "sj"}) {
        const QString file = m_context.paths.file(QString::fromLatin1(alias));
        if (!m_context.store.open(file)) {
            *error = m_context.store.lastError();
            return false;
        }
    }
    return true;
}

bool PackageWindow::onServer() const {
    return m_context.server != nullptr;
}

QString PackageWindow::packServerData(const QString& packagePath) {
    const QString root = QDir::fromNativeSeparators(m_context.paths.root());
    // Inside the data folder: as private as the data, and removed at the next start when a
    // kill leaves it.
    QTemporaryDir stage(root + QStringLiteral("/.backup-XXXXXX"));
    const QString folder = stage.path() + QLatin1Char('/') + QFileInfo(root).fileName();
    if (!stage.isValid() || !QDir().mkdir(folder))
        return QStringLiteral("无法在数据目录中创建临时文件夹");
    for (const QString& path : walkFolder(root, [this] { pump(); })) {
        const QString relative = path.mid(root.size() + 1);
        if (isSharedFile(relative))
            continue;
        const QString copy = folder + QLatin1Char('/') + relative;
        if (!QDir().mkpath(QFileInfo(copy).path()) || !QFile::copy(path, copy))
            return QStringLiteral("读取文件") + QDir::toNativeSeparators(path).toUpper() +
                   QStringLiteral("失败！");
    }
    QString why;
    // The register layout too, when the server keeps the one every desk uses.
    if (!store::server::ServerTable::saveTables(*m_context.server, store::sharedAliases(), folder,
                                                &why, store::DataPaths(folder).layout())) {
        return QStringLiteral("无法读取数据库服务器上的数据：") + why;
    }
    return PackFolder(folder, packagePath, true, [this] { pump(); });
}

bool PackageWindow::refreshSharedTables(QString* error) {
    bool ok = true;
    for (const QString& alias : store::sharedAliases()) {
        if (m_context.store.isOpen(alias) && m_context.store.select(alias) &&
            !m_context.store.refresh() && ok) {
            *error = m_context.store.lastError();
            ok = false;
        }
    }
    (void)m_context.store.select(QStringLiteral("sj"));
    return ok;
}

bool PackageWindow::insideDataFolder(const QString& path) const {
    // The path as it will be written: every link of the part that exists already resolved.
    QString probe = QFileInfo(path).absoluteFilePath();
    QString rest;
    while (!QFileInfo::exists(probe) && !QFileInfo(probe).isSymLink() &&
           probe.lastIndexOf(QLatin1Char('/')) > 0) {
        rest = QLatin1Char('/') + QFileInfo(probe).fileName() + rest;
        probe = QFileInfo(probe).path();
    }
    QString resolved = QFileInfo(probe).canonicalFilePath();
    if (resolved.isEmpty())  // a link to nowhere: where it points
        resolved = QFileInfo(QFileInfo(probe).symLinkTarget()).absoluteFilePath();
    const QString full = resolved + rest;
    const QString data = QFileInfo(m_context.paths.root()).canonicalFilePath();
    return !data.isEmpty() && (full == data || full.startsWith(data + QLatin1Char('/')));
}

void PackageWindow::showRecordTotal() {
    m_window.setHint(QStringLiteral("共有") + QString::number(m_context.store.recordCount()) +
                     QStringLiteral("条记录！"));
}

// ---------------------------------------------------------------------------------------------

BackupWindow::BackupWindow(app::Context& context, record::MainWindow& window, QWidget* parent)
    : PackageWindow(context, window,
                    {"BackupWindow", "数据备份", "分组框12", "分组框13", "请选择备份数据存放的目录",
                     "编辑框1", "按钮15", "进度条1", "按钮17", "备份(&Y)", "按钮19"},
                    dialog(ui::FileDialogKind::Save, "请选择备份数据存放的位置"), parent) {
    connect(findChild<QPushButton*>(QStringLiteral("按钮17")), &QPushButton::clicked, this,
            &BackupWindow::BackupData);
}

void BackupWindow::BackupData() {
    const QString target = path();
    if (target.isEmpty()) {
        showPlain(m_context, QStringLiteral("请选择备份目录！"));
        return;
    }
    // A package written into the data folder would replace a record file, or be packed into
    // the next backup.
    if (insideDataFolder(target)) {
        showError(m_context, QStringLiteral("备份文件不能放在数据目录“") +
                                 QDir::toNativeSeparators(m_context.paths.root()) +
                                 QStringLiteral("”中，请另选位置！"));
        return;
    }
    setBusy(true);
    m_context.globals.rememberedRecord = m_context.store.recordNumber();
    QString error;
    if (onServer()) {
        // The shared tables stay open: they are read in a snapshot of their own.
        setProgress(20);
        setProgress(40);
        error = packServerData(target);
        if (m_context.store.select(QStringLiteral("sj")))
            m_context.store.go(m_context.globals.rememberedRecord);
    } else {
        m_context.store.closeAll();
        setProgress(20);
        setProgress(40);
        // The package is read back and checked against the data before it replaces any file.
        error = PackFolder(m_context.paths.root(), target, true, [this] { pump(); });
        // The record files are open again before any message lets events run.
        QString reopenError;
        if (reopenDataFiles(&reopenError)) {
            m_context.store.go(m_context.globals.rememberedRecord);
        } else if (error.isEmpty()) {
            error = QStringLiteral("数据文件无法打开：") + reopenError;
        }
    }
    m_window.ShowCurrentRecord();
    m_window.ShowRecordCounter();
    m_window.RefreshRecordList();
    setBusy(false);
    if (!error.isEmpty()) {
        setProgress(0);
        showError(m_context, error);
        return;
    }
    setProgress(100);
    if (!app::logAction(m_context, app::action::backup,
                        QStringLiteral("文件：") + QDir::toNativeSeparators(target))) {
        showError(m_context,
                  QStringLiteral("数据已备份，但操作日志未能记录：") + m_context.store.lastError());
    }
    showDone(m_context, QStringLiteral("数据备份成功！"));
    setProgress(0);
    accept();
}

// ---------------------------------------------------------------------------------------------

RestoreWindow::RestoreWindow(app::Context& context, record::MainWindow& window, QWidget* parent)
    : PackageWindow(context, window,
                    {"RestoreWindow", "数据恢复", "分组框14", "分组框17", "请选择欲恢复的数据文件",
                     "编辑框2", "按钮20", "进度条2", "按钮21", "恢复(&Y)", "按钮22"},
                    dialog(ui::FileDialogKind::Open, "请选择欲恢复的数据文件存放位置"), parent) {
    connect(findChild<QPushButton*>(QStringLiteral("按钮21")), &QPushButton::clicked, this,
            &RestoreWindow::RestoreData);
}

void RestoreWindow::RestoreData() {
    const QString package = path();
    if (package.isEmpty()) {
        m_context.platform.messageBox(kNoPackage, ui::MbIconInformation, QStringLiteral("错误！"));
        return;
    }
    if (onServer()) {
        restoreOnServer(package);
        return;
    }
    // Entries waiting beside the records go into the log before those records are replaced.
    if (!m_context.store.settleLog()) {
        showError(m_context,
                  QStringLiteral("操作日志无法写入，数据未恢复：") + m_context.store.lastError());
        return;
    }
    setBusy(true);
    const int before =
        m_context.store.select(QStringLiteral("sj")) ? m_context.store.recordCount() : 0;
    m_context.store.closeAll();

    // Unpacked and checked beside the data first: a package that is not whole, holds anything
    // but the data folder's own files, or a file that does not check out changes nothing.
    DataRestore restore(m_context.paths.root());
    bool unreadable = false;
    QString refused = restore.prepare(package, &unreadable);
    QString keepError;
    QString failed;
    if (refused.isEmpty()) {
        // The data about to be replaced is kept in a package of its own first, so a restore of
        // the wrong file can be undone by restoring that one.
        const QString keep = safetyPackagePath();
        keepError = PackFolder(m_context.paths.root(), keep, false, [this] { pump(); });
        if (keepError.isEmpty()) {
            m_safetyPackage = keep;
            failed = restore.commit();
        }
    }
    QString reopenError;
    bool reopened = reopenDataFiles(&reopenError);
    if (refused.isEmpty() && keepError.isEmpty() && failed.isEmpty() && !reopened) {
        // Checked files that still do not open: the files of before come back.
        m_context.store.closeAll();
        failed = QStringLiteral("恢复后的数据文件无法打开：") + reopenError;
        if (restore.undo()) {
            reopened = reopenDataFiles(&reopenError);
        } else {
            failed += QStringLiteral("；原来的数据在") + QDir::toNativeSeparators(m_safetyPackage) +
                      QStringLiteral("中");
        }
    }
    restore.finish();
    if (!reopened)
        m_context.store.select(QStringLiteral("sj"));
    if (showDataAfterRestore(refused, unreadable))
        return;
    QString error;
    if (!refused.isEmpty())
        error = refused;
    else if (!keepError.isEmpty())
        error = QStringLiteral("无法保存恢复前的数据，没有进行恢复：") + keepError;
    else if (!failed.isEmpty())
        error = failed;
    else if (!reopened)
        error = QStringLiteral("数据文件无法打开：") + reopenError;
    if (!error.isEmpty()) {
        if (!refused.isEmpty() || !failed.isEmpty())
            error =
                QStringLiteral("数据恢复失败：") + error + QStringLiteral("。现有数据没有改动。");
        showError(m_context, error);
        return;
    }
    for (int value : {20, 40, 60, 80, 100})
        setProgress(value);
    // The live log stayed as it was; the restore goes into it.
    const int after =
        m_context.store.select(QStringLiteral("sj")) ? m_context.store.recordCount() : 0;
    if (!app::logAction(m_context, app::action::restore,
                        QStringLiteral("文件：%1；恢复前%2条记录，恢复后%3条记录")
                            .arg(QDir::toNativeSeparators(package))
                            .arg(before)
                            .arg(after))) {
        showError(m_context,
                  QStringLiteral("数据已恢复，但操作日志未能记录：") + m_context.store.lastError());
    }
    showDone(m_context, QStringLiteral("数据恢复成功！"));
    setProgress(0);
    accept();
}

void RestoreWindow::restoreOnServer(const QString& package) {
    // Every desk's records are replaced: the operation checks the right itself.
    if (m_context.globals.userType != kAdministrator) {
        showError(m_context, QStringLiteral("只有管理员才能恢复数据库服务器上的数据！"));
        return;
    }
    const QString question = QStringLiteral(
                                 "数据恢复将用备份文件中的数据替换数据库服务器（%1）上的全部记录，"
                                 "所有工作站的记录都将被替换（恢复前的数据另存为备份文件）。"
                                 "确定要恢复吗？")
                                 .arg(m_context.serverName);
    if (m_context.platform.messageBox(question, ui::MbYesNo | ui::MbIconQuestion,
                                      QStringLiteral("询问！")) != ui::Answer::Yes) {
        return;
    }
    setBusy(true);
    const int before =
        m_context.store.select(QStringLiteral("sj")) ? m_context.store.recordCount() : 0;
    int after = before;

    DataRestore restore(m_context.paths.root());
    bool unreadable = false;
    const QString refused = restore.prepare(package, &unreadable);
    // The shared tables' files go to the server; the rest replace the desk's own files.
    const QStringList shared = restore.setAside(isSharedFile);
    QString keepError;
    QString failed;
    bool undoFailed = false;
    bool closed = false;
    if (refused.isEmpty()) {
        // What the server holds now is kept in a package first.
        const QString keep = safetyPackagePath();
        keepError = packServerData(keep);
        if (keepError.isEmpty()) {
            m_safetyPackage = keep;
            for (const char* alias : kLocalAliases)
                m_context.store.close(QString::fromLatin1(alias));
            closed = true;
            failed = restore.commit();
        }
        if (keepError.isEmpty() && failed.isEmpty()) {
            QList<store::server::ServerTable::Replacement> tables;
            for (const QString& name : shared) {
                const QString alias = QFileInfo(name).completeBaseName();
                tables.append({alias, restore.stagedFile(name)});
                QString ignored;
                if (alias == QLatin1String("sj") &&
                    !store::RecordFile::readSource(
                        restore.stagedFile(name), store::birthRecordFields(),
                        [&after](int number, const store::Record&) {
                            after = number;
                            return true;
                        },
                        &ignored, true)) {
                    after = before;
                }
            }
            store::LogEntry entry =
                app::logEntry(m_context, app::action::restore,
                              QStringLiteral("文件：%1；服务器：%2；恢复前%3条记录，恢复后%4条记录")
                                  .arg(QDir::toNativeSeparators(package), m_context.serverName)
                                  .arg(before)
                                  .arg(after));
            entry.identify = false;
            if (!entry.at.isValid())
                entry.at = m_context.platform.now();
            QString why;
            // All tables or none; the desk's own files go back when the server refuses.
            // The layout restored here becomes every desk's when the server keeps one.
            const QString layout = QFileInfo(m_context.paths.layout()).fileName();
            if (!store::server::ServerTable::replaceTables(
                    *m_context.server, tables, &entry, &why,
                    restore.names().contains(layout) ? m_context.paths.layout() : QString())) {
                // The user knows a file by its name in the package, not by the work folder.
                for (const QString& name : shared)
                    why.replace(restore.stagedFile(name), name);
                failed = why;
                undoFailed = !restore.undo();
            }
        }
    }
    QString reopenError;
    if (closed && !m_context.store.open(m_context.paths.file(QStringLiteral("id"))))
        reopenError = m_context.store.lastError();
    restore.finish();
    QString refreshError;
    const bool refreshed = refreshSharedTables(&refreshError);
    // As after a restore of the desk's own files, the records are shown from the first: the
    // record shown before may be gone, and its number may now lie past the end.
    if (m_context.store.select(QStringLiteral("sj")))
        m_context.store.first();
    if (showDataAfterRestore(refused, unreadable))
        return;
    QString error;
    if (undoFailed) {
        error = QStringLiteral("数据恢复失败：") + failed +
                QStringLiteral(
                    "。数据库服务器上的数据没有改动，但本工作站的文件未能还原，原来的"
                    "数据在") +
                QDir::toNativeSeparators(m_safetyPackage) + QStringLiteral("中。");
    } else if (!refused.isEmpty() || !failed.isEmpty()) {
        error = QStringLiteral("数据恢复失败：") + (refused.isEmpty() ? failed : refused) +
                QStringLiteral("。现有数据没有改动，可以再次恢复。");
    } else if (!keepError.isEmpty()) {
        error = QStringLiteral("无法保存恢复前的数据，没有进行恢复：") + keepError;
    }
    if (!error.isEmpty()) {
        showError(m_context, error);
        return;
    }
    for (int value : {20, 40, 60, 80, 100})
        setProgress(value);
    // The server holds the restored records whatever this desk could not open or read.
    if (!reopenError.isEmpty()) {
        showError(m_context,
                  QStringLiteral("数据库服务器上的数据已恢复，但本工作站的数据文件无法打开：") +
                      reopenError);
    } else if (!refreshed) {
        showError(
            m_context,
            QStringLiteral("数据库服务器上的数据已恢复，但本工作站未能重新读取：") + refreshError);
    }
    showDone(m_context, QStringLiteral("数据恢复成功！"));
    setProgress(0);
    accept();
}

bool RestoreWindow::showDataAfterRestore(const QString& refused, bool unreadable) {
    m_window.ShowRecordCounter();
    m_window.ShowCurrentRecord();
    m_window.RefreshRecordList();
    showRecordTotal();
    setBusy(false);
    if (!refused.isEmpty() && unreadable) {
        showPlain(m_context, kUnpackFailed);
        return true;
    }
    return false;
}

QString RestoreWindow::safetyPackagePath() const {
    const QString stamp = m_context.platform.now().toString(QStringLiteral("yyyyMMddhhmmss"));
    const QString base = workingFolder() + QStringLiteral("/data-before-restore-") + stamp;
    QString keep = base + QStringLiteral(".cssj");
    for (int n = 2; QFileInfo::exists(keep); ++n)
        keep = base + QStringLiteral("-%1.cssj").arg(n);
    return keep;
}

// ---------------------------------------------------------------------------------------------

MergeWindow::MergeWindow(app::Context& context, record::MainWindow& window, QWidget* parent)
    : PackageWindow(context, window,
                    {"MergeWindow", "数据合并", "分组框14", "分组框17", "请选择欲合并的数据文件",
                     "编辑框2", "按钮20", "进度条2", "按钮21", "合并(&H)", "按钮22"},
                    dialog(ui::FileDialogKind::Open, "请选择欲合并数据的文件存放位置"), parent) {
    connect(findChild<QPushButton*>(QStringLiteral("按钮21")), &QPushButton::clicked, this,
            &MergeWindow::MergeData);
}

void MergeWindow::MergeData() {
    const QString package = path();
    if (package.isEmpty()) {
        m_context.platform.messageBox(kNoPackage, ui::MbIconInformation, QStringLiteral("错误！"));
        return;
    }
    setBusy(true);
    // The package is unpacked into a private folder made for this merge inside the data
    // folder: no link and no file of anyone else's can be in it, and it holds another desk's
    // records, so it goes away whatever happens.
    QTemporaryDir work(m_context.paths.root() + QStringLiteral("/.merge-XXXXXX"));
    const QString theirs = work.path() + QStringLiteral("/data/sj.qh");
    QStringList staged;
    // Only the main file is taken; a journal anywhere in the package refuses it.
    bool ok = work.isValid() && stagePackage(
                                    package, work.path(),
                                    [](const QString& name) {
                                        return isSqliteSideFile(name) ? EntryUse::Refuse
                                               : name == QLatin1String("data/sj.qh")
                                                   ? EntryUse::Write
                                                   : EntryUse::Skip;
                                    },
                                    false, &staged)
                                    .isEmpty();
    QString refused;
    if (ok) {
        setProgress(20);
        // Read-only until it is known to be a whole birth-record file.
        ok = store::checkRecordFile(theirs, store::birthRecordFields(), &refused);
        refused.clear();
        setProgress(40);
        setProgress(60);
        ok = ok && m_context.store.select(QStringLiteral("sj"));
        setProgress(80);
        // One transaction: all records of the package or none, each checked by the store's
        // rules first.
        store::LogEntry entry =
            app::logEntry(m_context, app::action::merge,
                          QStringLiteral("文件：") + QDir::toNativeSeparators(package));
        entry.identify = false;
        if (ok && !m_context.store.appendFile(theirs, &entry)) {
            ok = false;
            refused = m_context.store.lastError();
        }
        setProgress(100);
    }
    work.remove();

    m_window.ShowRecordCounter();
    m_window.ShowCurrentRecord();
    m_window.RefreshRecordList();
    showRecordTotal();
    setBusy(false);
    if (!ok) {
        setProgress(0);
        if (refused.isEmpty())
            showPlain(m_context, kUnpackFailed);
        else
            showError(m_context, QStringLiteral("数据合并失败，没有合并任何记录：") + refused);
        return;
    }
    showDone(m_context, QStringLiteral("数据合并成功！"));
    setProgress(0);
    accept();
}

}  // namespace exchange
