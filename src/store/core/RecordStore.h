#pragma once

#include "store/core/ChangeLog.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "store/core/QueryIndex.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

enum class FieldKind { Text = 1, Integer = 2, YesNo = 3, DateTime = 4 };

struct FieldDef {
    QString name;
    FieldKind kind = FieldKind::Text;
    int width = 20;  // GBK bytes, text fields only
    friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

using FieldList = QList<FieldDef>;
// The value a field of this kind holds when nothing was given.
QVariant emptyValue(FieldKind kind);

// How much of a record file is checked when it is opened: always its format and fields;
// Whole adds SQLite's check of every page, which takes most of a second at a million records.
enum class OpenCheck { Whole, Header };

// The fields of one record file with a name index; shared by the file and its records.
struct Schema {
    FieldList fields;
    QHash<QString, int> index;  // name -> position from 1
    explicit Schema(FieldList list);
    int position(const QString& name) const { return index.value(name, 0); }
};

class RecordFile;
namespace server {
class ServerTable;
}

// The stored texts of a record that does not come from an SQLite statement (a row of a table
// on a database server): texts as stored, integers and yes/no in digits, date-times as
// "yyyy-MM-dd hh:mm:ss".
class RowTexts {
public:
    virtual ~RowTexts() = default;
    // Nothing when the row does not hold the field; it is then fetched by id.
    virtual std::optional<QByteArrayView> text(int position) const = 0;
    virtual QVariant fetch(qint64 id, int position) const = 0;
};

// One record as a condition or a scan sees it. Values are read on demand, so a condition
// that looks at one field costs one field.
class Record {
public:
    int fieldCount() const { return static_cast<int>(m_schema->fields.size()); }
    QString fieldName(int position) const;
    // Value of the field's kind: QString, int, bool or QDateTime; invalid for an unknown field.
    QVariant value(int position) const;
    QVariant value(const QString& name) const { return value(m_schema->position(name)); }
    QString text(const QString& name) const { return value(name).toString(); }
    int integer(const QString& name) const { return value(name).toInt(); }
    bool yes(const QString& name) const { return value(name).toBool(); }
    QDateTime dateTime(const QString& name) const { return value(name).toDateTime(); }
    // The date part of a date-time field (1899-12-30 for the empty date-time), read without
    // building a local date-time, which costs a time-zone conversion.
    QDate date(int position) const;
    // For writers that turn every record into text, without a QString or a local date-time:
    // the stored UTF-8 bytes of a text field (valid until the record moves on), and the date
    // and time of a date-time field (the empty date-time gives 1899-12-30 00:00).
    QByteArrayView utf8(int position) const;
    std::pair<QDate, QTime> dateAndTime(int position) const;
    bool isDeleted() const { return m_deleted; }
    // Stable identity of the record within its file (never reused).
    qint64 id() const { return m_id; }
    // Identity of the record this one was copied from, 0 when it is an original.
    qint64 origin() const { return m_origin; }

private:
    friend class RecordFile;
    friend class server::ServerTable;
    // A record whose values come from `texts`, read on demand.
    Record(const Schema* schema, const RowTexts* texts, qint64 id, qint64 origin, bool deleted);
    // Moves a record read from texts on to another row, keeping the allocations.
    void nextRow(qint64 id, qint64 origin, bool deleted);
    // columns[i] is the statement column of field i + 1, or -1 when the statement does not hold
    // it and it is fetched by id from the file; null: fields in order after id, deleted, origin.
    Record(const Schema* schema, sqlite3_stmt* stmt, const RecordFile* file = nullptr,
           const std::vector<int>* columns = nullptr);
    const Schema* m_schema;
    sqlite3_stmt* m_stmt;
    const RecordFile* m_file;
    const std::vector<int>* m_columns;
    const RowTexts* m_texts = nullptr;
    // The statement column of a field of this kind, -1 when it is fetched by id; nothing when
    // the record has no such field of that kind.
    std::optional<int> columnOf(int position, FieldKind kind) const;
    // Moves a scan's record on to the statement's next row, keeping the allocations.
    void nextRow();
    mutable std::vector<QVariant> m_cache;
    mutable std::vector<bool> m_loaded;
    mutable std::vector<int> m_loadedList;
    mutable std::vector<QByteArray> m_text;  // utf8() of fields the statement does not hold
    qint64 m_id = 0;
    qint64 m_origin = 0;
    bool m_deleted = false;
};

using Condition = std::function<bool(const Record&)>;

// One condition of a look-up: the field holds exactly this value. A QDate given for a
// date-time field matches every time on that day.
struct FieldMatch {
    QString field;
    QVariant value;
};

// A record a look-up found: its number from 1, its identity and the values asked for.
struct FoundRecord {
    int number = 0;
    qint64 id = 0;
    QVariantList values;
};
// Called for each record in order with its number from 1; answer false to stop.
using Visitor = std::function<bool(int number, const Record&)>;

// A value as the change log shows it: date-times in the program's text form, yes/no as 是/否.
QString logText(const FieldDef& field, const QVariant& value);
// Fills the identity fields an entry leaves empty from the record's values.
void fillIdentity(LogEntry* entry, const std::function<QString(const QString&)>& text);
// Puts a mark in place of the values of the entry's secret fields.
void maskSecrets(LogEntry* entry);

// One table of records with the record-file semantics, wherever it is kept: a local SQLite
// record file (RecordFile) or a table on a database server (server::ServerTable). Each member
// is documented at RecordFile; the implementations override without restating it.
class RecordTable {
public:
    RecordTable() = default;
    virtual ~RecordTable() = default;
    RecordTable(const RecordTable&) = delete;
    RecordTable& operator=(const RecordTable&) = delete;

