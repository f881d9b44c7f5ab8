#include "exchange/PackageWindows.h"

#include "app/Context.h"
#include "exchange/core/Package.h"
#include "record/MainWindow.h"
#include "store/core/RecordStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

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

bool PackageWindow::reopenDataFiles() {
    for (const char* alias : {"bb", "mr", "id", "yh", "sj"}) {
        const QString file = m_context.paths.file(QString::fromLatin1(alias));
        if (!m_context.store.open(file)) {
            showError(m_context,
                      QStringLiteral("数据文件无法打开：") + m_context.store.lastError());
            return false;
        }
    }
    return true;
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
    setBusy(true);
    m_context.globals.rememberedRecord = m_context.store.recordNumber();
    m_context.store.closeAll();
    setProgress(20);
    setProgress(40);
    QString error = PackFolder(m_context.paths.root(), target, true, [this] { pump(); });
    // A backup is only worth its name if it reads back as the files it was made from.
    if (error.isEmpty() && !matchesFolder(target, m_context.paths.root())) {
        error = QStringLiteral("备份文件") + QDir::toNativeSeparators(target) +
                QStringLiteral("与数据不符，备份没有成功！");
    }
    // The record files are open again before any message lets events run.
    if (reopenDataFiles())
        m_context.store.go(m_context.globals.rememberedRecord);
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
    setBusy(true);
    m_context.store.closeAll();

    // The data about to be replaced is kept in a package of its own first, so a restore of
    // the wrong file can be undone by restoring that one.
    QString keepError;
    QList<PackageEntry> checked;
    const bool readable = readPackage(package, &checked);
    if (readable) {
        const QString stamp = m_context.platform.now().toString(QStringLiteral("yyyyMMddhhmmss"));
        const QString base = workingFolder() + QStringLiteral("/data-before-restore-") + stamp;
        QString keep = base + QStringLiteral(".cssj");
        for (int n = 2; QFileInfo::exists(keep); ++n) {
            keep = base + QStringLiteral("-%1.cssj").arg(n);
        }
        keepError = PackFolder(m_context.paths.root(), keep, false, [this] { pump(); });
        if (keepError.isEmpty() && !matchesFolder(keep, m_context.paths.root())) {
            keepError = QStringLiteral("文件") + QDir::toNativeSeparators(keep) +
                        QStringLiteral("与数据不符。");
        }
        if (keepError.isEmpty())
            m_safetyPackage = keep;
    }
    const QString result = !readable             ? QStringLiteral("unreadable")
                           : keepError.isEmpty() ? UnpackPackage(package, workingFolder(), true)
                                                 : QString();

    reopenDataFiles();
    m_window.ShowRecordCounter();
    m_window.ShowCurrentRecord();
    m_window.RefreshRecordList();
    showRecordTotal();
    setBusy(false);
    if (!keepError.isEmpty()) {
        showError(m_context, QStringLiteral("无法保存恢复前的数据，没有进行恢复：") + keepError);
        return;
    }
    if (!result.isEmpty()) {
        showPlain(m_context, kUnpackFailed);
        return;
    }
    for (int value : {20, 40, 60, 80, 100})
        setProgress(value);
    showDone(m_context, QStringLiteral("数据恢复成功！"));
    setProgress(0);
    accept();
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
    const QString work = workingFolder() + QStringLiteral("/back");
    // Leftovers of an earlier merge must never be taken for this package's records.
    QDir(work).removeRecursively();
    // The work folder is scratch: nothing in it needs to reach the disk.
    bool ok = UnpackPackage(package, work, true, false).isEmpty();
    if (ok) {
        setProgress(20);
        // Appended straight from the unpacked file: the work folder is ours alone and goes
        // away afterwards, so a second copy of it would only cost time.
        const QString theirs = work + QStringLiteral("/data/sj.qh");
        ok = QFileInfo(theirs).isFile();
        setProgress(40);
        setProgress(60);
        ok = ok && m_context.store.select(QStringLiteral("sj"));
        setProgress(80);
        // One transaction: all records of the package or none; the fields must be those of sj.
        ok = ok && m_context.store.appendFile(theirs);
        setProgress(100);
    }
    // The work folder holds another desk's records: it never stays behind.
    QDir(work).removeRecursively();

    m_window.ShowRecordCounter();
    m_window.ShowCurrentRecord();
    m_window.RefreshRecordList();
    showRecordTotal();
    setBusy(false);
    if (!ok) {
        setProgress(0);
        showPlain(m_context, kUnpackFailed);
        return;
    }
    showDone(m_context, QStringLiteral("数据合并成功！"));
    setProgress(0);
    accept();
}

}  // namespace exchange
