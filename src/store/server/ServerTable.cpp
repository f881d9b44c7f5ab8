/*
 * Runs a record table on a PostgreSQL server while the desk works with it by record number, as
 * with a file. The desk holds the sorted ids and a cached current record; a record's number is its
 * place among the ids, and values are read from the server when needed. A change goes through one
 * write path that raises the table's stamp, makes the change, logs it and notifies in a single
 * transaction, and only then updates the local ids. Stamps tell whether the ids are out of date,
 * and a version in each row tells whether a record changed since it was read. Saving and replacing
 * whole tables work on the connection directly, without an opened table.
 */
#include "store/server/ServerTable.h"

#include "store/server/ServerLog.h"

#include "store/core/LogDescriptions.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

namespace store::server {
namespace {

// Rows read in one statement of a scan: bounded memory at any table size.
constexpr size_t kScanPiece = 20000;
// Rows in one insert of an append: well under the server's limit of parameters.
constexpr int kInsertParams = 30000;

// Columns are named by position, f1 for the first field, so a field's own name never enters a
// statement; bd_fields keeps the names.
QByteArray columnName(int position) {
    return QByteArray("f") + QByteArray::number(position);
}

// The column as a scan reads it: yes/no in digits, as a record file stores it.
QByteArray readColumn(const FieldDef& field, int position) {
    // Without the cast a boolean would arrive as t or f.
    return field.kind == FieldKind::YesNo ? columnName(position) + "::int" : columnName(position);
}

// Each column is NOT NULL with a default, so a read never has to tell SQL NULL from an empty
// value. timestamp(0) keeps whole seconds, matching dateTimeText.
const char* columnType(FieldKind kind) {
    switch (kind) {
        case FieldKind::Text:
            return "text NOT NULL DEFAULT ''";
        case FieldKind::Integer:
            return "integer NOT NULL DEFAULT 0";
        case FieldKind::YesNo:
            return "boolean NOT NULL DEFAULT false";
        case FieldKind::DateTime:
            return "timestamp(0) without time zone NOT NULL DEFAULT '1899-12-30 00:00:00'";
    }
    return "text";
}

QByteArray dateTimeText(const QDateTime& value) {
    return value.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8();
}

}  // namespace

// The stored texts of one row of a result; the scan moves it from row to row.
class RowOfResult : public RowTexts {
public:
    // A null `columns` means every field was read in order; otherwise it maps position - 1 to a
    // result column, as selectList fills it. Both pointers are borrowed and must outlive this
    // object.
    RowOfResult(const ServerTable* table, const std::vector<int>* columns)
        : m_table(table), m_columns(columns) {}
    // The result is borrowed too: texts handed out afterwards are views into it and end with it.
    void moveTo(const PgResult* result, int row) {
        m_result = result;
        m_row = row;
    }
    std::optional<QByteArrayView> text(int position) const override {
        // Result columns: id, deleted, origin, version, then the fields read.
        const int column =
            m_columns ? (*m_columns)[static_cast<size_t>(position - 1)] : position + 3;
        // The field was not among those read. Nothing is returned instead of an empty text, so
        // that it is not taken for an empty value; fetch can still get it by id when there is a
        // table.
        if (column < 0)
            return std::nullopt;
        return m_result->bytes(m_row, column);
    }
    QVariant fetch(qint64 id, int position) const override {
        return m_table ? m_table->fetch(id, position) : QVariant();
    }

private:
    const ServerTable* m_table;
    const std::vector<int>* m_columns;
    const PgResult* m_result = nullptr;
    int m_row = 0;
};

QString ServerTable::changedElsewhere() {
    return QStringLiteral("该记录已被其他工作站修改，请重新显示后再修改！");
}

std::optional<QByteArray> ServerTable::tableName(const QString& name) {
    // Folder and extension are dropped and case is ignored: data/SJ.qh gives sj, and so the table
    // "bd_r_sj". Names that differ only in these parts mean the same table.
    QString base = name.section(QLatin1Char('/'), -1);
    base = base.section(QLatin1Char('.'), 0, 0).toLower();
    static const QRegularExpression allowed(QStringLiteral("^[a-z][a-z0-9_]{0,29}$"));
    if (!allowed.match(base).hasMatch())
        return std::nullopt;
    // The double quotes are part of the returned name. Callers cut the key out by length, so a
    // change to the prefix or the quoting has to be made there as well.
    return QByteArray("\"bd_r_") + base.toLatin1() + '"';
}

bool ServerTable::create(const std::shared_ptr<PgConnection>& link, const QString& name,
                         const FieldList& fields, QString* error) {
    const auto table = tableName(name);
    if (!table) {
        *error = QStringLiteral("记录表名“%1”无效：只能用字母、数字和下划线").arg(name);
        return false;
    }
    if (fields.isEmpty()) {
        *error = QStringLiteral("记录文件至少要有一个字段");
        return false;
    }
    // Strips the opening quote with bd_r_ (6 characters) and the closing quote: the 9 characters
    // of "bd_r_sj" leave sj. This key names the table in bd_tables and bd_fields.
    const QByteArray key = table->mid(6, table->size() - 7);
    QByteArray ddl = "CREATE TABLE " + *table +
                     "(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, deleted boolean NOT "
                     "NULL DEFAULT false, origin bigint NOT NULL DEFAULT 0, version bigint NOT "
                     "NULL DEFAULT 1";
    for (int i = 0; i < fields.size(); ++i)
        ddl += ", " + columnName(i + 1) + ' ' + columnType(fields[i].kind);
    ddl += ')';
    if (!link->isOk() && !link->reconnect(error))
        return false;
    Transaction transaction(*link);
    // The registry rows and the table itself are made in one transaction, so a failure leaves
    // neither a name without a table nor a table without its fields.
    bool ok = transaction.begin(error) &&
              link->run(
                  "CREATE TABLE IF NOT EXISTS bd_tables(name text PRIMARY KEY, stamp bigint NOT "
                  "NULL DEFAULT 0)",
                  error) &&
              link->run(
                  "CREATE TABLE IF NOT EXISTS bd_fields(tab text NOT NULL REFERENCES "
                  "bd_tables(name) ON DELETE CASCADE, pos integer NOT NULL, name text NOT NULL, "
                  "kind integer NOT NULL, width integer NOT NULL, PRIMARY KEY(tab, pos))",
                  error);
    if (ok) {
        const auto existing =
            link->exec("SELECT 1 FROM bd_tables WHERE name=$1 FOR UPDATE", {key}, error);
        ok = existing.has_value();
        // An existing name is no SQL error, so the refusal and its reason are set by hand.
        if (ok && existing->rows() > 0) {
            *error = QStringLiteral("数据库服务器上已有记录表“%1”").arg(name);
            ok = false;
        }
    }
    ok = ok && link->exec("INSERT INTO bd_tables(name) VALUES($1)", {key}, error).has_value();
    for (int i = 0; ok && i < fields.size(); ++i) {
        // Positions count from 1 without gaps; opening the table later refuses any other
        // numbering, since column names come from the position.
        ok = link->exec("INSERT INTO bd_fields VALUES($1, $2, $3, $4, $5)",
                        {key, QByteArray::number(i + 1), fields[i].name.toUtf8(),
                         QByteArray::number(static_cast<int>(fields[i].kind)),
                         QByteArray::number(fields[i].width)},
                        error)
                 .has_value();
    }
    // Pack finds the few marked records without reading the table.
    ok = ok && link->run(ddl.constData(), error) &&
         link->run(("CREATE INDEX ON " + *table + "(id) WHERE deleted").constData(), error) &&
         transaction.commit(error);
    // The log's tables are made in a transaction of their own, so this waits until the one above
    // has committed.
    return ok && ServerLog::ensure(*link, error);
}

std::unique_ptr<ServerTable> ServerTable::open(std::shared_ptr<PgConnection> link,
                                               const QString& name, QString* error) {
    const auto table = tableName(name);
    if (!table) {
        *error = QStringLiteral("记录表名“%1”无效：只能用字母、数字和下划线").arg(name);
        return nullptr;
    }
    const QByteArray key = table->mid(6, table->size() - 7);
    QString reason;
    if (!link->isOk() && !link->reconnect(error))
        return nullptr;
    // A server whose tables were made before it kept the change log gets its log now.
    if (!ServerLog::ensure(*link, error))
        return nullptr;
    const auto rows = link->exec(
        "SELECT pos, name, kind, width FROM bd_fields WHERE tab=$1 ORDER BY pos", {key}, &reason);
    FieldList fields;
    for (int row = 0; rows && row < rows->rows(); ++row) {
        const int kind = static_cast<int>(rows->integer(row, 2));
        // The kind is checked before the cast, as a number outside 1 to 4 is no FieldKind. A gap
        // in the positions would tie field names to the wrong columns.
        if (rows->integer(row, 0) != row + 1 || kind < 1 || kind > 4) {
            *error = QStringLiteral("数据库服务器上的记录表“%1”的字段表已损坏").arg(name);
            return nullptr;
        }
        fields.append({rows->text(row, 1), static_cast<FieldKind>(kind),
                       static_cast<int>(rows->integer(row, 3))});
    }
    if (fields.isEmpty()) {
        *error = QStringLiteral("数据库服务器（%1）上没有记录表“%2”").arg(link->where(), name);
        return nullptr;
    }
    // `link` is moved from here on; what follows must use the opened table's own connection.
    std::unique_ptr<ServerTable> opened(
        new ServerTable(std::move(link), QString::fromLatin1(key), *table,
                        std::make_shared<const Schema>(std::move(fields))));
    // A table is handed out only with its ids and stamp loaded, since record numbers mean nothing
    // without them.
    if (!opened->loadIds(error))
        return nullptr;
    return opened;
}

// m_path is built from the members, not from the parameters already moved from, so m_link and
// m_name have to be declared before it in the class.
ServerTable::ServerTable(std::shared_ptr<PgConnection> link, QString name, QByteArray table,
                         std::shared_ptr<const Schema> schema)
    : m_link(std::move(link)),
      m_name(std::move(name)),
      m_table(std::move(table)),
      m_path(QStringLiteral("%1/%2").arg(m_link->where(), m_name)),
      m_schema(std::move(schema)) {}

// @T stands for the quoted table name in a statement's text. Values go as parameters and are not
// touched by the replacement.
QByteArray ServerTable::sql(QByteArray form) const {
    return form.replace("@T", m_table);
}

// The text sent as a parameter for a value of the given kind. The server converts it to the
// column's type, so the forms here have to suit columnType.
QByteArray ServerTable::storedText(const QVariant& value, FieldKind kind) {
    switch (kind) {
        case FieldKind::Text: {
            // An empty text, not SQL NULL.
            const QByteArray text = value.toString().toUtf8();
            return text.isNull() ? QByteArray("") : text;
        }
        case FieldKind::Integer:
            return QByteArray::number(value.toInt());
        case FieldKind::YesNo:
            return value.toBool() ? "true" : "false";
        case FieldKind::DateTime:
            return dateTimeText(value.toDateTime());
    }
    return {};
}

// The four fixed columns come first, so the first field read is result column 4. With no names
// given, all fields are read and `columns` stays empty, which callers turn into a null map. With
// three fields and only the third asked for, `columns` is {-1, -1, 4}.
QByteArray ServerTable::selectList(const QStringList& fields, std::vector<int>* columns) const {
    const auto& defs = m_schema->fields;
    columns->clear();
    QByteArrayList names{"id", "deleted::int", "origin", "version"};
    if (fields.isEmpty()) {
        for (int i = 0; i < defs.size(); ++i)
            names << readColumn(defs[i], i + 1);
        return names.join(',');
    }
    columns->assign(static_cast<size_t>(defs.size()), -1);
    for (const QString& name : fields) {
        // Unknown and repeated names are skipped without an error; a caller that must refuse an
        // unknown name checks it first, as lookUp does.
        const int position = m_schema->position(name);
        if (position == 0 || (*columns)[static_cast<size_t>(position - 1)] >= 0)
            continue;
        (*columns)[static_cast<size_t>(position - 1)] = static_cast<int>(names.size());
        names << readColumn(defs[position - 1], position);
    }
    return names.join(',');
}

bool ServerTable::loadIds(QString* error) {
    // The id is remembered before the list is replaced, because positions shift when records come
    // or go. 0 stands for no current record.
    const qint64 was = pastEnd() ? 0 : m_ids[static_cast<size_t>(m_position)];
    // The stamp and the ids from one snapshot, so the stamp says which ids these are.
    if (!ready(error))
        return false;
    std::optional<PgResult> stamp;
    std::optional<PgResult> ids;
    Transaction transaction(*m_link);
    const bool ok =
        transaction.begin(error) &&
        m_link->run("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY", error) &&
        (stamp = exec("SELECT stamp FROM bd_tables WHERE name=$1", {m_name.toLatin1()}, error)) &&
        (ids = exec(sql("SELECT id FROM @T ORDER BY id"), {}, error)) && transaction.commit(error);
    if (!ok)
        return false;
    // The ids could be read but the table is not registered, so there is no stamp to compare with
    // later.
    if (stamp->rows() != 1) {
        *error = QStringLiteral("数据库服务器上没有记录表“%1”").arg(m_name);
        return false;
    }
    // From here on nothing can fail, so a failed load leaves the old stamp and ids together and
    // usable.
    m_stamp = stamp->integer(0, 0);
    const int count = ids->rows();
    m_ids.resize(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row)
        m_ids[static_cast<size_t>(row)] = ids->integer(row, 0);
    // With ids 3, 5, 8 and record 5 current, losing 5 leaves 3, 8 and go(2) shows 8. Had 8 been
    // current and lost, min(3, 2) = 2 shows 5. An empty table ends at go(1), which is past the
    // end.
    const int position = m_position;
    // A record another desk deleted gives its place to the one after it, or to the last one
    // when it was last: the desk goes on showing a record, as after a delete of its own.
    if (was && !goToId(was))
        go(std::min(position + 1, std::max(count, 1)));
    else if (!was)
        go(position + 1);
    m_current.reset();
    return true;
}

// Costs one small query when nobody wrote. The cached record is dropped even then, so the next
// look at it reads the server; the ids are read again only when the stamp moved.
bool ServerTable::refresh(QString* error) {
    const auto stamp =
        query("SELECT stamp FROM bd_tables WHERE name=$1", {m_name.toLatin1()}, error);
    if (!stamp)
        return false;
    m_current.reset();
    if (stamp->rows() == 1 && stamp->integer(0, 0) == m_stamp)
        return true;
    return loadIds(error);
}

// `change` runs inside the transaction and returns false to give it up; `followLocally` repeats
// the effect on m_ids and runs only after the commit. `entry` may be null. The parts must not
// touch m_ids earlier, or a failed write would leave the desk with ids the server does not have.
bool ServerTable::write(const std::function<bool()>& change,
                        const std::function<void()>& followLocally, LogEntry* entry,
                        QString* error) {
    if (!ready(error))
        return false;
    Transaction transaction(*m_link);
    // A BEGIN on a connection the server dropped meanwhile changed nothing: connected again,
    // the write is tried once more.
    if (!transaction.begin(error) &&
        (m_link->isOk() || !ready(error) || !transaction.begin(error))) {
        return false;
    }
    // Taken first: it also keeps other desks' writes to this table waiting until this commits.
    const auto stamp = exec("UPDATE bd_tables SET stamp=stamp+1 WHERE name=$1 RETURNING stamp",
                            {m_name.toLatin1()}, error);
    // Logged after the change, because the change may still fill in the entry, such as a new id or
    // a count. Secrets are masked before the link is computed, as the link covers the stored text.
    // The log's head is also locked as late as possible, and after the table's stamp, the same
    // order replaceTables uses.
    const auto logged = [&] {
        if (!entry)
            return true;
        maskSecrets(entry);
        return ServerLog::write(*m_link, entry, error);
    };
    // The server delivers a notification only when the transaction commits, so no listener hears
    // of a change that was given up.
    const bool ok = stamp && stamp->rows() == 1 && change() && logged() &&
                    exec("SELECT pg_notify('birthdesk_records', $1)", {m_name.toLatin1()}, error) &&
                    transaction.commit(error);
    if (!ok) {
        // An UPDATE that matches no row is no SQL error, so a table missing from bd_tables would
        // otherwise fail without a reason.
        if (error->isEmpty())
            *error = QStringLiteral("数据库服务器上没有记录表“%1”").arg(m_name);
        return false;
    }
    // With m_stamp at 7, a new stamp of 8 means only this write happened. A 10 means two others
    // came between, so the local ids lack their effect and are loaded anew.
    const qint64 now = stamp->integer(0, 0);
    QString ignored;
    if (now != m_stamp + 1 && loadIds(&ignored))
        return true;  // the reload holds this write too
    // Either nobody else wrote, or the reload failed: the ids follow this write, and a failed
    // reload leaves the stamp behind so the next refresh reads them anew.
    followLocally();
    if (now == m_stamp + 1)
        m_stamp = now;
    m_current.reset();
    return true;
}

// DateStyle belongs to a server session and is lost on reconnecting. A changed server pid shows a
// new session, so the setting is made once per session instead of before each statement.
bool ServerTable::ready(QString* error) const {
    if (!m_link->isOk() && !m_link->reconnect(error))
        return false;
    if (m_link->serverPid() != m_sessionPid) {
        // Date-times come back as "yyyy-MM-dd hh:mm:ss", the record files' stored form.
        if (!m_link->run("SET DateStyle TO ISO", error))
            return false;
        m_sessionPid = m_link->serverPid();
    }
    return true;
}

// For single reads outside a transaction, which can be repeated on a new connection. Statements
// within a write must not use this: reconnecting would lose the steps already taken in the
// transaction.
std::optional<PgResult> ServerTable::query(const QByteArray& sql, const std::vector<Param>& params,
                                           QString* error) const {
    if (!ready(error))
        return std::nullopt;
    auto rows = m_link->exec(sql.constData(), params, error);
    if (!rows && !m_link->isOk() && ready(error))
        rows = m_link->exec(sql.constData(), params, error);
    return rows;
}

bool ServerTable::refuseChanged(QString* error) {
    *error = changedElsewhere();
    // The reload has its own error text, so the message about the other desk's change is what the
    // caller gets. Ids and the current record are read again so that the next attempt starts from
    // the server's state and version.
    QString ignored;
    (void)loadIds(&ignored);
    m_current.reset();
    (void)current();
    return false;
}

// Fills the entry's record id and identity fields only when the caller asked for it, and must be
// called while the record's values are still at hand.
void ServerTable::identify(LogEntry* entry, const Record& record) const {
    if (!entry->identify)
        return;
    entry->recordId = record.id();
    fillIdentity(entry, [&record](const QString& field) { return record.text(field); });
}

// Numbers count from 1, and recordCount() + 1 is the place past the end. With 5 records, go(9)
// ends past the last one and go(0) on the first; in an empty table any number is past the end.
void ServerTable::go(int number) {
    const int position = std::clamp(number, 1, recordCount() + 1) - 1;
    // Going to the record already read keeps the version this desk read, so a save of what the
    // desk shows still finds a change another desk made meanwhile. A write or a refresh reads
    // the record anew.
    if (position != m_position)
        m_current.reset();
    m_position = position;
}

// The binary search needs m_ids in ascending order, which loading, appending and deleting all
// keep.
bool ServerTable::goToId(qint64 id) {
    const auto it = std::lower_bound(m_ids.begin(), m_ids.end(), id);
    if (it == m_ids.end() || *it != id)
        return false;
    go(static_cast<int>(it - m_ids.begin()) + 1);
    return true;
}

// Null means past the end, but also a failed read or a record gone from the server. Callers that
// are about to change a record therefore take null for a change made elsewhere. The pointer is
// good only until the cached record is dropped.
const Record* ServerTable::current() const {
    if (pastEnd())
        return nullptr;
    if (!m_current) {
        std::vector<int> columns;
        const auto row =
            query(sql("SELECT " + selectList({}, &columns) + " FROM @T WHERE id=$1"),
                  {QByteArray::number(m_ids[static_cast<size_t>(m_position)])}, nullptr);
        if (!row || row->rows() != 1)
            return nullptr;
        RowOfResult texts(this, nullptr);
        texts.moveTo(&*row, 0);
        m_current.reset(new Record(m_schema.get(), &texts, row->integer(0, 0), row->integer(0, 2),
                                   row->integer(0, 1) != 0));
        // Every value now: the result goes when this returns.
        for (int i = 1; i <= m_current->fieldCount(); ++i)
            m_current->value(i);
        // The texts and the result they view are local to this block, so the cached record must
        // not point at them any longer.
        m_current->m_texts = nullptr;
        // Kept together with the values just read: a later save is accepted only if the row still
        // has this version.
        m_currentVersion = row->integer(0, 3);
    }
    return m_current.get();
}

// Positions count from 1. One outside the fields gives an invalid value, while a missing record
// gives the empty value of the field's kind, so callers need no special case.
QVariant ServerTable::read(int position) const {
    if (position < 1 || position > m_schema->fields.size())
        return {};
    const Record* record = current();
    if (!record)
        return emptyValue(m_schema->fields[position - 1].kind);
    return record->value(position);
}

// Reads one field of one record with a statement of its own, so a scan that leaves out a field it
// needs can pay one query per record. The position is not checked here and must be within the
// fields.
QVariant ServerTable::fetch(qint64 id, int position) const {
    std::vector<int> columns;
    const auto row =
        query(sql("SELECT " + selectList({m_schema->fields[position - 1].name}, &columns) +
                  " FROM @T WHERE id=$1"),
              {QByteArray::number(id)}, nullptr);
    if (!row || row->rows() != 1)
        return emptyValue(m_schema->fields[position - 1].kind);
    RowOfResult texts(this, &columns);
    texts.moveTo(&*row, 0);
    const Record record(m_schema.get(), &texts, id, 0, false);
    return record.value(position);
}

bool ServerTable::append(const QVariantList& values, QString* error, LogEntry* entry) {
    // Checked before the transaction opens, so unusable values cost no lock and leave no trace on
    // the server.
    std::vector<QVariant> checked;
    if (!validate(values, true, &checked, error))
        return false;
    const int n = static_cast<int>(m_schema->fields.size());
    QByteArrayList columns;
    QByteArrayList marks;
    std::vector<Param> params;
    for (int i = 0; i < n; ++i) {
        columns << columnName(i + 1);
        marks << '$' + QByteArray::number(i + 1);
        params.push_back(storedText(checked[static_cast<size_t>(i)], m_schema->fields[i].kind));
    }
    // Filled in by the insert and used by the local step and the move below; both lambdas hold it
    // by reference.
    qint64 id = 0;
    const bool ok = write(
        [&] {
            const auto added = exec(sql("INSERT INTO @T(" + columns.join(',') + ") VALUES(" +
                                        marks.join(',') + ") RETURNING id"),
                                    params, error);
            if (!added)
                return false;
            id = added->integer(0, 0);
            if (entry)
                describeAdded(entry, *m_schema, id, checked);
            return true;
        },
        [&] { m_ids.push_back(id); }, entry, error);
    if (!ok)
        return false;
    // The ids may have been reloaded during the write, and another desk may have deleted the new
    // record by then; the last record is shown instead.
    if (!goToId(id))
        go(recordCount());
    return true;
}

bool ServerTable::modify(const QVariantList& values, QString* error, LogEntry* entry) {
    if (pastEnd()) {
        *error = QStringLiteral("没有当前记录");
        return false;
    }
    std::vector<QVariant> checked;
    if (!validate(values, false, &checked, error))
        return false;
    QByteArrayList sets;
    std::vector<Param> params;
    for (int i = 0; i < static_cast<int>(checked.size()); ++i) {
        const QVariant& value = checked[static_cast<size_t>(i)];
        // An invalid value means the field keeps what it has. Placeholders follow the parameters,
        // not the fields: changing fields 2 and 5 gives f2=$1, f5=$2, then the id as $3 and the
        // version as $4.
        if (!value.isValid())
            continue;
        params.push_back(storedText(value, m_schema->fields[i].kind));
        sets << columnName(i + 1) + "=$" + QByteArray::number(params.size());
    }
    // With an entry the write goes ahead even when no field is set: the version alone is raised
    // and the entry is logged.
    if (sets.isEmpty() && !entry)
        return true;
    // The version this desk read: the write finds the record only while it is unchanged.
    const Record* before = current();
    if (!before)
        return refuseChanged(error);
    // The old values come from the cached record, the one the version check below protects, so the
    // entry describes what is really replaced.
    if (entry)
        describeModified(entry, *m_schema, *before, checked);
    const qint64 id = m_ids[static_cast<size_t>(m_position)];
    params.push_back(QByteArray::number(id));
    params.push_back(QByteArray::number(m_currentVersion));
    const QByteArray update =
        sql("UPDATE @T SET " + (sets + QByteArrayList{"version=version+1"}).join(',') +
            " WHERE id=$" + QByteArray::number(params.size() - 1) + " AND version=$" +
            QByteArray::number(params.size()) + " RETURNING id");
    // Tells a record that no longer matches from a statement that failed. Either way write gives
    // up and the stamp stays as it was, but only the first is answered with a reload.
    bool changed = false;
    const bool ok = write(
        [&] {
            const auto done = exec(update, params, error);
            changed = done && done->rows() == 0;
            return done && !changed;
        },
        [] {}, entry, error);
    if (changed)
        return refuseChanged(error);
    m_current.reset();
    return ok;
}

// Only sets the mark. The record keeps its number and stays among the ids until pack removes it,
// so the local step is empty. The raised version makes a save begun on another desk fail.
bool ServerTable::markDeleted(QString* error, LogEntry* entry) {
    if (pastEnd()) {
        *error = QStringLiteral("没有当前记录");
        return false;
    }
    if (!current())
        return refuseChanged(error);
    if (entry)
        identify(entry, *current());
    bool changed = false;
    const bool ok = write(
        [&] {
            const auto done =
                exec(sql("UPDATE @T SET deleted=true, version=version+1 WHERE id=$1 AND version=$2 "
                         "RETURNING id"),
                     {QByteArray::number(m_ids[static_cast<size_t>(m_position)]),
                      QByteArray::number(m_currentVersion)},
                     error);
            changed = done && done->rows() == 0;
            return done && !changed;
        },
        [] {}, entry, error);
    if (changed)
        return refuseChanged(error);
    m_current.reset();
    return ok;
}

bool ServerTable::deleteCurrent(QString* error, LogEntry* entry) {
    if (pastEnd()) {
        *error = QStringLiteral("没有当前记录");
        return false;
    }
    const Record* record = current();
    if (!record)
        return refuseChanged(error);
    // Done before the write, while the record's values are still there. Each non-empty field is
    // noted as a change from its value to nothing.
    if (entry) {
        identify(entry, *record);
        // What was deleted stays readable in the log.
        for (int i = 1; i <= record->fieldCount(); ++i) {
            const FieldDef& field = m_schema->fields[i - 1];
            const QString was = logText(field, record->value(i));
            if (!was.isEmpty())
                entry->changes.append({field.name, was, QString()});
        }
    }
    // Copied because a reload during the write may move m_position or replace the ids.
    const qint64 id = m_ids[static_cast<size_t>(m_position)];
    bool changed = false;
    const bool ok = write(
        [&] {
            const auto done =
                exec(sql("DELETE FROM @T WHERE id=$1 AND version=$2 RETURNING id"),
                     {QByteArray::number(id), QByteArray::number(m_currentVersion)}, error);
            changed = done && done->rows() == 0;
            return done && !changed;
        },
        [&] { std::erase(m_ids, id); }, entry, error);
    if (changed)
        return refuseChanged(error);
    if (!ok)
        return false;
    go(1);
    return true;
}

bool ServerTable::pack(QString* error, LogEntry* entry) {
    // A pack that finds nothing to remove is no change and leaves no entry.
    const auto marked = query(sql("SELECT 1 FROM @T WHERE deleted LIMIT 1"), {}, error);
    if (!marked)
        return false;
    if (marked->rows() == 0) {
        go(1);
        return true;
    }
    // The ids the server really removed, which may include records marked by other desks after
    // this desk last refreshed.
    std::vector<qint64> gone;
    const bool ok = write(
        [&] {
            const auto done = exec(sql("DELETE FROM @T WHERE deleted RETURNING id"), {}, error);
            if (!done)
                return false;
            for (int row = 0; row < done->rows(); ++row)
                gone.push_back(done->integer(row, 0));
            // Sorted for the binary search in the local step. The count is known only now, so the
            // entry's details are filled in here, before write logs them, unless the caller gave
            // its own.
            std::sort(gone.begin(), gone.end());
            if (entry && entry->details.isEmpty())
                entry->details = QStringLiteral("移除%1条已删除的记录").arg(gone.size());
            return true;
        },
        [&] {
            std::erase_if(m_ids, [&gone](qint64 id) {
                return std::binary_search(gone.begin(), gone.end(), id);
            });
        },
        entry, error);
    if (!ok)
        return false;
    go(1);
    return true;
}

bool ServerTable::scan(const Visitor& visit, QString* error, const QStringList& fields) const {
    return scanRange(1, recordCount(), visit, error, fields);
}

bool ServerTable::scanRange(int first, int count, const Visitor& visit, QString* error,
                            const QStringList& fields) const {
    // Worked out in 64 bits so that a large count cannot overflow. With 10 records, first 8 and
    // count 5 give min(10, 12) = 10. A negative count reads nothing, and a first below 1 uses up
    // part of the count: -1 with 5 reads 1 to 3.
    const int last =
        static_cast<int>(std::min<qint64>(recordCount(), qint64(first) + std::max(count, 0) - 1));
    first = std::max(first, 1);
    if (first > last)
        return true;
    std::vector<int> columns;
    const QByteArray select = sql("SELECT " + selectList(fields, &columns) +
                                  " FROM @T WHERE id BETWEEN $1 AND $2 ORDER BY id");
    RowOfResult texts(this, columns.empty() ? nullptr : &columns);
    // One record object serves all rows. A visitor has to copy what it wants to keep, since the
    // next row replaces it.
    Record record(m_schema.get(), &texts, 0, 0, false);
    // 45000 records take three statements of 20000, 20000 and 5000. Each is a snapshot of its own,
    // so a change committed during a long scan may show in the later pieces only.
    for (size_t from = static_cast<size_t>(first - 1); from < static_cast<size_t>(last);
         from += kScanPiece) {
        const size_t to = std::min(static_cast<size_t>(last), from + kScanPiece);
        QString reason;
        const auto rows = query(
            select, {QByteArray::number(m_ids[from]), QByteArray::number(m_ids[to - 1])}, &reason);
        if (!rows) {
            if (error)
                *error = reason;
            return false;
        }
        // Numbers follow this desk's ids: a record another desk added meanwhile waits for the
        // next refresh, one it removed is passed over.
        size_t at = from;
        // Both lists ascend, so one pass matches them. With local ids 3, 5, 8 and rows 3, 8, the
        // walk steps over 5 and record 8 keeps its number 3.
        for (int row = 0; row < rows->rows(); ++row) {
            const qint64 id = rows->integer(row, 0);
            while (at < to && m_ids[at] < id)
                ++at;
            if (at == to || m_ids[at] != id)
                continue;
            texts.moveTo(&*rows, row);
            record.nextRow(id, rows->integer(row, 2), rows->integer(row, 1) != 0);
            // `at` becomes the record's number, counted from 1. A visitor that returns false has
            // seen enough, which is a success and not an error.
            if (!visit(static_cast<int>(++at), record))
                return true;
        }
    }
    return true;
}

// The search starts with the current record itself, since m_position counts from 0 and numbers
// from 1; to find the next match, move on first. When nothing matches or the read fails, the
// position stays.
bool ServerTable::find(const Condition& condition) {
    if (pastEnd())
        return false;
    int found = 0;
    QString error;
    const bool ok = scanRange(
        m_position + 1, recordCount() - m_position,
        [&](int number, const Record& record) {
            if (!condition(record))
                return true;
            found = number;
            return false;
        },
        &error);
    if (!ok || !found)
        return false;
    go(found);
    return true;
}

bool ServerTable::copyMatching(const QString& target, const Condition& condition, QString* error,
                               const QStringList& /*fields*/,
                               const std::vector<qint64>* candidates) const {
    // Every field is read in the one pass, since every field of a match is copied.
    RecordFileWriter writer(target);
    if (!writer.begin(m_schema->fields, error))
        return false;
    // The writer's reason is kept apart because stopping the visitor makes the scan itself
    // succeed; without it a failed write would pass for a finished copy.
    QString failed;
    const bool scanned = scan(
        [&](int, const Record& record) {
            // `candidates` must be sorted by id. It is tested first, as that is cheaper than the
            // condition, and null means every record may match.
            if (candidates &&
                !std::binary_search(candidates->begin(), candidates->end(), record.id())) {
                return true;
            }
            if (!condition(record))
                return true;
            // A copy leads back to the record on the server.
            return writer.add(record, record.origin() ? record.origin() : record.id(), &failed);
        },
        error);
    if (!failed.isEmpty()) {
        *error = failed;
        return false;
    }
    return scanned && writer.finish(error);
}

bool ServerTable::appendFile(const QString& source, QString* error, LogEntry* entry) {
    const int n = static_cast<int>(m_schema->fields.size());
    // A table of 40 fields gets 30000 / 40 = 750 records per insert. At least one record goes in
    // each, however many fields there are.
    const int perInsert = std::max(1, kInsertParams / n);
    QByteArrayList columns;
    for (int i = 0; i < n; ++i)
        columns << columnName(i + 1);
    const QByteArray head = sql("INSERT INTO @T(" + columns.join(',') + ") VALUES");
    std::vector<qint64> added;
    std::vector<Param> params;
    QByteArrayList rows;
    // Sends the collected rows and empties both lists, so placeholders start at $1 again. Nothing
    // collected counts as success, which lets the last call run unconditionally.
    const auto flush = [&] {
        if (rows.isEmpty())
            return true;
        const auto done = exec(head + rows.join(',') + " RETURNING id", params, error);
        if (!done)
            return false;
        for (int row = 0; row < done->rows(); ++row)
            added.push_back(done->integer(row, 0));
        params.clear();
        rows.clear();
        return true;
    };
    // All inserts share one write, so the file is added whole or not at all, with one stamp step
    // and one log entry.
    const bool ok = write(
        [&] {
            bool inserted = true;
            // The source is checked whole before the first record is visited.
            const bool read = RecordFile::readSource(
                source, m_schema->fields,
                [&](int, const Record& record) {
                    QByteArrayList marks;
                    for (int i = 1; i <= n; ++i) {
                        params.push_back(storedText(record.value(i), m_schema->fields[i - 1].kind));
                        marks << '$' + QByteArray::number(params.size());
                    }
                    rows << '(' + marks.join(',') + ')';
                    if (rows.size() >= perInsert)
                        inserted = flush();
                    return inserted;
                },
                error);
            // A failed insert stops the visitor, which need not make the reading fail, so both
            // results are tested. The last flush sends the rows that did not fill an insert.
            if (!read || !inserted || !flush())
                return false;
            if (entry) {
                entry->details += (entry->details.isEmpty() ? QString() : QStringLiteral("；")) +
                                  QStringLiteral("加入%1条记录").arg(added.size());
            }
            return true;
        },
        [&] {
            // The order of returned ids is not promised, and m_ids must stay ascending. Writes to
            // a table follow one another, so the new ids lie above those already held.
            std::sort(added.begin(), added.end());
            m_ids.insert(m_ids.end(), added.begin(), added.end());
        },
        entry, error);
    if (!ok)
        return false;
    go(recordCount());
    return true;
}

namespace {

// The fields of a table as the server keeps them; nothing with the reason when it has none.
std::optional<FieldList> tableFields(PgConnection& link, const QByteArray& key, const QString& name,
                                     QString* error) {
    // Takes a bare connection, for the functions that work without an opened table, and runs
    // inside their transaction so that fields and records match.
    const auto rows = link.exec(
        "SELECT pos, name, kind, width FROM bd_fields WHERE tab=$1 ORDER BY pos", {key}, error);
    if (!rows)
        return std::nullopt;
    FieldList fields;
    for (int row = 0; row < rows->rows(); ++row) {
        const int kind = static_cast<int>(rows->integer(row, 2));
        if (rows->integer(row, 0) != row + 1 || kind < 1 || kind > 4) {
            *error = QStringLiteral("数据库服务器上的记录表“%1”的字段表已损坏").arg(name);
            return std::nullopt;
        }
        fields.append({rows->text(row, 1), static_cast<FieldKind>(kind),
                       static_cast<int>(rows->integer(row, 3))});
    }
    if (fields.isEmpty()) {
        *error = QStringLiteral("数据库服务器（%1）上没有记录表“%2”").arg(link.where(), name);
        return std::nullopt;
    }
    return fields;
}

// Begins a transaction. A connection the server dropped since its last use is only noticed by
// the BEGIN; nothing was done on it yet, so it is connected again and the BEGIN tried once more.
bool beginAfresh(PgConnection& link, Transaction& transaction, QString* error) {
    if (!link.isOk() && !link.reconnect(error))
        return false;
    return transaction.begin(error) ||
           (!link.isOk() && link.reconnect(error) && transaction.begin(error));
}

// The register layout of every desk, when the server keeps one: one row of bytes.
std::optional<bool> keepsLayout(PgConnection& link, QString* error) {
    // to_regclass answers NULL for a table that does not exist. Selecting from it directly would
    // raise an error and spoil the surrounding transaction. No value means the question failed;
    // false means there is no layout.
    const auto row = link.exec("SELECT to_regclass('bd_layout') IS NOT NULL", {}, error);
    if (!row)
        return std::nullopt;
    return row->rows() == 1 && row->bytes(0, 0) == "t";
}

QString badTableName(const QString& name) {
    return QStringLiteral("记录表名“%1”无效：只能用字母、数字和下划线").arg(name);
}

}  // namespace

bool ServerTable::saveTables(PgConnection& link, const QStringList& names, const QString& folder,
                             QString* error, const QString& layoutFile) {
    Transaction transaction(link);
    // One snapshot for every table: a write committed meanwhile is in all of them or in none.
    if (!beginAfresh(link, transaction, error) ||
        !link.run("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY", error) ||
        !link.run("SET LOCAL DateStyle TO ISO", error)) {
        return false;
    }
    // Files are written table by table, so a failure at the third leaves the first two behind in
    // the folder; the caller has to treat the whole set as unusable.
    for (const QString& name : names) {
        const auto table = tableName(name);
        if (!table) {
            *error = badTableName(name);
            return false;
        }
        const auto fields = tableFields(link, table->mid(6, table->size() - 7), name, error);
        if (!fields)
            return false;
        const Schema schema(*fields);
        // The same column order as selectList gives, since RowOfResult expects the fields to begin
        // at column 4.
        QByteArrayList select{"id", "deleted::int", "origin", "version"};
        for (int i = 0; i < fields->size(); ++i)
            select << readColumn((*fields)[i], i + 1);
        // Each piece starts after the last id read instead of at an offset, so late pieces cost no
        // more than early ones. The snapshot ensures that none is missed or read twice.
        const QByteArray statement = "SELECT " + select.join(',') + " FROM " + *table +
                                     " WHERE id>$1 ORDER BY id LIMIT " +
                                     QByteArray::number(qulonglong(kScanPiece));
        RecordFileWriter writer(folder + QLatin1Char('/') + name + QStringLiteral(".qh"));
        if (!writer.begin(*fields, error))
            return false;
        // Needs neither a table nor a column map, because every field is read and fetch has
        // nothing to add.
        RowOfResult texts(nullptr, nullptr);
        Record record(&schema, &texts, 0, 0, false);
        qint64 after = 0;
        for (;;) {
            const auto rows = link.exec(statement.constData(), {QByteArray::number(after)}, error);
            if (!rows)
                return false;
            for (int row = 0; row < rows->rows(); ++row) {
                texts.moveTo(&*rows, row);
                after = rows->integer(row, 0);
                record.nextRow(after, rows->integer(row, 2), rows->integer(row, 1) != 0);
                if (!writer.addWhole(record, error))
                    return false;
            }
            if (static_cast<size_t>(rows->rows()) < kScanPiece)
                break;
        }
        if (!writer.finish(error))
            return false;
    }
    if (!layoutFile.isEmpty()) {
        const auto keeps = keepsLayout(link, error);
        if (!keeps)
            return false;
        if (*keeps) {
            const auto layout =
                link.exec("SELECT encode(content, 'base64') FROM bd_layout", {}, error);
            if (!layout)
                return false;
            // An empty layout table leaves the local file as it is.
            if (layout->rows() == 1) {
                const QByteArray content =
                    QByteArray::fromBase64(layout->bytes(0, 0).toByteArray());
                QFile out(layoutFile);
                // Access is narrowed to the owner before the content goes in, so the layout is not
                // readable by others in between.
                if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                    !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
                    out.write(content) != content.size()) {
                    *error = QStringLiteral("无法写入文件“%1”").arg(layoutFile);
                    return false;
                }
            }
        }
    }
    return transaction.commit(error);
}

