/*
 * Switches the main window between a query's found records and all records of sj. ShowQueryResults
 * works on whatever file is current in the store, so the result file must be current when it is
 * called. An empty result and leaving the results both end in showAllRecords, which makes sj
 * current again.
 */
#include "query/ResultsMode.h"

#include "app/Context.h"
#include "record/MainWindow.h"
#include "store/core/RecordStore.h"
#include "ui/Platform.h"

namespace query {
void showAllRecords(app::Context& context, record::MainWindow& window) {
    store::RecordStore& store = context.store;
    context.globals.queryDescription = QStringLiteral("全部记录");
    // The steps below work on the current file, so sj has to be selected before them.
    store.select(QStringLiteral("sj"));
    store.go(context.globals.rememberedRecord);
    window.ShowCurrentRecord();
    window.ShowRecordCounter();
    window.RefreshRecordList();
    window.setHint(QStringLiteral("共有%1条记录！").arg(store.recordCount()));
}

bool ShowQueryResults(app::Context& context, record::MainWindow& window) {
    store::RecordStore& store = context.store;
    const int found = store.recordCount();
    if (found == 0) {
        context.platform.messageBox(QStringLiteral("未找到相关记录，请重新设置查询条件！"),
                                    ui::MbIconInformation, QStringLiteral("提示！"));
        // A query with one condition opens only cx; both names are closed either way.
        store.close(QStringLiteral("cx"));
        store.close(QStringLiteral("cx1"));
        // Earlier results leave the window: their texts and list go too.
        if (window.inResults())
            window.setResultsMode(false);
        showAllRecords(context, window);
        return false;
    }
    store.first();
    window.ShowRecordCounter();
    window.ShowCurrentRecord();
    window.setHint(QStringLiteral("符合条件有%1条！").arg(found));
    window.RefreshRecordList();
    window.setResultsMode(true);
    return true;
}

void LeaveQueryResults(app::Context& context, record::MainWindow& window) {
    if (!window.inResults())
        return;
    // An edit of the shown result is settled before the form moves away from it.
    if (!window.ConfirmPendingChanges())
        return;
    // Reached only once pending changes are settled; otherwise the results stay on show.
    window.setResultsMode(false);
    showAllRecords(context, window);
}

}  // namespace query