    virtual bool hasLog() const = 0;
    virtual const QString& path() const = 0;
    virtual const Schema& schema() const = 0;
    virtual int recordCount() const = 0;
    virtual int recordNumber() const = 0;
    virtual bool pastEnd() const = 0;
    virtual void go(int number) = 0;
    virtual QVariant read(int position) const = 0;
    virtual const Record* current() const = 0;
    // The current record's id, 0 past the end. A server table reads the record for it, and
    // with it the version a later save of it is checked against.
    virtual qint64 currentId() const {
        const Record* record = current();
        return record ? record->id() : 0;
    }
    [[nodiscard]] virtual bool append(const QVariantList& values, QString* error,
                                      LogEntry* entry = nullptr) = 0;
    [[nodiscard]] virtual bool modify(const QVariantList& values, QString* error,
                                      LogEntry* entry = nullptr) = 0;
    [[nodiscard]] virtual bool markDeleted(QString* error, LogEntry* entry = nullptr) = 0;
    [[nodiscard]] virtual bool deleteCurrent(QString* error, LogEntry* entry = nullptr) = 0;
    [[nodiscard]] virtual bool pack(QString* error, LogEntry* entry = nullptr) = 0;
    [[nodiscard]] virtual bool find(const Condition& condition) = 0;
    [[nodiscard]] virtual bool scan(const Visitor& visit, QString* error,
                                    const QStringList& fields = {}) const = 0;
    [[nodiscard]] virtual bool scanRange(int first, int count, const Visitor& visit, QString* error,
                                         const QStringList& fields = {}) const = 0;
    [[nodiscard]] virtual bool copyMatching(
        const QString& target, const Condition& condition, QString* error,
        const QStringList& fields = {}, const std::vector<qint64>* candidates = nullptr) const = 0;
    [[nodiscard]] virtual bool appendFile(const QString& source, QString* error,
                                          LogEntry* entry = nullptr) = 0;
    [[nodiscard]] virtual bool goToId(qint64 id) = 0;
    [[nodiscard]] virtual bool ensureIndex(const QStringList& fields, QString* error) = 0;
    [[nodiscard]] virtual bool lookUp(const QList<FieldMatch>& where, const QStringList& read,
                                      QList<FoundRecord>* found, QString* error) const = 0;
    [[nodiscard]] virtual bool readTogether(const std::function<bool()>& work) const {
        return work();
    }
    [[nodiscard]] virtual bool ensureIndex(const IndexFields& fields, const IndexProgress& progress,
                                           QString* error) = 0;
    virtual std::optional<std::vector<qint64>> keyedIds(int position,
                                                        const std::vector<qint64>& keys) const = 0;
    virtual std::optional<std::vector<qint64>> dateIds(int position, QDate from,
                                                       QDate to) const = 0;
    // Tests the text in SQLite where the table can; elsewhere as copyMatching does.
    [[nodiscard]] virtual bool copyMatchingText(const QString& target, int position,
                                                const TextTest& test,
                                                const std::vector<qint64>& keys,
                                                QString* error) const;
    // Takes in what other desks changed since this one last looked: the record numbers follow
    // the table again and the current record is read anew (the same record while it is there).
    // A local file has no other writer.
    [[nodiscard]] virtual bool refresh(QString* /*error*/) { return true; }

protected:
    // Checks values against the fields and converts them to the fields' kinds; a missing value
    // becomes the empty value for an append and stays invalid (keep the stored one) otherwise.
    bool validate(const QVariantList& values, bool forAppend, std::vector<QVariant>* out,
                  QString* error) const;
};

// One record file: an SQLite database with the classic record-file semantics.
class RecordFile : public RecordTable {
public:
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    [[nodiscard]] static bool create(const QString& path, const FieldList& fields, QString* error);
    // With `logPath`, the change log is attached: a write given a log entry commits the change
    // and its entry together, or neither.
    [[nodiscard]] static std::unique_ptr<RecordFile> open(const QString& path, QString* error,
                                                          OpenCheck check = OpenCheck::Whole,
                                                          const QString& logPath = {});
    bool hasLog() const { return m_hasLog; }
    // Change-log entries wait in the file after their change (see LogStage) until this moves
    // them into the log; true when none wait.
    [[nodiscard]] bool settleLog(QString* error);
    qint64 stagedEntries() const { return m_stage ? m_stage->count() : 0; }
    // Reads a record file from outside for a table kept elsewhere, checked as appendFile checks
    // it (whole file, these fields, every stored value as the store's own writes make it); then
    // visits its records not marked deleted, in order (with `marked`, those marked deleted too,
    // as a whole copy of the file takes them). Nothing is visited when a check fails.
    [[nodiscard]] static bool readSource(const QString& source, const FieldList& fields,
                                         const Visitor& visit, QString* error, bool marked = false);

