#pragma once

namespace store {
class DataPaths;
class RecordStore;
}  // namespace store

namespace app {

// The last step of every orderly end: all record files closed, then the birth-record file
// copied over its safety copy when it opens read-only with its own fields and passes the
// integrity check, and the data folder marked as no longer in use (store::endUse) unless that
// check failed. A failed copy is not reported; the program still ends. On a database server the
// records are the server's: the files are closed and the folder marked as no longer in use.
void finishProgram(store::RecordStore& store, const store::DataPaths& paths, bool onServer = false);

}  // namespace app
