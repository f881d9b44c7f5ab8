#pragma once

#include "app/Context.h"
#include "store/core/ChangeLog.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

// What the change log calls each action, and the entry of the logged-in operator. Features
// log through the record store (store.log, or an entry handed to a write) with these.
namespace app {
namespace action = store::action;

// An entry by the logged-in operator on this machine; the store stamps the time.
store::LogEntry logEntry(const Context& context, const char* action, const QString& details = {});

// Writes an entry that goes with no record change. A log that cannot be written is told to
// the caller (false), who decides how to say so.
bool logAction(Context& context, const char* action, const QString& details = {});
// The same for an action on the current record of the current file (its identity logged).
bool logRecordAction(Context& context, const char* action, const QString& details = {});

// Checks the chain of a change log on a thread of its own, so that a long log never holds up
// the start. `done`, when given, hears the answer on that thread.
class ChainCheck {
public:
    using Done = std::function<void(std::optional<qint64>)>;
    explicit ChainCheck(const QString& logPath,
                        store::ChainScope scope = store::ChainScope::SinceChecked, Done done = {});
    // Any other log (the server's): `verify` answers as ChangeLog::verify does and stops when
    // `stop` is set.
    using Verify = std::function<std::optional<qint64>(const std::atomic<bool>* stop)>;
    explicit ChainCheck(Verify verify, Done done = {});
    // Stops a check still running; it then answers nothing.
    ~ChainCheck();
    ChainCheck(const ChainCheck&) = delete;
    ChainCheck& operator=(const ChainCheck&) = delete;
    // Waits for the check: nothing when the chain is whole, else the first broken entry.
    std::optional<qint64> result();

private:
    std::atomic<bool> m_stop{false};
    std::optional<qint64> m_result;
    std::thread m_thread;
};

// The check of the change log of a database server, on a connection of its own (the check runs
// on a thread of its own): the whole chain, in one snapshot.
ChainCheck::Verify serverChainCheck(std::shared_ptr<store::server::PgConnection> server);

}  // namespace app
