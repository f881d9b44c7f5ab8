#include "exchange/Exchange.h"

#include "app/Audit.h"
#include "app/Context.h"
#include "exchange/PackageWindows.h"
#include "exchange/core/Spreadsheet.h"
#include "exchange/core/Workbook.h"
#include "record/MainWindow.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "store/server/ServerTable.h"
#include "ui/Platform.h"

#include <QDir>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>

namespace exchange {
namespace {

// Exports this long show how far they are.
constexpr int kProgressFrom = 2000;

template <typename Window>
void runWindow(app::Context& context, record::MainWindow& window) {
    // The windows replace or add records: an edit on the form is settled first.
    if (!window.ConfirmPendingChanges())
        return;
    Window dialog(context, window, &window);
    context.platform.runModal(dialog);
}

}  // namespace

void ExportSpreadsheet(app::Context& context, record::MainWindow& window) {
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Save;
    request.title = QStringLiteral("请选择要保存EXCL文件的位置：");
    request.filter = QStringLiteral("EXCL文件(*.xls)|*.xls|Excel 工作簿(*.xlsx)|*.xlsx");
    request.filterIndex = context.globals.exportFileType;
    int chosen = request.filterIndex;
    request.chosenFilter = &chosen;
    const QString name = context.platform.fileDialog(request);
    if (name.isEmpty())
        return;
    const bool workbook = chosen == 1;
    context.globals.exportFileType = workbook ? 1 : 0;

    context.globals.rememberedRecord = context.store.recordNumber();
    // The .xls name as chosen, plus the extension, always: "report.xls" gives
    // "report.xls.xls", as it always has. The new type adds its extension only when missing.
    const QString xlsx = QStringLiteral(".xlsx");
    QSaveFile out(workbook ? (name.endsWith(xlsx, Qt::CaseInsensitive) ? name : name + xlsx)
                           : name + QStringLiteral(".xls"));
    std::unique_ptr<QProgressDialog> shown;
    // Pending events run during the export, but the form takes no input meanwhile.
    window.setEnabled(false);
    const auto progress = [&](int done, int total) {
        if (total >= kProgressFrom) {
            if (!shown) {
                shown = std::make_unique<QProgressDialog>(QStringLiteral("正在导出数据……"),
                                                          QString(), 0, total, &window);
                shown->setWindowModality(Qt::NonModal);
                shown->setMinimumDuration(0);
                shown->setObjectName(QStringLiteral("ExportProgress"));
            }
            // A bar a thousand steps long looks the same and costs far less than one
            // update per record.
            if (done == total || done % std::max(1, total / 1000) == 0)
                shown->setValue(done);
        }
        context.platform.processEvents();
    };
    QString error;
    // Records on a server are read in one snapshot into a private file of the data folder
    // first (removed at the next start should a kill leave it).
    QString source = context.paths.sj();
    std::optional<QTemporaryDir> snapshot;
    QString unread;
    if (context.server) {
        snapshot.emplace(context.paths.root() + QStringLiteral("/.backup-XXXXXX"));
        source = snapshot->path() + QStringLiteral("/sj.qh");
        if (!snapshot->isValid()) {
            unread = QStringLiteral("无法在数据目录中创建临时文件夹");
        } else if (!store::server::ServerTable::saveTables(*context.server, {QStringLiteral("sj")},
                                                           snapshot->path(), &unread)) {
            unread = QStringLiteral("无法读取数据库服务器上的数据：") + unread;
        }
    }
    // Written beside the target and renamed into place: a failed export leaves no file.
    const auto write = workbook ? WriteWorkbook : WriteSpreadsheet;
    const bool ok = unread.isEmpty() && out.open(QIODevice::WriteOnly) &&
                    write(source, out, progress, &error) && out.commit();
    snapshot.reset();
    shown.reset();
    window.setEnabled(true);
    if (ok) {
        // The desk's own records get their safety copy; a server keeps its own.
        if (!context.server)
            store::copyFileAtomically(context.paths.sj(), context.paths.safetyCopy());
        context.platform.messageBox(QStringLiteral("导出成功！"), ui::MbOk);
    } else {
        out.cancelWriting();
        context.platform.messageBox(
            unread.isEmpty() ? QStringLiteral("导出失败！") : QStringLiteral("导出失败！") + unread,
            ui::MbOk);
    }
    // The main file is current again at the remembered record; the form is not redrawn.
    if (!context.store.select(QStringLiteral("sj")) && !context.store.open(context.paths.sj())) {
        context.platform.messageBox(QStringLiteral("无法打开数据文件！原因为“") +
                                        context.store.lastError() + QStringLiteral("”。"),
                                    ui::MbIconError, QStringLiteral("错误！"));
        return;
    }
    if (ok) {
        app::logAction(context, app::action::exportSheet,
                       QStringLiteral("文件：%1；%2条记录")
                           .arg(QDir::toNativeSeparators(out.fileName()))
                           .arg(context.store.recordCount()));
    }
    context.store.go(context.globals.rememberedRecord);
}

void install(app::Context& context, record::MainWindow& window) {
    context.setCommand(QString::fromLatin1(app::command::backup),
                       [&context, &window] { runWindow<BackupWindow>(context, window); });
    context.setCommand(QString::fromLatin1(app::command::restore),
                       [&context, &window] { runWindow<RestoreWindow>(context, window); });
    context.setCommand(QString::fromLatin1(app::command::merge),
                       [&context, &window] { runWindow<MergeWindow>(context, window); });
    context.setCommand(QString::fromLatin1(app::command::exportSheet),
                       [&context, &window] { ExportSpreadsheet(context, window); });
}

}  // namespace exchange
