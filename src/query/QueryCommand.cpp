/*
 * Registers the query command and the right click that leaves query results, and opens the query
 * window modally once pending edits are settled.
 */
#include "query/QueryCommand.h"

#include "app/Context.h"
#include "query/QueryWindow.h"
#include "query/ResultsMode.h"
#include "record/MainWindow.h"
#include "ui/Platform.h"

namespace query {

void openQueryWindow(app::Context& context, record::MainWindow& window) {
    // The query replaces the shown record; an edit of it is settled first.
    if (!window.ConfirmPendingChanges())
        return;
    QueryWindow dialog(context, window);
    context.platform.runModal(dialog);
}

void install(app::Context& context, record::MainWindow& window) {
    context.setCommand(QString::fromLatin1(app::command::query),
                       [&context, &window] { openQueryWindow(context, window); });
    // The window is also the connection's context object, so the handler ends with it; the
    // captured context must live as long.
    QObject::connect(&window, &record::MainWindow::surfaceRightClicked, &window,
                     [&context, &window] { LeaveQueryResults(context, window); });
}

}  // namespace query
