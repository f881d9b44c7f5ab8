#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// The change log: who changed what and when, in an SQLite file of its own beside the record
// files. Every entry carries a link of a hash chain (BLAKE2b over the previous link and the
// entry's content), so an entry edited, removed or moved in the file is found by verify().
namespace store {

// What the change log calls each action.
namespace action {
inline constexpr const char* add = "新增记录";
inline constexpr const char* modify = "修改记录";
inline constexpr const char* voidRecord = "作废记录";
inline constexpr const char* unvoid = "取消作废";
inline constexpr const char* remove = "删除记录";
inline constexpr const char* pack = "压缩记录";
inline constexpr const char* saveTemplate = "保存模板";
inline constexpr const char* print = "打印证明";
inline constexpr const char* savePdf = "保存PDF";
inline constexpr const char* backup = "数据备份";
inline constexpr const char* restore = "数据恢复";
inline constexpr const char* merge = "数据合并";
inline constexpr const char* exportSheet = "数据导出";
inline constexpr const char* addUser = "添加用户";
inline constexpr const char* changeUser = "修改用户";
inline constexpr const char* removeUser = "删除用户";
inline constexpr const char* changePassword = "修改密码";
inline constexpr const char* recoverPassword = "找回密码";
inline constexpr const char* login = "登录";
inline constexpr const char* logout = "退出登录";
}  // namespace action

// One changed field of a record: its value before and after (empty texts for an added or
// deleted record's missing side).
struct FieldChange {
    QString field;
    QString before;
    QString after;
    friend bool operator==(const FieldChange&, const FieldChange&) = default;
};

struct LogEntry {
    qint64 seq = 0;  // given when written, from 1
    QDateTime at;    // given by the log's clock when left invalid
    QString operatorName;
    QString accountType;
    QString host;
    QString action;
    // The record's identity; filled by the record file from the record when left empty.
    QString birthNumber;        // 出生编号
    QString certificateNumber;  // 出生证编号
    QString childName;          // 新生儿姓名
    qint64 recordId = 0;
    QString details;
    QList<FieldChange> changes;
    // Off for a write to a file other than the birth records (template, accounts): no record
    // identity is taken, so the entry is no record's history.
    bool identify = true;
    // Fields whose values never go into the log; a change shows only that they changed.
    QStringList secretFields;
};

// What the log window filters by; empty members do not filter.
struct LogFilter {
    QDate from;  // inclusive
    QDate to;    // inclusive
    QString operatorName;
    QString action;
    QString record;  // 出生编号 or 新生儿姓名
    qint64 recordId = 0;
};

// How much of the chain a check reads: every entry, or only those after the entries an earlier
// check found whole. The second misses an entry edited behind that mark, which only the
// whole check finds.
enum class ChainScope { Whole, SinceChecked };

// Writes entries into the log attached to one connection, keeping its statements prepared from
// one entry to the next (a save then parses no SQL for its entry). Destroyed before the
// connection is closed.
class LogWriter {
public:
    LogWriter(sqlite3* db, const char* schema) : m_db(db), m_schema(schema) {}
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;
    // As ChangeLog::write.
    bool write(LogEntry* entry, QString* error);
    // The same with the entry's changes given in their stored form (encodeChanges, UTF-8).
    bool write(LogEntry* entry, const QByteArray& changes, QString* error);

    // Several entries in one transaction: the head of the chain is read at begin(), moved on
    // by each append() and stored by finish().
    bool begin(QString* error);
    bool append(LogEntry* entry, const QByteArray& changes, QString* error);
    bool finish(QString* error);

private:
    bool prepared(sqlite3_stmt** stmt, const QByteArray& sql, QString* error);

    sqlite3* m_db;
    QByteArray m_schema;
    qint64 m_headSeq = 0;
    QByteArray m_headLink;
    sqlite3_stmt* m_head = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_update = nullptr;
};

// Entries waiting in a record file for the log. A change and its entry are written in the
// change's own transaction, so a save commits one file (two files commit through a
// super-journal, several times as slow); moveInto() carries them into the log in order, where
// each gets its seq and chain link, in a transaction over both files.
class LogStage {
public:
    explicit LogStage(sqlite3* db) : m_db(db) {}
    ~LogStage();
    LogStage(const LogStage&) = delete;
    LogStage& operator=(const LogStage&) = delete;
    // Whether the record file (`main`) has the table; create() makes it.
    static bool present(sqlite3* db);
    bool create(QString* error);
    // Counts what waits in the table.
    bool open(QString* error);
    // Writes the entry (stamped, its secrets masked) in the caller's transaction.
    bool stage(LogEntry* entry, QString* error);
    // Writes every waiting entry through `writer` and empties the table, in the caller's
    // transaction.
    bool moveInto(LogWriter& writer, QString* error);
    // What waits, as of the last commit; the caller keeps the count with its commits.
    qint64 count() const { return m_count; }
    void setCount(qint64 count) { m_count = count; }

    // Empties the table of a record file that comes from outside (a package, a safety copy):
    // its entries belong to the log of the desk that wrote them. True when none are left.
    static bool drop(const QString& recordFile, QString* error);

private:
    sqlite3* m_db;
    sqlite3_stmt* m_insert = nullptr;
    qint64 m_count = 0;
};

class ChangeLog {
public:
    // Creates the log file when missing (0600, made whole under a temporary name). False with
    // the reason when it cannot be made or an existing file is not a change log.
    static bool ensure(const QString& path, QString* error);

    // Writes the entry into the log attached to `db` under `schema` (the caller's
    // transaction, if any, takes it along): links it to the chain and gives it its seq.
    static bool write(sqlite3* db, const char* schema, LogEntry* entry, QString* error);

    // The link of an entry: BLAKE2b-256 over the previous link and the entry's content.
    static QByteArray link(const QByteArray& previous, const LogEntry& entry);
    // The same, with the entry's changes already in their stored form (UTF-8).
    static QByteArray link(const QByteArray& previous, const LogEntry& entry,
                           const QByteArray& changes);

    // Checks the chain, reading in short slices so that writers are never held up. Answers
    // nothing when it is whole (or `stop` was set), otherwise the seq of the first broken
    // entry (0 when the file cannot be read). A whole chain is remembered as checked up to its
    // last entry; SinceChecked then reads only the entries after that one, and that one
    // itself, whose stored link must still be the remembered one and follow from its content.
    static std::optional<qint64> verify(const QString& path, QString* error,
                                        ChainScope scope = ChainScope::Whole,
                                        const std::atomic<bool>* stop = nullptr);

    // A page of entries, newest first (by time, then seq), that match the filter and come after
    // the entry `before` in that order (0: from the newest on).
    static bool query(const QString& path, const LogFilter& filter, qint64 before, int limit,
                      QList<LogEntry>* out, QString* error);

    // SQLite's plan for that page, one step a line ("SEARCH bd_log USING INDEX ..."); empty
    // when the log cannot be read.
    static QStringList queryPlan(const QString& path, const LogFilter& filter, qint64 before = 0);

    // The distinct operators and actions in the log, for the filter boxes.
    static QStringList distinct(const QString& path, const char* column);

    // Writes one entry in a transaction of its own.
    static bool append(const QString& path, LogEntry* entry, QString* error);
};

// The changes text of an entry, one field a line (field, before and after, tab-separated, with
// tabs, line breaks and backslashes escaped); and back.
QString encodeChanges(const QList<FieldChange>& changes);
QList<FieldChange> decodeChanges(const QString& text);

}  // namespace store
