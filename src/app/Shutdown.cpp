#include "app/Shutdown.h"

#include "store/core/DataFiles.h"
#include "store/core/DataFolder.h"
#include "store/core/RecordStore.h"

namespace app {

void finishProgram(store::RecordStore& store, const store::DataPaths& paths, bool onServer) {
    store.closeAll();
    if (onServer) {
        // The records are the server's; the desk's own files closed in order.
        store::endUse(paths.root());
        return;
    }
    // Only a whole birth-record file may replace the last good safety copy.
    QString why;
    if (store::checkRecordFile(paths.sj(), store::birthRecordFields(), &why)) {
        store::copyFileAtomically(paths.sj(), paths.safetyCopy());
        // The files were closed in order and the birth records just checked whole: the next
        // start need not check every page again. A damaged file leaves the mark, so it does.
        store::endUse(paths.root());
    }
}

}  // namespace app