bool ServerTable::replaceTables(PgConnection& link, QList<Replacement> tables, LogEntry* entry,
                                QString* error, const QString& layoutFile) {
    // Every restore takes the tables in the same order, so two at once wait, never deadlock.
    std::sort(tables.begin(), tables.end(),
              [](const Replacement& a, const Replacement& b) { return a.name < b.name; });
    // All names are checked before the transaction begins, which is also why the results of
    // tableName can be used unchecked further down.
    for (const Replacement& one : tables) {
        if (!tableName(one.name)) {
            *error = badTableName(one.name);
            return false;
        }
    }
    Transaction transaction(link);
    if (!beginAfresh(link, transaction, error) || !link.run("SET LOCAL DateStyle TO ISO", error))
        return false;
    for (const Replacement& one : tables) {
        const QByteArray table = *tableName(one.name);
        const QByteArray key = table.mid(6, table.size() - 7);
        // Taken first, as every write takes it: the desks' writes to this table wait until the
        // restore is over.
        const auto stamp = link.exec(
            "UPDATE bd_tables SET stamp=stamp+1 WHERE name=$1 RETURNING stamp", {key}, error);
        if (!stamp)
            return false;
        if (stamp->rows() != 1) {
            *error =
                QStringLiteral("数据库服务器（%1）上没有记录表“%2”").arg(link.where(), one.name);
            return false;
        }
        const auto fields = tableFields(link, key, one.name, error);
        if (!fields)
            return false;
        // Above every version a desk may have read: a change begun before the restore finds
        // its record changed and is refused.
        const auto version = link.exec(
            ("SELECT COALESCE(max(version), 0) + 1 FROM " + table).constData(), {}, error);
        if (!version || !link.exec(("DELETE FROM " + table).constData(), {}, error).has_value()) {
            return false;
        }
        // All restored records get this one version. If the highest was 17 they get 18, so no
        // version a desk still holds can match; an empty table starts at 1.
        const QByteArray stampOfRecords = version->bytes(0, 0).toByteArray();
        const int n = static_cast<int>(fields->size());
        QByteArrayList columns{"id", "deleted", "origin", "version"};
        for (int i = 0; i < n; ++i)
            columns << columnName(i + 1);
        // The id column is GENERATED ALWAYS and refuses given values without OVERRIDING SYSTEM
        // VALUE. Records have to come back under their old ids, since copies lead back to them by
        // id.
        const QByteArray head =
            "INSERT INTO " + table + '(' + columns.join(',') + ") OVERRIDING SYSTEM VALUE VALUES";
        // The id, mark, origin and version take four parameters per record as well: 36 fields make
        // 40, so 750 records per insert.
        const int perInsert = std::max(1, kInsertParams / (n + 4));
        std::vector<Param> params;
        QByteArrayList rows;
        const auto flush = [&] {
            if (rows.isEmpty())
                return true;
            const bool done =
                link.exec((head + rows.join(',')).constData(), params, error).has_value();
            params.clear();
            rows.clear();
            return done;
        };
        bool inserted = true;
        const bool read = RecordFile::readSource(
            one.file, *fields,
            [&](int, const Record& record) {
                QByteArrayList marks;
                // Stores a value and notes its placeholder. The calls have to follow the order of
                // `columns`.
                const auto mark = [&](QByteArray value) {
                    params.push_back(std::move(value));
                    marks << '$' + QByteArray::number(params.size());
                };
                mark(QByteArray::number(record.id()));
                mark(record.isDeleted() ? "true" : "false");
                mark(QByteArray::number(record.origin()));
                mark(stampOfRecords);
                for (int i = 1; i <= n; ++i)
                    mark(storedText(record.value(i), (*fields)[i - 1].kind));
                rows << '(' + marks.join(',') + ')';
                if (rows.size() >= perInsert)
                    inserted = flush();
                return inserted;
            },
            error, true);
        // The old records are already deleted in this transaction, so leaving without a commit is
        // what keeps them when the file cannot be read or inserted.
        if (!read || !inserted || !flush())
            return false;
        // New records get ids after every id the table ever gave out or now holds.
        const auto sequence = link.exec(
            ("SELECT setval(s, GREATEST(COALESCE(pg_sequence_last_value(s), 0), "
             "COALESCE((SELECT max(id) FROM " +
             table + "), 0), 1)) FROM (SELECT pg_get_serial_sequence($1, 'id')::regclass AS s) q")
                .constData(),
            {table}, error);
        // With 150 ids given out before and 120 the highest restored, the sequence is set to 150
        // and the next record gets 151. A rollback does not undo setval, but as the value never
        // goes down, ids are at most skipped.
        if (!sequence)
            return false;
    }
    if (!layoutFile.isEmpty()) {
        const auto keeps = keepsLayout(link, error);
        if (!keeps)
            return false;
        QFile in(layoutFile);
        if (*keeps && !in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("无法读取文件“%1”").arg(layoutFile);
            return false;
        }
        // The file is opened and sent only when the server keeps a layout. The conflict clause
        // overwrites the single row, so there is never a second one.
        if (*keeps && !link.exec("INSERT INTO bd_layout VALUES(true, decode($1, 'base64')) ON "
                                 "CONFLICT (one) DO UPDATE SET content=EXCLUDED.content",
                                 {in.readAll().toBase64()}, error)) {
            return false;
        }
    }
    // One entry covers the whole restore. It comes after the tables so that the log's head, which
    // all desks' writes need, is locked for the shortest time.
    if (entry) {
        maskSecrets(entry);
        if (!ServerLog::write(link, entry, error))
            return false;
    }
    // One notice per table, carrying its key, just as a single write sends it.
    for (const Replacement& one : tables) {
        const QByteArray table = *tableName(one.name);
        if (!link.exec("SELECT pg_notify('birthdesk_records', $1)",
                       {table.mid(6, table.size() - 7)}, error)) {
            return false;
        }
    }
    return transaction.commit(error);
}

