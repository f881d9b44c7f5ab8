#include "reports/RegisterReport.h"

#include "app/Context.h"
#include "reports/GridRenderer.h"
#include "reports/core/Register.h"
#include "reports/core/ReportGrid.h"
#include "store/core/RecordStore.h"
#include "ui/Platform.h"

#include <QLabel>
#include <QPrinter>
#include <QVBoxLayout>

namespace reports {

BusyWindow::BusyWindow(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("BusyWindow"));
    setWindowTitle(QStringLiteral("BusyWindow"));
    // Keeps clicks away from the main window while the register is built.
    setWindowModality(Qt::ApplicationModal);
    auto* label = new QLabel(QStringLiteral("数据整理中，请稍候……"), this);
    label->setObjectName(QStringLiteral("标签1"));
    label->setMargin(24);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

void ShowRegisterReport(app::Context& context, ReportGrid& grid, QWidget* parent) {
    store::RecordStore& store = context.store;
    auto busy = std::make_unique<BusyWindow>(parent);
    busy->show();
    // One pass so the window is drawn; it is application-modal, so no click gets through.
    context.platform.processEvents();

    const QString rememberedAlias = store.currentAlias();
    context.globals.rememberedRecord = store.recordNumber();
    if (store.currentAlias().compare(QStringLiteral("id"), Qt::CaseInsensitive) == 0) {
        store.select(QStringLiteral("sj"));
    }
    if (store.currentAlias().compare(QStringLiteral("mr"), Qt::CaseInsensitive) == 0) {
        store.select(QStringLiteral("sj"));
    }

    QString description = context.globals.queryDescription;
    if (description.isEmpty())
        description = QStringLiteral("全部记录");
    const int listed =
        buildRegister(grid, store, context.paths.layout(), description, context.platform.today());
    busy.reset();
    const auto goBack = [&] {
        store.select(rememberedAlias);
        store.go(context.globals.rememberedRecord);
    };
    if (listed < 0) {
        const QString reason = store.lastError();
        goBack();
        context.platform.messageBox(
            QStringLiteral("报表生成失败！原因为“") + reason + QStringLiteral("”。"),
            ui::MbIconError, QStringLiteral("错误！"));
        return;
    }

    const GridRenderer renderer(grid);
    QPrinter printer(QPrinter::HighResolution);
    renderer.setUpPrinter(printer);
    printer.setDocName(grid.cellText(1, 1));
    // Pages are painted as the preview shows or prints them, never all up front.
    context.platform.previewPages(printer, renderer.pageCount(),
                                  [&renderer](QPainter& painter, int page, const QRectF& paper) {
                                      renderer.paintPage(painter, page, paper);
                                  });
    goBack();
}

}  // namespace reports
