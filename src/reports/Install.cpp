#include "reports/Install.h"

#include "app/Context.h"
#include "record/MainWindow.h"
#include "reports/RegisterReport.h"
#include "reports/ReportSettingsWindow.h"
#include "reports/core/ReportGrid.h"

#include <memory>

namespace reports {

void install(app::Context& context, record::MainWindow& window) {
    // The grid keeps the last register until the next one is built.
    auto grid = std::make_shared<ReportGrid>();
    context.setCommand(QString::fromLatin1(app::command::registerPreview),
                       [&context, &window, grid] { ShowRegisterReport(context, *grid, &window); });
    context.setCommand(QString::fromLatin1(app::command::reportSettings),
                       [&context, &window] { openReportSettings(context, &window); });
}

}  // namespace reports