    const QString& path() const { return m_path; }
    const Schema& schema() const { return *m_schema; }

    int recordCount() const { return static_cast<int>(m_ids.size()); }
    int recordNumber() const { return m_position + 1; }
    bool pastEnd() const { return m_position >= recordCount(); }
    void go(int number);

    QVariant read(int position) const;
    const Record* current() const;
    // Without reading the record.
    qint64 currentId() const { return pastEnd() ? 0 : m_ids[static_cast<size_t>(m_position)]; }
    // `entry`: written into the attached change log in the same transaction, with the record's
    // identity and the changed fields filled in.
    [[nodiscard]] bool append(const QVariantList& values, QString* error,
                              LogEntry* entry = nullptr);
    [[nodiscard]] bool modify(const QVariantList& values, QString* error,
                              LogEntry* entry = nullptr);
    [[nodiscard]] bool markDeleted(QString* error, LogEntry* entry = nullptr);
    // Removes the current record for good in one write: it is gone or untouched.
    [[nodiscard]] bool deleteCurrent(QString* error, LogEntry* entry = nullptr);
    [[nodiscard]] bool pack(QString* error, LogEntry* entry = nullptr);
    [[nodiscard]] bool find(const Condition& condition);
    [[nodiscard]] bool scan(const Visitor& visit, QString* error,
                            const QStringList& fields = {}) const;
    // As scan, over records first .. first + count - 1 only (those that exist).
    [[nodiscard]] bool scanRange(int first, int count, const Visitor& visit, QString* error,
                                 const QStringList& fields = {}) const;
    // candidates: when given, only these records (ids ascending) are tested instead of all.
    [[nodiscard]] bool copyMatching(const QString& target, const Condition& condition,
                                    QString* error, const QStringList& fields = {},
                                    const std::vector<qint64>* candidates = nullptr) const;
    [[nodiscard]] bool appendFile(const QString& source, QString* error, LogEntry* entry = nullptr);
    // Goes to the record with this identity; false when there is none.
    [[nodiscard]] bool goToId(qint64 id);
    // Makes an index on these fields when the file has none; false with the reason otherwise.
    [[nodiscard]] bool ensureIndex(const QStringList& fields, QString* error);
    // The records not marked deleted that meet every condition, in record order, with the
    // values of the fields in `read`. Uses an index on the fields when there is one.
    [[nodiscard]] bool lookUp(const QList<FieldMatch>& where, const QStringList& read,
                              QList<FoundRecord>* found, QString* error) const;
    // Runs `work`, whose reads of the file then see one state of it: they share one read
    // transaction instead of taking and dropping the file's lock each.
    [[nodiscard]] bool readTogether(const std::function<bool()>& work) const;

