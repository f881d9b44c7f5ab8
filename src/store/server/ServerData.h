#pragma once

// The program's data when the desks share a database server: the birth records, the template,
// the accounts and the register settings are tables on the server; the print settings stay this
// desk's own file (each desk has its own printer), as do query results.

#include "store/core/DataFiles.h"
#include "store/server/PgConnection.h"

#include <memory>

namespace store::server {

// Opens the shared tables ("sj", "mr", "yh", "bb") under their aliases, making and seeding
// those the server has none of yet, and the print settings ("id") as a local file (made when
// missing, as openDataFiles does). Desks starting at once on an empty server seed it once: the
// check and the seeding run under one server-wide lock, and each table's seed rows go in with
// one transaction. The register layout is the server's: copied into the local layout file, or
// taken from it when the server has none yet. Entries the store logs go to the server's log.
// Leaves "yh" current at its first record. False with the reason when the server refuses.
bool openServerData(RecordStore& store, const std::shared_ptr<PgConnection>& link,
                    const DataPaths& paths, const SeedOptions& options, QString* error,
                    QStringList* notices = nullptr);

// Writes an entry that goes with no record change into the server's log, in a transaction of
// its own (connected again first when the server had dropped the connection).
bool logOnServer(PgConnection& link, LogEntry* entry, QString* error);

}  // namespace store::server
