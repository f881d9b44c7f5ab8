/*
 * Builds change-log entries from the shared Context and checks a log's chain in the background.
 * The logging helpers start from logEntry and hand the result to the record store. A ChainCheck
 * starts its thread in the constructor; m_stop carries the request to stop into it, and m_result
 * carries the answer out.
 */
#include "app/Audit.h"

#include "store/core/RecordStore.h"
#include "store/server/ServerLog.h"

#include <QSysInfo>

namespace app {

store::LogEntry logEntry(const Context& context, const char* action, const QString& details) {
    store::LogEntry entry;
    entry.operatorName = context.globals.operatorName;
    entry.accountType = context.globals.userType;
    entry.host = QSysInfo::machineHostName();
    entry.action = QString::fromUtf8(action);
    entry.details = details;
    return entry;
}

bool logAction(Context& context, const char* action, const QString& details) {
    return context.store.log(logEntry(context, action, details));
}

bool logRecordAction(Context& context, const char* action, const QString& details) {
    store::LogEntry entry = logEntry(context, action, details);
    if (const store::Record* record = context.store.current()) {
        // A non-zero origin takes precedence over the record's own id: origin 12 with id 40 logs
        // 12, origin 0 logs 40.
        entry.recordId = record->origin() ? record->origin() : record->id();
        entry.birthNumber = record->text(QStringLiteral("出生编号"));
        entry.certificateNumber = record->text(QStringLiteral("出生证编号"));
        entry.childName = record->text(QStringLiteral("新生儿姓名"));
    }
    return context.store.log(std::move(entry));
}

ChainCheck::ChainCheck(const QString& logPath, store::ChainScope scope, Done done)
    : m_thread([this, logPath, scope, done = std::move(done)] {
          // The thread uses m_stop and m_result through this, so m_thread must stay the last
          // member declared: the others are then initialised before it starts.
          m_result = store::ChangeLog::verify(logPath, nullptr, scope, &m_stop);
          if (done && !m_stop)
              done(m_result);
      }) {}

ChainCheck::ChainCheck(Verify verify, Done done)
    : m_thread([this, verify = std::move(verify), done = std::move(done)] {
          m_result = verify(&m_stop);
          if (done && !m_stop)
              done(m_result);
      }) {}

ChainCheck::~ChainCheck() {
    // The flag must be set before the join, otherwise destruction would wait for the whole check.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

ChainCheck::Verify serverChainCheck(std::shared_ptr<store::server::PgConnection> server) {
    // The closure shares ownership of the server, which keeps it alive while the check runs.
    return [server = std::move(server)](const std::atomic<bool>* stop) -> std::optional<qint64> {
        QString error;
        const auto link = server->openAnother(&error);
        if (!link)
            return 0;  // not readable now
        return store::server::ServerLog::verify(*link, &error, stop);
    };
}

std::optional<qint64> ChainCheck::result() {
    // Joining puts the thread's write of m_result before this read; a later call finds nothing to
    // join and returns the same answer. Not to be called from done, which runs on the very thread
    // being joined.
    if (m_thread.joinable())
        m_thread.join();
    return m_result;
}

}  // namespace app