    // The query index (QueryIndex.h): built unless one of these fields is in step with the file.
    [[nodiscard]] bool ensureIndex(const IndexFields& fields, const IndexProgress& progress,
                                   QString* error);
    // The ids filed under any of the keys (ReadingKeys.h), ascending; nothing when the field has
    // no index in step with the file.
    std::optional<std::vector<qint64>> keyedIds(int position,
                                                const std::vector<qint64>& keys) const;
    // The ids of the records whose date-time lies on a day from `from` to `to` (a superset),
    // ascending, read through the field's date index when it has one; nothing when the stored
    // texts cannot answer (a range holding the empty date-time, a year outside four digits).
    std::optional<std::vector<qint64>> dateIds(int position, QDate from, QDate to) const;
    // As copyMatching, for the records whose text in field `position` passes the test; with
    // keys and an index in step with the file, only the records filed under them are tested.
    [[nodiscard]] bool copyMatchingText(const QString& target, int position, const TextTest& test,
                                        const std::vector<qint64>& keys, QString* error) const;

private:
    friend class Record;
    friend class IndexedWrite;
    RecordFile(QString path, sqlite3* db, std::shared_ptr<const Schema> schema);
    bool loadIds(QString* error);
    sqlite3_stmt* prepare(const QString& sql, QString* error) const;
    // A statement every save runs (insert, update, the duplicate look-ups), prepared once and
    // kept; release() it after use so that it holds no read open and keeps no values.
    sqlite3_stmt* kept(const QString& sql, QString* error) const;
    static void release(sqlite3_stmt* statement);
    // One of the fixed statements every write repeats (BEGIN, COMMIT, a savepoint), kept as the
    // others are rather than parsed again on every save.
    bool run(const char* sql, QString* error) const;
    QVariant fetch(qint64 id, int position) const;
    // Visits the records with these ids in the order given; ids not in the file are passed over.
    // fields: as for scan.
    bool visitIds(const std::vector<qint64>& ids, const Visitor& visit, QString* error,
                  const QStringList& fields = {}) const;
    // The select list of a scan reading only these fields (all when empty), and in columns the
    // statement column of each field as Record takes it (left empty for all fields).
    QString selectColumns(const QStringList& fields, std::vector<int>* columns) const;
    // Makes a new file at target with this file's fields and fills it through `fill`, which
    // writes rows into the attached bd_copy inside one transaction.
    bool copyInto(const QString& target, const std::function<bool(QString*)>& fill,
                  QString* error) const;
    // The largest id this file has ever given out.
    qint64 idSequence() const;
    // Runs `change` and writes the entry in one transaction (just `change` without an entry).
    bool logged(LogEntry* entry, const std::function<bool()>& change, QString* error);
    // The entry of a change, staged or into the attached log, in the change's transaction.
    bool writeEntry(LogEntry* entry, QString* error);
    // Counts a committed staged entry; moves the waiting ones when they have grown many.
    void entryCommitted();
    // Runs `work` in a transaction (begun with `begin`) that keeps the query index in step: any
    // other commit to the file leaves the index to be built again before the next query.
    // fileTail: files the records waiting unfiled as well.
    bool indexedTransaction(const char* begin, const std::function<bool()>& work, QString* error,
                            bool fileTail = false);
    // The record's identity and values as texts, from a record of this file.
    void identify(LogEntry* entry, const Record& record) const;

    QString m_path;
    sqlite3* m_db;
    std::shared_ptr<const Schema> m_schema;
    std::vector<qint64> m_ids;  // record number n is m_ids[n - 1]
    int m_position = 0;         // from 0; recordCount() is past the end
    sqlite3_stmt* m_readStmt = nullptr;
    mutable QHash<QString, sqlite3_stmt*> m_kept;  // by their SQL
    QString m_insertSql;                           // built once: every add passes here
    bool m_hasLog = false;
    std::unique_ptr<LogWriter> m_logWriter;  // of the attached log; goes before the connection
    std::unique_ptr<LogStage> m_stage;       // likewise
    mutable std::unique_ptr<Record> m_current;
    IndexFields m_indexFields;  // of the write under way
    bool m_indexFailed = false;
};

// A new record file filled from records of a table kept elsewhere (a query result copied from a
// server table): written under a temporary name and put in place by finish(); without finish()
// nothing is left behind.
class RecordFileWriter {
public:
    explicit RecordFileWriter(QString target);
    ~RecordFileWriter();
    RecordFileWriter(const RecordFileWriter&) = delete;
    RecordFileWriter& operator=(const RecordFileWriter&) = delete;