// The index name is built inside the quotes: fields 2 and 5 of sj give "bd_r_sj_ix_2_5". The same
// fields in the same order find the index already there, while another order makes another index.
bool ServerTable::ensureIndex(const QStringList& fields, QString* error) {
    QByteArrayList columns;
    QByteArrayList positions;
    for (const QString& field : fields) {
        const int position = m_schema->position(field);
        if (position == 0) {
            *error = QStringLiteral("没有字段“%1”").arg(field);
            return false;
        }
        columns << columnName(position);
        positions << QByteArray::number(position);
    }
    // The name comes from the checked table name and field positions, never from outside text.
    const QByteArray ddl = "CREATE INDEX IF NOT EXISTS " + m_table.chopped(1) + "_ix_" +
                           positions.join('_') + "\" ON " + m_table + '(' + columns.join(',') + ')';
    return ready(error) && m_link->run(ddl.constData(), error);
}

// Finds the records that match every test, without the marked ones, and gives each with its number
// on this desk. True with an empty list means no match; false means an unknown field or a failed
// query.
bool ServerTable::lookUp(const QList<FieldMatch>& where, const QStringList& read,
                         QList<FoundRecord>* found, QString* error) const {
    found->clear();
    QByteArrayList tests{"NOT deleted"};
    std::vector<Param> params;
    const auto mark = [&params](const QByteArray& value) {
        params.push_back(value);
        return '$' + QByteArray::number(params.size());
    };
    for (const FieldMatch& match : where) {
        const int position = m_schema->position(match.field);
        if (position == 0) {
            *error = QStringLiteral("没有字段“%1”").arg(match.field);
            return false;
        }
        const FieldDef& field = m_schema->fields[position - 1];
        const QByteArray column = columnName(position);
        // A date alone matches the whole day, whatever the time: 2024-03-05 becomes from
        // 2024-03-05 00:00:00 up to, but not including, 2024-03-06 00:00:00. A range on the bare
        // column can also use an index on it.
        if (field.kind == FieldKind::DateTime && match.value.typeId() == QMetaType::QDate) {
            const QDate day = match.value.toDate();
            tests << column + ">=" + mark(dateTimeText(QDateTime(day, QTime(0, 0)))) + " AND " +
                         column + '<' + mark(dateTimeText(QDateTime(day.addDays(1), QTime(0, 0))));
            continue;
        }
        // validate takes values by position, so the list is made just long enough to put this one
        // in its place and the fields before it stay unset.
        QVariantList values(position);
        values[position - 1] = match.value;
        std::vector<QVariant> checked;
        QString unusable;
        // A value the field could not hold is in no record.
        if (!validate(values, false, &checked, &unusable))
            return true;
        // The checked value is used, not the one given, so the comparison is with the form a
        // record would be stored in.
        tests << column + '=' + mark(storedText(checked[size_t(position - 1)], field.kind));
    }
    // selectList would skip an unknown name silently, and its place among the values would then be
    // meaningless.
    for (const QString& name : read) {
        if (m_schema->position(name) == 0) {
            *error = QStringLiteral("没有字段“%1”").arg(name);
            return false;
        }
    }
    std::vector<int> columns;
    const auto rows = query(sql("SELECT " + selectList(read, &columns) + " FROM @T WHERE " +
                                tests.join(" AND ") + " ORDER BY id"),
                            params, error);
    if (!rows)
        return false;
    RowOfResult texts(this, columns.empty() ? nullptr : &columns);
    for (int row = 0; row < rows->rows(); ++row) {
        const qint64 id = rows->integer(row, 0);
        const auto it = std::lower_bound(m_ids.begin(), m_ids.end(), id);
        if (it == m_ids.end() || *it != id)
            continue;  // added elsewhere since the last refresh
        texts.moveTo(&*rows, row);
        const Record record(m_schema.get(), &texts, id, 0, false);
        FoundRecord one;
        one.id = id;
        // The number holds only until the ids change, while the id goes on naming the record;
        // goToId finds it again.
        one.number = static_cast<int>(it - m_ids.begin()) + 1;
        // The values follow the order of `read`, whatever the order of the columns.
        for (const QString& name : read)
            one.values << record.value(m_schema->position(name));
        found->append(one);
    }
    return true;
}

bool ServerTable::ensureIndex(const IndexFields&, const IndexProgress&, QString*) {
    // The local query index serves record files only: a query on the server reads the table,
    // as keyedIds and dateIds answer nothing.
    return true;
}

// No value is not the same as an empty list, which would claim that no record matches.
std::optional<std::vector<qint64>> ServerTable::keyedIds(int, const std::vector<qint64>&) const {
    return std::nullopt;
}

std::optional<std::vector<qint64>> ServerTable::dateIds(int, QDate, QDate) const {
    return std::nullopt;
}

}  // namespace store::server
