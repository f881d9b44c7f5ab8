#include "reports/RegisterReport.h"

#include "app/Context.h"
#include "reports/GridRenderer.h"
#include "reports/core/Register.h"
#include "reports/core/ReportGrid.h"
#include "store/core/RecordStore.h"
#include "ui/Platform.h"

#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QVBoxLayout>

namespace reports {

namespace {

QString failureText(const QString& reason) {
    return QStringLiteral("报表生成失败！原因为“") + reason + QStringLiteral("”。");
}

// Written across a page whose records could not be read, so that neither screen nor paper
// passes for the register.
void paintFailure(QPainter& painter, const QRectF& paper, const QString& text) {
    painter.save();
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(std::max(1, int(paper.width() / 40)));
    painter.setFont(font);
    painter.setPen(Qt::red);
    painter.drawText(paper, Qt::AlignCenter | Qt::TextWordWrap, text);
    painter.restore();
}

}  // namespace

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
    const auto refuse = [&](const QString& reason) {
        context.platform.messageBox(failureText(reason), ui::MbIconError, QStringLiteral("错误！"));
    };
    if (listed < 0) {
        const QString reason = grid.readError().isEmpty() ? store.lastError() : grid.readError();
        goBack();
        refuse(reason);
        return;
    }

    const GridRenderer renderer(grid);
    QPrinter printer(QPrinter::HighResolution);
    renderer.setUpPrinter(printer);
    printer.setDocName(grid.cellText(1, 1));
    // Pages are painted as the preview shows or prints them, never all up front; their records
    // are read then.
    context.platform.previewPages(
        printer, renderer.pageCount(),
        [&renderer, &grid](QPainter& painter, int page, const QRectF& paper) {
            renderer.paintPage(painter, page, paper);
            if (!grid.readError().isEmpty())
                paintFailure(painter, paper, failureText(grid.readError()));
        });
    goBack();
    // Records past the first page that could not be read: the register is refused all the same.
    if (!grid.readError().isEmpty())
        refuse(grid.readError());
}

}  // namespace reports