    [[nodiscard]] bool begin(const FieldList& fields, QString* error);
    // Adds a copy of the record that leads back to `origin`.
    [[nodiscard]] bool add(const Record& record, qint64 origin, QString* error);
    // Adds the record as it is, with its own id, delete mark and origin (a whole copy of a
    // table, as a backup holds it). Ids must ascend.
    [[nodiscard]] bool addWhole(const Record& record, QString* error);
    [[nodiscard]] bool finish(QString* error);

private:
    void discard();
    QString m_target;
    QString m_temp;
    FieldList m_fields;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_insertWhole = nullptr;
};

// SQLite files beside a record file that the program never leaves there: a journal naming a
// super-journal other than one SQLite made beside the file (a record file and the change log
// commit together through such a one), a WAL or a shared-memory file. A record file with one
// beside it is not opened.
QStringList foreignSideFiles(const QString& path);

// Opens a record file read-only and checks it whole: it opens, passes SQLite's integrity check
// and has exactly these fields. False with the reason otherwise.
[[nodiscard]] bool checkRecordFile(const QString& path, const FieldList& fields, QString* error);

// The open record files under their aliases, one of them current.
class RecordStore {
public:
    RecordStore();
    ~RecordStore();

    // Creates an empty record file (not opened). Refuses to replace an existing file.
    [[nodiscard]] bool create(const QString& path, const FieldList& fields);
    // Opens a record file at its first record and makes it current. The default alias is the
    // file name without folder and extension. Fails for a missing, foreign or damaged file.
    [[nodiscard]] bool open(const QString& path, const QString& alias = {},
                            OpenCheck check = OpenCheck::Whole);
    // Takes an open table (a table on a database server) under the alias and makes it current.
    [[nodiscard]] bool adopt(std::unique_ptr<RecordTable> table, const QString& alias);
    // Takes in other desks' changes to the current table (see RecordTable::refresh).
    [[nodiscard]] bool refresh();
    // Makes the file under the alias current. For an alias that is not open it answers false and
    // leaves no file current: every later operation fails until a file is selected.
    bool select(const QString& alias);
    // Indexes every file opened under this alias gets: each list of fields is one index, made
    // on opening when the file lacks it. A file that cannot take one still opens.
    void setIndexes(const QString& alias, const QList<QStringList>& indexes);
    QString currentAlias() const { return m_currentAlias; }
    bool isOpen(const QString& alias) const { return m_files.count(alias.toLower()) > 0; }
    QString pathOf(const QString& alias) const;
    // Closes the file under the alias, or the current file.
    void close(const QString& alias = {});
    void closeAll();

    int recordCount() const;
    int fieldCount() const;
    QString fieldName(int position) const;
    FieldList fields() const;
    int recordNumber() const;
    void first();
    void last();
    void go(int number);
    void skip(int count = 1);
    bool pastEnd() const;

    QVariant read(const QString& field) const;
    QVariant read(int position) const;
    QString readText(const QString& field) const { return read(field).toString(); }
    int readInt(const QString& field) const { return read(field).toInt(); }
    bool readYes(const QString& field) const { return read(field).toBool(); }
    QDateTime readDateTime(const QString& field) const { return read(field).toDateTime(); }
    // The current record (null past the end or without a current file).
    const Record* current() const;
    // Its id (0 without one); a local file gives it without reading the record.
    qint64 currentId() const;

