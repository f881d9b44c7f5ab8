#include "store/server/ServerData.h"

#include "store/server/ServerLog.h"
#include "store/server/ServerTable.h"

#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace store::server {
namespace {

// True when the table has never held a record: its identity sequence was never used. A table
// seeded once and emptied by its users since stays empty.
std::optional<bool> neverFilled(PgConnection& link, const QString& alias, QString* error) {
    const auto table = ServerTable::tableName(alias);
    const auto row = link.exec(
        "SELECT pg_sequence_last_value(pg_get_serial_sequence($1, 'id')::regclass) IS NULL",
        {*table}, error);
    if (!row)
        return std::nullopt;
    return row->rows() == 1 && row->bytes(0, 0) == "t";
}

std::optional<bool> hasTable(PgConnection& link, const QString& alias, QString* error) {
    // The list of tables is made with the first table.
    const auto listed = link.exec("SELECT to_regclass('bd_tables') IS NOT NULL", {}, error);
    if (!listed)
        return std::nullopt;
    if (listed->rows() != 1 || listed->bytes(0, 0) != "t")
        return false;
    const auto named =
        link.exec("SELECT 1 FROM bd_tables WHERE name=$1", {alias.toLatin1()}, error);
    if (!named)
        return std::nullopt;
    return named->rows() == 1;
}

// The seed rows go in through a record file of this desk, so that they reach the server in
// the one transaction of an append.
bool seed(ServerTable& table, const QString& alias, const DataPaths& paths,
          const SeedOptions& options, QString* error) {
    QList<QVariantList> rows;
    if (!seedRows(alias, options, &rows, error))
        return false;
    QTemporaryDir folder(paths.root() + QStringLiteral("/.seed-XXXXXX"));
    if (!folder.isValid()) {
        *error = QStringLiteral("无法在数据目录“%1”中建立临时文件").arg(paths.root());
        return false;
    }
    const QString path = folder.filePath(alias + QStringLiteral(".qh"));
    if (!RecordFile::create(path, fieldsOf(alias), error))
        return false;
    {
        auto file = RecordFile::open(path, error);
        if (!file)
            return false;
        for (const QVariantList& row : rows) {
            if (!file->append(row, error))
                return false;
        }
    }
    return table.appendFile(path, error);
}

// The register layout: the server's copy wins; a server without one takes this desk's.
bool shareLayout(PgConnection& link, const DataPaths& paths, QString* error) {
    if (!link.run("CREATE TABLE IF NOT EXISTS bd_layout(one boolean PRIMARY KEY CHECK (one), "
                  "content bytea NOT NULL)",
                  error)) {
        return false;
    }
    const auto stored = link.exec("SELECT encode(content, 'base64') FROM bd_layout", {}, error);
    if (!stored)
        return false;
    if (stored->rows() == 1) {
        const QByteArray content =
            QByteArray::fromBase64(stored->bytes(0, 0).toByteArray(), QByteArray::Base64Encoding);
        QFile local(paths.layout());
        if (local.open(QIODevice::ReadOnly) && local.readAll() == content)
            return true;
        local.close();
        QSaveFile out(paths.layout());
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() ||
            !out.commit()) {
            *error = QStringLiteral("无法写入报表格式文件“%1”").arg(paths.layout());
            return false;
        }
        return true;
    }
    QFile local(paths.layout());
    if (!local.exists())
        return true;  // the first register made writes the default layout here
    if (!local.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取报表格式文件“%1”").arg(paths.layout());
        return false;
    }
    return link
        .exec("INSERT INTO bd_layout VALUES(true, decode($1, 'base64')) ON CONFLICT DO NOTHING",
              {local.readAll().toBase64()}, error)
        .has_value();
}

}  // namespace

bool logOnServer(PgConnection& link, LogEntry* entry, QString* error) {
    if (!link.isOk() && !link.reconnect(error))
        return false;
    maskSecrets(entry);
    Transaction transaction(link);
    return transaction.begin(error) && ServerLog::write(link, entry, error) &&
           transaction.commit(error);
}

bool openServerData(RecordStore& store, const std::shared_ptr<PgConnection>& link,
                    const DataPaths& paths, const SeedOptions& options, QString* error,
                    QStringList* notices) {
    if (!link->isOk() && !link->reconnect(error))
        return false;
    // Held for this session until released: a second desk starting on an empty server waits
    // here and then finds the tables made and seeded.
    if (!link->run("SELECT pg_advisory_lock(hashtext('birthdesk_seed'))", error))
        return false;
    const auto unlock = qScopeGuard([&link] {
        (void)link->run("SELECT pg_advisory_unlock(hashtext('birthdesk_seed'))", nullptr);
    });
    for (const QString& alias : sharedAliases()) {
        const auto exists = hasTable(*link, alias, error);
        if (!exists)
            return false;
        if (!*exists && !ServerTable::create(link, alias, fieldsOf(alias), error))
            return false;
        auto table = ServerTable::open(link, alias, error);
        if (!table)
            return false;
        const auto empty = neverFilled(*link, alias, error);
        if (!empty)
            return false;
        if (*empty && !seed(*table, alias, paths, options, error))
            return false;
        table->go(1);
        if (!store.adopt(std::move(table), alias)) {
            *error = store.lastError();
            return false;
        }
    }
    if (!shareLayout(*link, paths, error))
        return false;
    if (!openOtherFiles(store, paths, options, {QStringLiteral("id")}, error, notices))
        return false;
    store.setLogWrite(
        [link](LogEntry* entry, QString* why) { return logOnServer(*link, entry, why); });
    if (!store.select(QStringLiteral("yh"))) {
        *error = store.lastError();
        return false;
    }
    store.first();
    return true;
}

}  // namespace store::server
