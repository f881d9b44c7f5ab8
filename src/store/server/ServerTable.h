#pragma once

// A record table on a PostgreSQL server, with the semantics of a local record file: records
// numbered from 1 in the order of their ids, delete marks and pack, copy matching into a local
// result file, append file from a local record file. Several desks share one table: every
// write is one transaction, and a change or delete of a record another desk changed since this
// desk read it is refused.

#include "store/core/RecordStore.h"
#include "store/server/PgConnection.h"

#include <memory>
#include <optional>

namespace store::server {

class ServerTable final : public RecordTable {
public:
    // The refusal of a write to a record another desk changed since this desk read it.
    static QString changedElsewhere();
    // The server table that holds the records of a record file or alias name ("sj.qh", "sj"):
    // letters, digits and "_" only, starting with a letter; nothing for any other name.
    static std::optional<QByteArray> tableName(const QString& name);

    // Makes an empty table for the name; refuses a name that has one already.
    [[nodiscard]] static bool create(const std::shared_ptr<PgConnection>& link, const QString& name,
                                     const FieldList& fields, QString* error);
    [[nodiscard]] static std::unique_ptr<ServerTable> open(std::shared_ptr<PgConnection> link,
                                                           const QString& name, QString* error);

    // Writes each named table as a local record file folder/<name>.qh that holds every record
    // with its id, delete mark and origin; all tables are read in one snapshot of the server.
    // With `layoutFile`, the register layout the server keeps for every desk (when it keeps
    // one) is written there from the same snapshot.
    [[nodiscard]] static bool saveTables(PgConnection& link, const QStringList& names,
                                         const QString& folder, QString* error,
                                         const QString& layoutFile = {});
    // A table and the local record file whose records replace its own.
    struct Replacement {
        QString name;
        QString file;
    };
    // Replaces the records of each table by every record of its file (ids, delete marks and
    // origins kept; each file checked as appendFile checks a source), all tables in one
    // transaction that also writes the entry, when given, into the server's change log. The
    // desks on the tables read them anew, and a change they had begun is refused. With
    // `layoutFile`, its content becomes the register layout the server keeps for every desk
    // (when it keeps one), in the same transaction.
    [[nodiscard]] static bool replaceTables(PgConnection& link, QList<Replacement> tables,
                                            LogEntry* entry, QString* error,
                                            const QString& layoutFile = {});

    bool hasLog() const override { return true; }
    const QString& path() const override { return m_path; }
    const Schema& schema() const override { return *m_schema; }
    int recordCount() const override { return static_cast<int>(m_ids.size()); }
    int recordNumber() const override { return m_position + 1; }
    bool pastEnd() const override { return m_position >= recordCount(); }
    void go(int number) override;
    QVariant read(int position) const override;
    const Record* current() const override;
    bool append(const QVariantList& values, QString* error, LogEntry* entry = nullptr) override;
    bool modify(const QVariantList& values, QString* error, LogEntry* entry = nullptr) override;
    bool markDeleted(QString* error, LogEntry* entry = nullptr) override;
    bool deleteCurrent(QString* error, LogEntry* entry = nullptr) override;
    bool pack(QString* error, LogEntry* entry = nullptr) override;
    bool find(const Condition& condition) override;
    bool scan(const Visitor& visit, QString* error, const QStringList& fields = {}) const override;
    bool scanRange(int first, int count, const Visitor& visit, QString* error,
                   const QStringList& fields = {}) const override;
    bool copyMatching(const QString& target, const Condition& condition, QString* error,
                      const QStringList& fields = {},
                      const std::vector<qint64>* candidates = nullptr) const override;
    bool appendFile(const QString& source, QString* error, LogEntry* entry = nullptr) override;
    bool goToId(qint64 id) override;
    bool ensureIndex(const QStringList& fields, QString* error) override;
    bool lookUp(const QList<FieldMatch>& where, const QStringList& read, QList<FoundRecord>* found,
                QString* error) const override;
    bool ensureIndex(const IndexFields& fields, const IndexProgress& progress,
                     QString* error) override;
    std::optional<std::vector<qint64>> keyedIds(int position,
                                                const std::vector<qint64>& keys) const override;
    std::optional<std::vector<qint64>> dateIds(int position, QDate from, QDate to) const override;
    bool refresh(QString* error) override;

private:
    friend class RowOfResult;
    ServerTable(std::shared_ptr<PgConnection> link, QString name, QByteArray table,
                std::shared_ptr<const Schema> schema);
    // Reads the ids and the table's change stamp together; the current record stays the same
    // one when it is still there.
    bool loadIds(QString* error);
    // Runs `change` in one transaction that also moves the table's change stamp on and writes
    // the entry (when given) into the server's change log. When no other desk wrote since this
    // one last looked, `followLocally` brings the ids up to date, otherwise they are read anew.
    bool write(const std::function<bool()>& change, const std::function<void()>& followLocally,
               LogEntry* entry, QString* error);
    // The refusal of a write that found the record changed: the ids and the current record are
    // read anew, so the desk shows what is stored now.
    bool refuseChanged(QString* error);
    // Fills the entry's record identity from the current record.
    void identify(LogEntry* entry, const Record& record) const;
    QVariant fetch(qint64 id, int position) const;
    // The select list after id, deleted, origin, version: the fields read (all when empty),
    // with columns[i] the result column of field i + 1 or -1 (left empty for all fields).
    QByteArray selectList(const QStringList& fields, std::vector<int>* columns) const;
    // The statement with @T standing for the table.
    QByteArray sql(QByteArray form) const;
    static QByteArray storedText(const QVariant& value, FieldKind kind);

    // Makes the connection ready for a statement outside a transaction: connected again when
    // the server dropped it, with date-times in the stored form.
    bool ready(QString* error) const;
    // A read outside a transaction, tried once more on a new connection when the server had
    // dropped the old one (a read changes nothing, so trying again is safe).
    std::optional<PgResult> query(const QByteArray& sql, const std::vector<Param>& params,
                                  QString* error) const;

    // A statement of a transaction under way.
    std::optional<PgResult> exec(const QByteArray& sql, const std::vector<Param>& params,
                                 QString* error) const {
        return m_link->exec(sql.constData(), params, error);
    }

    std::shared_ptr<PgConnection> m_link;
    mutable int m_sessionPid = 0;  // the server process whose session settings are made
    QString m_name;
    QByteArray m_table;  // quoted, from tableName() only
    QString m_path;
    std::shared_ptr<const Schema> m_schema;
    std::vector<qint64> m_ids;  // record number n is m_ids[n - 1]
    int m_position = 0;
    qint64 m_stamp = 0;
    mutable std::unique_ptr<Record> m_current;
    mutable qint64 m_currentVersion = 0;
};

}  // namespace store::server