    // Values in field order; a missing or invalid QVariant means the field's empty value
    // (append) or the stored value (modify). Texts are checked against the GBK width.
    // `entry`: a change-log entry committed with the change (the file must have the log).
    [[nodiscard]] bool append(const QVariantList& values, LogEntry* entry = nullptr);
    [[nodiscard]] bool modify(const QVariantList& values, LogEntry* entry = nullptr);
    [[nodiscard]] bool remove(LogEntry* entry = nullptr);
    // Deletes the current record and closes up the numbers at once, in one write; other
    // records' delete marks stay as they are. Goes to record 1.
    [[nodiscard]] bool deleteCurrent(LogEntry* entry = nullptr);
    [[nodiscard]] bool pack(LogEntry* entry = nullptr);
    [[nodiscard]] bool find(const Condition& condition);
    // fields: the fields the visitor or condition reads. Only those are decoded while scanning,
    // which makes a scan over many records much faster; any other field is still readable, one
    // lookup at a time. Empty: every field.
    [[nodiscard]] bool scan(const Visitor& visit, const QStringList& fields = {}) const;
    // Visits records first .. first + count - 1 of the file under the alias, numbered from
    // first, without moving its current record. A read for display: false on failure, with
    // lastError() left as it was and the reason in error when given.
    [[nodiscard]] bool scanRange(const QString& alias, int first, int count, const Visitor& visit,
                                 const QStringList& fields = {}, QString* error = nullptr) const;
    [[nodiscard]] bool copyMatching(const QString& target, const Condition& condition,
                                    const QStringList& fields = {},
                                    const std::vector<qint64>* candidates = nullptr);
    [[nodiscard]] bool appendFile(const QString& path, LogEntry* entry = nullptr);
    [[nodiscard]] bool goToId(qint64 id);
    // Adds fields after the last one of the current file, in one write; every record holds the
    // empty value there. The file stays current at the same record.
    [[nodiscard]] bool addFields(const FieldList& fields);
    // The current file's records that meet every condition (see RecordFile::lookUp); the
    // current record stays where it is. Nothing with a last error when the file cannot answer.
    [[nodiscard]] std::optional<QList<FoundRecord>> lookUp(const QList<FieldMatch>& where,
                                                           const QStringList& read = {}) const;
    // Several look-ups answered from one state of the file, each as lookUp answers it.
    [[nodiscard]] std::optional<QList<QList<FoundRecord>>> lookUpEach(
        const QList<QList<FieldMatch>>& each, const QStringList& read = {}) const;
    // The query index of the current file; see RecordFile.
    [[nodiscard]] bool ensureIndex(const IndexFields& fields, const IndexProgress& progress = {});
    std::optional<std::vector<qint64>> keyedIds(int position,
                                                const std::vector<qint64>& keys) const;
    std::optional<std::vector<qint64>> dateIds(int position, QDate from, QDate to) const;
    [[nodiscard]] bool copyMatchingText(const QString& target, int position, const TextTest& test,
                                        const std::vector<qint64>& keys = {});

    // The change log: the files in `logged` open with it attached (it is made when missing),
    // and entries without a time get one from `clock`.
    void setChangeLog(const QString& logPath, const QStringList& logged,
                      std::function<QDateTime()> clock = {});
    void setLogClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QString changeLogPath() const { return m_logPath; }
    // Where log() writes instead of the change-log file (the log of a database server); the
    // entry comes stamped. Unset (null), log() writes to the file.
    using LogWrite = std::function<bool(LogEntry* entry, QString* error)>;
    void setLogWrite(LogWrite write) { m_logWrite = std::move(write); }
    bool hasLogWrite() const { return static_cast<bool>(m_logWrite); }
    // Writes an entry that goes with no record change, in a transaction of its own.
    [[nodiscard]] bool log(LogEntry entry);
    // Moves the entries waiting in the open record files into the change log (see LogStage):
    // done when the desk is quiet, and before the log is read, packed or replaced.
    [[nodiscard]] bool settleLog();
    qint64 stagedEntries() const;

    QString lastError() const { return m_lastError; }

private:
    RecordTable* currentFile() const;
    bool fail(const QString& error) const;

    // Gives the entry its time and moves entries waiting in other files into the log first.
    void stamp(LogEntry* entry);

    std::map<QString, std::unique_ptr<RecordTable>> m_files;  // by lower-case alias
    QString m_logPath;
    LogWrite m_logWrite;
    QStringList m_logged;  // absolute paths
    std::function<QDateTime()> m_clock;
    QString m_currentAlias;
    std::map<QString, QList<QStringList>> m_indexes;  // by lower-case alias
    mutable QString m_lastError;
};

// Makes the file that is current now (or the one named) current again when it goes out of scope,
// however the code in between ends; a file closed meanwhile leaves the current file as it is.
// Each file keeps its own position, so the record is the one it was.
class KeepCurrentFile {
public:
    explicit KeepCurrentFile(RecordStore& store) : KeepCurrentFile(store, store.currentAlias()) {}
    KeepCurrentFile(RecordStore& store, QString alias)
        : m_store(store), m_alias(std::move(alias)) {}
    ~KeepCurrentFile() { restore(); }
    KeepCurrentFile(const KeepCurrentFile&) = delete;
    KeepCurrentFile& operator=(const KeepCurrentFile&) = delete;
    const QString& alias() const { return m_alias; }
    // Makes the kept file current now, before the guard ends.
    void restore() {
        if (!m_alias.isEmpty() && m_store.isOpen(m_alias))
            (void)m_store.select(m_alias);
    }

private:
    RecordStore& m_store;
    QString m_alias;
};

}  // namespace store
