#include "app/Shutdown.h"

#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"

namespace app {

void finishProgram(store::RecordStore& store, const store::DataPaths& paths) {
    store.closeAll();
    // Only a whole birth-record file may replace the last good safety copy.
    QString why;
    if (store::checkRecordFile(paths.sj(), store::birthRecordFields(), &why))
        store::copyFileAtomically(paths.sj(), paths.safetyCopy());
}

}  // namespace app
