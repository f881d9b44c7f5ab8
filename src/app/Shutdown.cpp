#include "app/Shutdown.h"

#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"

namespace app {

void finishProgram(store::RecordStore& store, const store::DataPaths& paths) {
    store.closeAll();
    store::copyFileAtomically(paths.sj(), paths.safetyCopy());
}

}  // namespace app
