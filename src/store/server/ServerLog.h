#pragma once

// The change log of the records on a PostgreSQL server, shared by every desk: the same entries
// and the same hash chain as a desk's own log file. An entry is written inside the transaction
// of the change it describes, and a one-row head locked by that transaction keeps the chain one
// line while several desks write at once.

#include "store/core/ChangeLog.h"
#include "store/server/PgConnection.h"

#include <atomic>
#include <optional>

namespace store::server {

class ServerLog {
public:
    // Makes the log's tables when the server has none yet (in a transaction of its own).
    [[nodiscard]] static bool ensure(PgConnection& link, QString* error);
    // Writes the entry inside the caller's open transaction: waits for the head, links the
    // entry to the chain and gives it its seq.
    [[nodiscard]] static bool write(PgConnection& link, LogEntry* entry, QString* error);
    // Checks the whole chain in one snapshot. Nothing when it is whole (or `stop` was set),
    // otherwise the seq of the first broken entry (0 when the log cannot be read).
    static std::optional<qint64> verify(PgConnection& link, QString* error,
                                        const std::atomic<bool>* stop = nullptr);
    // The entries from seq `from` on, oldest first, at most `limit`.
    [[nodiscard]] static bool read(PgConnection& link, qint64 from, int limit, QList<LogEntry>* out,
                                   QString* error);
    // As ChangeLog::query: a page of entries, newest first (by time, then seq), that match the
    // filter and come after the entry `before` in that order (0: from the newest on).
    [[nodiscard]] static bool query(PgConnection& link, const LogFilter& filter, qint64 before,
                                    int limit, QList<LogEntry>* out, QString* error);
    // The distinct operators ("operator") or actions ("action") in the log.
    static QStringList distinct(PgConnection& link, const char* column);
};

}  // namespace store::server
