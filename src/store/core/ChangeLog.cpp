#include "store/core/ChangeLog.h"

#include "store/core/RecordStore.h"
#include "store/core/SqliteCalls.h"
#include "store/core/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

#include <sodium.h>
#include <sqlite3.h>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace store {
namespace {

// Stored under the key 'format' when a log is created and compared by isChangeLog(); with another
// text here, existing logs would be refused.
const char kFormat[] = "birthdesk-change-log";
// Fixed width from year down to second, so comparing the texts compares the times, which the
// indexes and the range filters rely on. The same text goes into the link, so another form would
// break the chain of existing logs.
const char kTimeForm[] = "yyyy-MM-dd hh:mm:ss";
// Bytes in a link. The zeroblob(32) that ensure() stores as the first head link must have the same
// size, since verify() starts from kLinkSize zero bytes.
constexpr int kLinkSize = 32;
// Rows read per read transaction while verifying: a writer waits for one slice at most.
constexpr int kSlice = 20000;

// seq is the table's rowid, which SQLite keeps at the end of an index entry. An index that ends in
// `at` therefore also yields entries of the same second in seq order.
const char kSchema[] =
    "CREATE TABLE bd_log_meta(key TEXT PRIMARY KEY, value NOT NULL);"
    "CREATE TABLE bd_log(seq INTEGER PRIMARY KEY, at TEXT NOT NULL, operator TEXT NOT NULL,"
    " account_type TEXT NOT NULL, host TEXT NOT NULL, action TEXT NOT NULL,"
    " birth_no TEXT NOT NULL, cert_no TEXT NOT NULL, child_name TEXT NOT NULL,"
    " record_id INTEGER NOT NULL, details TEXT NOT NULL, changes TEXT NOT NULL,"
    " link BLOB NOT NULL);"
    // Each filter of the window has an index that yields its entries newest first, so a page
    // is read without sorting or passing over entries of other filters.
    "CREATE INDEX bd_log_at ON bd_log(at);"
    "CREATE INDEX bd_log_operator ON bd_log(operator, at);"
    "CREATE INDEX bd_log_operator_action ON bd_log(operator, action, at);"
    "CREATE INDEX bd_log_action ON bd_log(action, at);"
    "CREATE INDEX bd_log_record ON bd_log(record_id, at);"
    "CREATE INDEX bd_log_birth_no ON bd_log(birth_no, at);"
    "CREATE INDEX bd_log_child_name ON bd_log(child_name, at);";

// The order is a contract: readEntry() and rowLink() take columns by position (0 is seq, 1 to 11
// the content, 12 the link), and LogWriter binds its 13 parameters in this order.
const char kColumns[] =
    "seq, at, operator, account_type, host, action, birth_no, cert_no, child_name, record_id, "
    "details, changes, link";

using sqlite::exec;
using sqlite::sqliteError;
using sqlite::Stmt;

using sqlite::prepare;

// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is gone when this
// returns, before the statement runs.
void bindText(sqlite3_stmt* s, int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(s, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// The length comes from SQLite and not from a terminating zero, so a text with a zero inside is
// read whole. A NULL column gives an empty string.
QString columnText(sqlite3_stmt* s, int column) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, column)),
                             sqlite3_column_bytes(s, column));
}

// Copies the bytes, since SQLite's pointer holds only until the statement is stepped, reset or
// finalized, and callers use the value after that.
QByteArray columnBlob(sqlite3_stmt* s, int column) {
    return QByteArray(static_cast<const char*>(sqlite3_column_blob(s, column)),
                      sqlite3_column_bytes(s, column));
}

// The time as the log writes it; the quick reader gives Qt's answer for that form alone, and
// any other text reads as Qt's parser reads it.
QDateTime readTime(const QString& text) {
    if (text.size() == int(sizeof kTimeForm) - 1)
        return parseDateTime(text).value_or(QDateTime());
    return QDateTime::fromString(text, QLatin1String(kTimeForm));
}

// The content of an entry, from `at` to `changes`, as the log and the staged table both keep
// it: read from the row's columns from `first` on, bound to the parameters from `first` on.
// With `encoded`, the changes stay there in their stored form and are not read into the entry.
void readContent(sqlite3_stmt* s, int first, LogEntry* e, QByteArray* encoded = nullptr) {
    e->at = readTime(columnText(s, first));
    e->operatorName = columnText(s, first + 1);
    e->accountType = columnText(s, first + 2);
    e->host = columnText(s, first + 3);
    e->action = columnText(s, first + 4);
    e->birthNumber = columnText(s, first + 5);
    e->certificateNumber = columnText(s, first + 6);
    e->childName = columnText(s, first + 7);
    e->recordId = sqlite3_column_int64(s, first + 8);
    e->details = columnText(s, first + 9);
    if (encoded)
        *encoded = columnBlob(s, first + 10);
    else
        e->changes = decodeChanges(columnText(s, first + 10));
}

// Answers the parameter after the last one bound.
int bindContent(sqlite3_stmt* s, int first, const LogEntry& e, const QByteArray& changes) {
    int i = first;
    bindText(s, i++, formatDateTimeSeconds(e.at));
    for (const QString* text : {&e.operatorName, &e.accountType, &e.host, &e.action, &e.birthNumber,
                                &e.certificateNumber, &e.childName}) {
        bindText(s, i++, *text);
    }
    sqlite3_bind_int64(s, i++, e.recordId);
    bindText(s, i++, e.details);
    sqlite3_bind_text(s, i++, changes.constData(), static_cast<int>(changes.size()),
                      SQLITE_TRANSIENT);
    return i;
}

// Reads a row of kColumns.
LogEntry readEntry(sqlite3_stmt* s, QByteArray* link = nullptr) {
    LogEntry e;
    e.seq = sqlite3_column_int64(s, 0);
    readContent(s, 1, &e);
    if (link)
        *link = columnBlob(s, 12);
    return e;
}

// Puts the length before the bytes, as four bytes with the highest first. Without it the parts
// "ab", "c" and "a", "bc" would feed the hash the same bytes, and text could move between
// neighbouring fields without changing the link.
void addPart(crypto_generichash_state* state, const QByteArray& bytes) {
    unsigned char size[4] = {static_cast<unsigned char>(bytes.size() >> 24),
                             static_cast<unsigned char>(bytes.size() >> 16),
                             static_cast<unsigned char>(bytes.size() >> 8),
                             static_cast<unsigned char>(bytes.size())};
    crypto_generichash_update(state, size, sizeof size);
    crypto_generichash_update(state, reinterpret_cast<const unsigned char*>(bytes.constData()),
                              static_cast<unsigned long long>(bytes.size()));
}

void appendEscaped(QString* out, const QString& text) {
    // Runs without a character to escape, most values whole, are appended at once.
    const QStringView all(text);
    qsizetype from = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const char16_t c = all[i].unicode();
        const char16_t* escaped = c == u'\\'   ? u"\\\\"
                                  : c == u'\t' ? u"\\t"
                                  : c == u'\n' ? u"\\n"
                                  : c == u'\r' ? u"\\r"
                                               : nullptr;
        if (!escaped)
            continue;
        out->append(all.mid(from, i - from));
        out->append(QStringView(escaped));
        from = i + 1;
    }
    out->append(all.mid(from));
}

// Undoes appendEscaped() in one pass from left to right. Replacing one sequence after another
// would go wrong: an escaped backslash followed by a plain t must give a backslash and a t, not a
// tab.
QString unescape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing after it to read, so it is kept as it is.
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        // Moves past the second character of the pair, so it is not looked at again as the start
        // of another escape.
        const QChar next = text[++i];
        out += next == u't'   ? QChar(u'\t')
               : next == u'n' ? QChar(u'\n')
               : next == u'r' ? QChar(u'\r')
                              : next;
    }
    return out;
}

bool openLog(const QString& path, int flags, sqlite3** db, QString* error) {
    *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed as
        // well.
        sqlite3_close(*db);
        *db = nullptr;
        if (error)
            *error = QStringLiteral("无法打开操作日志“%1”").arg(path);
        return false;
    }
    // Waits up to five seconds for another connection's lock before a call fails as busy.
    sqlite3_busy_timeout(*db, 5000);
    return exec(*db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", error);
}

// `schema` names the database within the connection, so an attached log can be tested too. In a
// file without the meta table the prepare itself fails, which counts as "not a log". As SQLite
// reads a file only when first needed, this is also where a file that is no database shows itself.
bool isChangeLog(sqlite3* db, const char* schema) {
    Stmt meta;
    const QByteArray sql =
        QByteArray("SELECT value FROM ") + schema + ".bd_log_meta WHERE key='format'";
    return sqlite3_prepare_v2(db, sql.constData(), -1, &meta.s, nullptr) == SQLITE_OK &&
           sqlite3_step(meta.s) == SQLITE_ROW && columnText(meta.s, 0) == QLatin1String(kFormat);
}

}  // namespace

// Writes a line per change: field, tab, old value, tab, new value. An empty list gives an empty
// text, while a single change with three empty parts gives two tabs, so the two stay apart.
QString encodeChanges(const QList<FieldChange>& changes) {
    // Every added record's 48 fields pass here: one buffer, sized once.
    qsizetype size = 0;
    // The 3 stands for two tabs and a newline. Escapes can make the text longer than this, and
    // then the buffer simply grows.
    for (const FieldChange& c : changes)
        size += c.field.size() + c.before.size() + c.after.size() + 3;
    QString out;
    out.reserve(size);
    for (const FieldChange& c : changes) {
        // Works as a test for "not the first change", because a change leaves at least its two
        // tabs in the buffer even when its texts are empty.
        if (!out.isEmpty())
            out.append(u'\n');
        appendEscaped(&out, c.field);
        out.append(u'\t');
        appendEscaped(&out, c.before);
        out.append(u'\t');
        appendEscaped(&out, c.after);
    }
    return out;
}

// Splitting comes before unescaping, since real tabs and newlines can only be separators at that
// point; the other way round, a newline inside a value would cut its line in two.
QList<FieldChange> decodeChanges(const QString& text) {
    QList<FieldChange> out;
    if (text.isEmpty())
        return out;
    for (const QString& line : text.split(u'\n')) {
        const QStringList parts = line.split(u'\t');
        // A line that does not have exactly three parts is left out of the result, without an
        // error.
        if (parts.size() == 3)
            out.append({unescape(parts[0]), unescape(parts[1]), unescape(parts[2])});
    }
    return out;
}

// For callers without the encoded changes at hand; it gives the same link as the overload below,
// which saves encoding them twice.
QByteArray ChangeLog::link(const QByteArray& previous, const LogEntry& e) {
    return link(previous, e, encodeChanges(e.changes).toUtf8());
}

QByteArray ChangeLog::link(const QByteArray& previous, const LogEntry& e,
                           const QByteArray& changes) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kLinkSize);
    addPart(&state, previous);
    addPart(&state, QByteArray::number(e.seq));
    addPart(&state, formatDateTimeSeconds(e.at).toUtf8());
    for (const QString* text : {&e.operatorName, &e.accountType, &e.host, &e.action, &e.birthNumber,
                                &e.certificateNumber, &e.childName}) {
        addPart(&state, text->toUtf8());
    }
    addPart(&state, QByteArray::number(e.recordId));
    addPart(&state, e.details.toUtf8());
    addPart(&state, changes);
    QByteArray out(kLinkSize, '\0');
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(out.data()), kLinkSize);
    return out;
}

// Accepts an existing log or creates an empty one. A new log is built in full under another name
// and then renamed, so `path` does not show a half-made file.
bool ChangeLog::ensure(const QString& path, QString* error) {
    // Opening for writing would roll back a journal the program never leaves.
    if (!foreignSideFiles(path).isEmpty()) {
        *error = QStringLiteral("文件“%1”旁有不是本程序留下的日志文件").arg(path);
        return false;
    }
    // exists() follows links and answers false for a dangling one. The second test sends such a
    // link through the check too, instead of letting the new log be renamed over it.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        sqlite3* db = nullptr;
        const bool ok = openLog(path, SQLITE_OPEN_READWRITE, &db, error) && isChangeLog(db, "main");
        sqlite3_close(db);
        if (!ok)
            *error = QStringLiteral("文件“%1”不是本程序的操作日志或已损坏").arg(path);
        return ok;
    }
    // sodium_init() answers 1 when the library was already set up, so only a negative value is a
    // failure.
    if (sodium_init() < 0) {
        *error = QStringLiteral("无法初始化加密库");
        return false;
    }
    // A journal whose log is gone has nothing to roll back; left there, SQLite would take it
    // for the new file's.
    QFile::remove(path + QStringLiteral("-journal"));
    // The name extends `path`, so the file lies in the same directory and the rename stays within
    // one file system. The random part keeps two programs starting together from using the same
    // file.
    const QString temp =
        path + QStringLiteral(".new-") + QUuid::createUuid().toString(QUuid::Id128);
    // O_EXCL makes the call fail if the name is taken, and mode 0600 gives access to the owner
    // alone from the first moment. SQLite then opens the empty file as an empty database.
    const int fd = ::open(QFile::encodeName(temp).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("无法创建操作日志“%1”").arg(path);
        return false;
    }
    ::close(fd);
    sqlite3* db = nullptr;
    bool ok = openLog(temp, SQLITE_OPEN_READWRITE, &db, error) && exec(db, "BEGIN", error) &&
              exec(db, kSchema, error);
    if (ok) {
        Stmt meta;
        // Head 0 with a link of 32 zero bytes is the start of the chain: the first entry becomes
        // seq 1 and is linked to those zeros, the values verify() begins with.
        ok = prepare(db,
                     "INSERT INTO bd_log_meta VALUES('format', ?), ('version', 1), "
                     "('head_seq', 0), ('head_link', zeroblob(32))",
                     &meta, error);
        if (ok) {
            sqlite3_bind_text(meta.s, 1, kFormat, -1, SQLITE_STATIC);
            ok = sqlite3_step(meta.s) == SQLITE_DONE;
        }
        ok = ok && exec(db, "COMMIT", error);
    }
    // Closed before the rename, because SQLite derives the journal's name from the name the file
    // was opened under.
    sqlite3_close(db);
    if (ok && std::rename(QFile::encodeName(temp).constData(),
                          QFile::encodeName(path).constData()) != 0) {
        ok = false;
    }
    if (!ok) {
        QFile::remove(temp);
        // A failed step or rename leaves no message of its own, so the general one is filled in
        // only where none was set.
        if (error && error->isEmpty())
            *error = QStringLiteral("无法创建操作日志“%1”").arg(path);
        return false;
    }
    return true;
}

// The statements belong to m_db, so a LogWriter has to be gone before that connection is closed.
// Finalizing one that was not prepared does nothing.
LogWriter::~LogWriter() {
    for (sqlite3_stmt* s : {m_head, m_insert, m_update})
        sqlite3_finalize(s);
}

bool LogWriter::write(LogEntry* entry, QString* error) {
    return write(entry, encodeChanges(entry->changes).toUtf8(), error);
}

bool LogWriter::write(LogEntry* entry, const QByteArray& changes, QString* error) {
    return begin(error) && append(entry, changes, error) && finish(error);
}

bool LogWriter::prepared(sqlite3_stmt** stmt, const QByteArray& sql, QString* error) {
    if (*stmt)
        return true;
    if (sqlite3_prepare_v3(m_db, sql.constData(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, stmt, nullptr) == SQLITE_OK) {
        return true;
    }
    *error = sqliteError(m_db);
    return false;
}

namespace {

// Every statement is reset when it has run, so none holds the log open between entries.
void done(sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

}  // namespace

bool LogWriter::begin(QString* error) {
    const QByteArray& s = m_schema;
    if (!prepared(&m_head,
                  "SELECT (SELECT value FROM " + s +
                      ".bd_log_meta WHERE key='head_seq'), (SELECT value FROM " + s +
                      ".bd_log_meta WHERE key='head_link')",
                  error)) {
        return false;
    }
    if (sqlite3_step(m_head) != SQLITE_ROW) {
        *error = sqliteError(m_db);
        done(m_head);
        return false;
    }
    m_headSeq = sqlite3_column_int64(m_head, 0);
    m_headLink = columnBlob(m_head, 1);
    done(m_head);
    return true;
}

bool LogWriter::append(LogEntry* entry, const QByteArray& changes, QString* error) {
    if (!entry->at.isValid())
        entry->at = QDateTime::currentDateTime();
    // Whole seconds: the stored form holds no more, and the link is over the stored form.
    entry->at = entry->at.addMSecs(-entry->at.time().msec());
    entry->seq = m_headSeq + 1;
    const QByteArray link = ChangeLog::link(m_headLink, *entry, changes);
    if (!prepared(&m_insert,
                  "INSERT INTO " + m_schema + ".bd_log(" + kColumns +
                      ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
                  error)) {
        return false;
    }
    sqlite3_bind_int64(m_insert, 1, entry->seq);
    const int i = bindContent(m_insert, 2, *entry, changes);
    sqlite3_bind_blob(m_insert, i, link.constData(), kLinkSize, SQLITE_TRANSIENT);
    const bool inserted = sqlite3_step(m_insert) == SQLITE_DONE;
    if (!inserted)
        *error = sqliteError(m_db);
    done(m_insert);
    if (!inserted)
        return false;
    m_headSeq = entry->seq;
    m_headLink = link;
    return true;
}

bool LogWriter::finish(QString* error) {
    if (!prepared(&m_update,
                  "UPDATE " + m_schema +
                      ".bd_log_meta SET value = CASE key WHEN 'head_seq' THEN ? ELSE ? "
                      "END WHERE key IN ('head_seq', 'head_link')",
                  error)) {
        return false;
    }
    sqlite3_bind_int64(m_update, 1, m_headSeq);
    sqlite3_bind_blob(m_update, 2, m_headLink.constData(), kLinkSize, SQLITE_TRANSIENT);
    const bool updated = sqlite3_step(m_update) == SQLITE_DONE;
    if (!updated)
        *error = sqliteError(m_db);
    done(m_update);
    return updated;
}

// Holds the content of an entry but neither seq nor link, since both depend on the log's head at
// the time of the move. n keeps the order in which entries were staged.
const char kStageSchema[] =
    "CREATE TABLE main.bd_log_staged(n INTEGER PRIMARY KEY, at TEXT NOT NULL,"
    " operator TEXT NOT NULL, account_type TEXT NOT NULL, host TEXT NOT NULL,"
    " action TEXT NOT NULL, birth_no TEXT NOT NULL, cert_no TEXT NOT NULL,"
    " child_name TEXT NOT NULL, record_id INTEGER NOT NULL, details TEXT NOT NULL,"
    " changes TEXT NOT NULL)";

// The same columns in the same order as kColumns from `at` to `changes`, so readContent() and
// bindContent() serve both tables.
const char kStagedColumns[] =
    "at, operator, account_type, host, action, birth_no, cert_no, child_name, record_id, "
    "details, changes";

LogStage::~LogStage() {
    sqlite3_finalize(m_insert);
}

// Also answers false when the query cannot be prepared, so false does not prove that the table is
// missing.
bool LogStage::present(sqlite3* db) {
    Stmt probe;
    return prepare(db,
                   "SELECT 1 FROM main.sqlite_master WHERE type='table' AND name='bd_log_staged'",
                   &probe, nullptr) &&
           sqlite3_step(probe.s) == SQLITE_ROW;
}

// Fails if the table is already there, so present() is the question to ask first.
bool LogStage::create(QString* error) {
    return exec(m_db, kStageSchema, error);
}

// Takes the number of entries already waiting into m_count. Without the table the prepare fails
// and the error is set.
bool LogStage::open(QString* error) {
    Stmt count;
    if (!prepare(m_db, "SELECT count(*) FROM main.bd_log_staged", &count, error))
        return false;
    if (sqlite3_step(count.s) != SQLITE_ROW) {
        *error = sqliteError(m_db);
        return false;
    }
    m_count = sqlite3_column_int64(count.s, 0);
    return true;
}

// Fixes the time now, in whole seconds. moveInto() reads it back as a valid time, which
// LogWriter::write() keeps, so the log shows when the change was staged and not when it was moved.
bool LogStage::stage(LogEntry* entry, QString* error) {
    if (!entry->at.isValid())
        entry->at = QDateTime::currentDateTime();
    entry->at = entry->at.addMSecs(-entry->at.time().msec());
    if (!m_insert) {
        const QByteArray sql = QByteArray("INSERT INTO main.bd_log_staged(") + kStagedColumns +
                               ") VALUES(?,?,?,?,?,?,?,?,?,?,?)";
        if (sqlite3_prepare_v3(m_db, sql.constData(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &m_insert, nullptr) != SQLITE_OK) {
            *error = sqliteError(m_db);
            return false;
        }
    }
    // The eleven content columns take parameters 1 to 11; the number handed back is not needed, as
    // no link follows.
    bindContent(m_insert, 1, *entry, encodeChanges(entry->changes).toUtf8());
    const bool ok = sqlite3_step(m_insert) == SQLITE_DONE;
    if (!ok)
        *error = sqliteError(m_db);
    sqlite3_reset(m_insert);
    sqlite3_clear_bindings(m_insert);
    return ok;
}

bool LogStage::moveInto(LogWriter& writer, QString* error) {
    {
        Stmt read;
        const QByteArray sql =
            QByteArray("SELECT ") + kStagedColumns + " FROM main.bd_log_staged ORDER BY n";
        if (!prepare(m_db, sql.constData(), &read, error))
            return false;
        if (!writer.begin(error))
            return false;
        int rc;
        // The changes go across in the form they were staged in, which is the log's own: an
        // added record's every field is not taken apart and put together again.
        QByteArray changes;
        while ((rc = sqlite3_step(read.s)) == SQLITE_ROW) {
            LogEntry e;
            readContent(read.s, 0, &e, &changes);
            if (!writer.append(&e, changes, error))
                return false;
        }
        if (rc != SQLITE_DONE) {
            *error = sqliteError(m_db);
            return false;
        }
        if (!writer.finish(error))
            return false;
    }
    return exec(m_db, "DELETE FROM main.bd_log_staged", error);
}

bool LogStage::drop(const QString& recordFile, QString* error) {
    sqlite3* db = nullptr;
    // Captures the variable by reference because the handle is set only later. It also closes the
    // handle that a failed open leaves behind.
    const auto close = qScopeGuard([&db] { sqlite3_close(db); });
    if (sqlite3_open_v2(QFile::encodeName(recordFile).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK) {
        *error = QStringLiteral("无法打开文件“%1”").arg(recordFile);
        return false;
    }
    // The file comes from outside: nothing in its schema runs with the delete.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Written only when entries wait: a restored file otherwise keeps its bytes.
    const auto holds = [db, error](const char* sql, bool* found) {
        Stmt probe;
        if (!prepare(db, sql, &probe, error))
            return false;
        // A row means yes and SQLITE_DONE means no; any other code is a failure and must not pass
        // for "nothing waiting".
        const int rc = sqlite3_step(probe.s);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            *error = sqliteError(db);
            return false;
        }
        *found = rc == SQLITE_ROW;
        return true;
    };
    bool table = false;
    bool waiting = false;
    if (!holds("SELECT 1 FROM sqlite_master WHERE type='table' AND name='bd_log_staged'", &table))
        return false;
    // Asked only when the table exists, since preparing this query without it would fail and turn
    // an ordinary file into an error.
    if (table && !holds("SELECT 1 FROM bd_log_staged LIMIT 1", &waiting))
        return false;
    return !waiting || (exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;", error) &&
                        exec(db, "DELETE FROM bd_log_staged", error));
}

// Prepares its statements for this one entry and drops them again; for a run of entries, keep one
// LogWriter.
bool ChangeLog::write(sqlite3* db, const char* schema, LogEntry* entry, QString* error) {
    return LogWriter(db, schema).write(entry, error);
}

bool ChangeLog::append(const QString& path, LogEntry* entry, QString* error) {
    sqlite3* db = nullptr;
    const auto close = qScopeGuard([&db] { sqlite3_close(db); });
    if (!openLog(path, SQLITE_OPEN_READWRITE, &db, error) || !isChangeLog(db, "main")) {
        if (error && error->isEmpty())
            *error = QStringLiteral("文件“%1”不是本程序的操作日志或已损坏").arg(path);
        return false;
    }
    // Takes the write lock before the head is read. With a plain BEGIN, two programs could both
    // read head 41 and both try to write entry 42.
    if (!exec(db, "BEGIN IMMEDIATE", error))
        return false;
    if (!write(db, "main", entry, error) || !exec(db, "COMMIT", error)) {
        // Also needed after a failed COMMIT, which can leave the transaction open. No error is
        // passed, so the first message stays.
        exec(db, "ROLLBACK", nullptr);
        return false;
    }
    return true;
}

namespace {

// Feeds the hash the same bytes as addPart() but straight from SQLite's memory. The text is
// fetched before its size, so that the size is that of the UTF-8 form.
void addColumn(crypto_generichash_state* state, sqlite3_stmt* s, int column) {
    const auto* text = sqlite3_column_text(s, column);
    const int size = sqlite3_column_bytes(s, column);
    const unsigned char prefix[4] = {
        static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
        static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size)};
    crypto_generichash_update(state, prefix, sizeof prefix);
    // An empty text still adds its four zero length bytes; the pointer may be null then and is not
    // used.
    if (size > 0)
        crypto_generichash_update(state, text, static_cast<unsigned long long>(size));
}

// The link of a row read by kColumns, over its stored texts: the same as link() over the entry
// it holds, without making the entry.
QByteArray rowLink(const QByteArray& previous, sqlite3_stmt* s) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kLinkSize);
    addPart(&state, previous);
    addPart(&state, QByteArray::number(sqlite3_column_int64(s, 0)));
    for (int column = 1; column <= 8; ++column)  // time .. child's name
        addColumn(&state, s, column);
    addPart(&state, QByteArray::number(sqlite3_column_int64(s, 9)));
    addColumn(&state, s, 10);
    addColumn(&state, s, 11);
    QByteArray out(kLinkSize, '\0');
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(out.data()), kLinkSize);
    return out;
}

QByteArray metaBlob(sqlite3* db, const char* key, bool* found = nullptr) {
    Stmt read;
    if (found)
        *found = false;
    if (!prepare(db, "SELECT value FROM bd_log_meta WHERE key = ?", &read, nullptr))
        return {};
    sqlite3_bind_text(read.s, 1, key, -1, SQLITE_STATIC);
    if (sqlite3_step(read.s) != SQLITE_ROW)
        return {};
    if (found)
        *found = true;
    // Turns an integer into decimal text, so the caller can read a sequence number with
    // toLongLong() and a link as raw bytes through the same function.
    return sqlite3_column_type(read.s, 0) == SQLITE_INTEGER
               ? QByteArray::number(sqlite3_column_int64(read.s, 0))
               : columnBlob(read.s, 0);
}

// Remembers entries 1 .. seq as checked, with the link of entry seq. A log that cannot be
// written keeps its older mark; the next check then reads a little more.
void markChecked(const QString& path, qint64 seq, const QByteArray& link) {
    sqlite3* db = nullptr;
    // Declared before the statement, so it runs after the statement is destroyed; SQLite refuses a
    // plain close while statements are open.
    const auto close = qScopeGuard([&db] { sqlite3_close(db); });
    if (!foreignSideFiles(path).isEmpty() || !openLog(path, SQLITE_OPEN_READWRITE, &db, nullptr) ||
        !exec(db, "BEGIN IMMEDIATE", nullptr)) {
        return;
    }
    Stmt mark;
    // Set whatever stood there: a mark that was moved or rewritten is made right again by a
    // check that read the chain up to here. An older mark than another check's costs only a
    // longer read next time.
    bool ok = prepare(db,
                      "INSERT OR REPLACE INTO bd_log_meta(key, value) "
                      "VALUES('checked_seq', ?1), ('checked_link', ?2)",
                      &mark, nullptr);
    if (ok) {
        sqlite3_bind_int64(mark.s, 1, seq);
        sqlite3_bind_blob(mark.s, 2, link.constData(), static_cast<int>(link.size()),
                          SQLITE_TRANSIENT);
    }
    ok = ok && sqlite3_step(mark.s) == SQLITE_DONE;
    exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr);
}

}  // namespace

// Answers nothing when the chain holds, 0 when the log cannot be read, and otherwise the seq at
// which it first fails. A check ended through `stop` also answers nothing, so a caller that sets
// it has to tell the two cases apart itself.
std::optional<qint64> ChangeLog::verify(const QString& path, QString* error, ChainScope scope,
                                        const std::atomic<bool>* stop) {
    sqlite3* db = nullptr;
    const auto close = qScopeGuard([&db] { sqlite3_close(db); });
    if (!QFileInfo(path).isFile() ||
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK ||
        !isChangeLog(db, "main")) {
        if (error)
            *error = QStringLiteral("无法读取操作日志“%1”").arg(path);
        return 0;
    }
    sqlite3_busy_timeout(db, 5000);
    if (sodium_init() < 0)
        return 0;
    qint64 headSeq = -1;
    QByteArray headLink;
    {
        Stmt head;
        // One statement reads both values, so they belong to the same state of the log even if an
        // entry is being added.
        if (!prepare(db,
                     "SELECT (SELECT value FROM bd_log_meta WHERE key='head_seq'), (SELECT value "
                     "FROM bd_log_meta WHERE key='head_link')",
                     &head, error) ||
            sqlite3_step(head.s) != SQLITE_ROW) {
            return 0;
        }
        headSeq = sqlite3_column_int64(head.s, 0);
        headLink = columnBlob(head.s, 1);
    }
    Stmt rows;
    if (!prepare(
            db,
            QByteArray("SELECT ") + kColumns + " FROM bd_log WHERE seq >= ? ORDER BY seq LIMIT ?",
            &rows, error)) {
        return 0;
    }
    // Stands for the link before entry 1, the same zeros that ensure() stores as head link.
    QByteArray previous(kLinkSize, '\0');
    qint64 expected = 1;
    if (scope == ChainScope::SinceChecked) {
        bool marked = false;
        const qint64 checked = metaBlob(db, "checked_seq", &marked).toLongLong();
        const QByteArray checkedLink = metaBlob(db, "checked_link");
        // Without a mark the walk starts at entry 1, just as a check of the whole chain does.
        if (marked && checked > 0) {
            if (checked > headSeq)
                return headSeq + 1;  // the newest entries were removed, the head set back
            // The last checked entry must still be the one checked: its stored link is the
            // remembered one and follows from its own content and the link before it.
            sqlite3_bind_int64(rows.s, 1, checked - 1);
            // Two rows are enough: with mark 500 they are entries 499 and 500. With mark 1 the
            // range starts at 0 and gives entries 1 and 2; entry 2 matches neither branch, and
            // `before` keeps its zeros, as the first entry requires.
            sqlite3_bind_int(rows.s, 2, 2);
            QByteArray before(kLinkSize, '\0');
            bool found = false;
            while (sqlite3_step(rows.s) == SQLITE_ROW) {
                const qint64 seq = sqlite3_column_int64(rows.s, 0);
                if (seq == checked - 1) {
                    before = columnBlob(rows.s, 12);
                } else if (seq == checked) {
                    found = rowLink(before, rows.s) == columnBlob(rows.s, 12) &&
                            columnBlob(rows.s, 12) == checkedLink;
                }
            }
            sqlite3_reset(rows.s);
            if (!found)
                return checked;
            previous = checkedLink;
            // With mark 500 the walk goes on at entry 501, linked to the remembered link of 500.
            expected = checked + 1;
        }
    }
    for (;;) {
        // Looked at once per slice, so a stop takes effect after at most kSlice rows.
        if (stop && stop->load())
            return std::nullopt;
        // Each slice is a read transaction of its own, so a save never waits long for it.
        sqlite3_reset(rows.s);
        sqlite3_bind_int64(rows.s, 1, expected);
        sqlite3_bind_int(rows.s, 2, kSlice);
        int read = 0;
        int rc;
        while ((rc = sqlite3_step(rows.s)) == SQLITE_ROW) {
            ++read;
            // Rows come in seq order, so a gap shows as a larger number: if 7 is missing, 8
            // arrives while 7 is expected, and 7 is the answer.
            if (sqlite3_column_int64(rows.s, 0) != expected)
                return expected;  // an entry is missing here
            const QByteArray link = rowLink(previous, rows.s);
            if (link != columnBlob(rows.s, 12))
                return expected;
            previous = link;
            ++expected;
        }
        if (rc != SQLITE_DONE) {
            if (error)
                *error = sqliteError(db);
            return 0;
        }
        // A short slice is the last one. A log of exactly 40000 entries takes a third, empty read
        // to find its end.
        if (read < kSlice)
            break;
    }
    sqlite3_reset(rows.s);
    // The entries written after the head was read are checked next time.
    if (expected - 1 < headSeq)
        return expected;  // the newest entries were removed
    // With head 0 no entry stands behind the head link, so there is nothing to compare.
    if (headSeq >= 1) {
        // The head link is the link of entry headSeq, which the walk went past or reached.
        Stmt at;
        if (!prepare(db, "SELECT link FROM bd_log WHERE seq = ?", &at, error))
            return 0;
        sqlite3_bind_int64(at.s, 1, headSeq);
        if (sqlite3_step(at.s) != SQLITE_ROW || columnBlob(at.s, 0) != headLink)
            return headSeq;
    }
    // The mark is written through a connection of its own. This one still has `rows` open, so
    // it closes once that statement is finalized (a plain close would fail and leak it).
    sqlite3_close_v2(db);
    // Leaves nothing for the scope guard to close a second time.
    db = nullptr;
    // Reached only when the chain held up to here. The mark may lie beyond headSeq, since entries
    // added during the walk were checked too; an empty log gets none.
    if (expected > 1)
        markChecked(path, expected - 1, previous);
    return std::nullopt;
}

namespace {

// The SQL of a page of query() and its bindings (the limit last). False when the entry `before`
// is gone: nothing follows it.
bool pageSql(sqlite3* db, const LogFilter& filter, qint64 before, QByteArray* sql,
             QList<std::function<void(sqlite3_stmt*, int)>>* binds, QString* error) {
    *sql = QByteArray("SELECT ") + kColumns + " FROM bd_log WHERE 1";
    // `before` is the seq of the last entry already shown, and 0 asks for the first page.
    // Conditions can be added freely, as the SQL starts from WHERE 1, but their bindings must be
    // queued in the order of the question marks.
    if (before > 0) {
        // Pages follow on by (time, seq): the index range stops at the time of the last entry
        // shown, and only entries of that same second are told apart by their seq.
        Stmt last;
        if (!prepare(db, "SELECT at FROM bd_log WHERE seq = ?", &last, error))
            return false;
        sqlite3_bind_int64(last.s, 1, before);
        // Answers false without a message, by which query() tells a vanished entry from a failed
        // statement.
        if (sqlite3_step(last.s) != SQLITE_ROW)
            return false;
        // If the last entry shown is seq 12, entry 11 of the same second still follows, entry 13
        // of that second does not, and earlier seconds follow whatever their seq.
        const QString at = columnText(last.s, 0);
        *sql += " AND at <= ? AND (at < ? OR seq < ?)";
        *binds << [at](sqlite3_stmt* s, int i) { bindText(s, i, at); };
        *binds << [at](sqlite3_stmt* s, int i) { bindText(s, i, at); };
        *binds << [before](sqlite3_stmt* s, int i) { sqlite3_bind_int64(s, i, before); };
    }
    if (filter.from.isValid()) {
        *sql += " AND at >= ?";
        // The bare day is a prefix of that day's stored times and so sorts before them, which
        // takes in the whole first day from midnight.
        const QString from = filter.from.toString(QStringLiteral("yyyy-MM-dd"));
        *binds << [from](sqlite3_stmt* s, int i) { bindText(s, i, from); };
    }
    if (filter.to.isValid()) {
        *sql += " AND at < ?";
        // The bound is the day after, left out itself: for the 31st it is the 1st of the next
        // month, so 23:59:59 on the 31st still counts.
        const QString to = filter.to.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
        *binds << [to](sqlite3_stmt* s, int i) { bindText(s, i, to); };
    }
    // A record has few entries, an operator or an action very many: with a record given, the
    // record's index is the one to read, so the other columns are kept off theirs (unary +).
    const bool byRecord = !filter.record.isEmpty() || filter.recordId > 0;
    // The column names come from this fixed list and go into the SQL text, while the values are
    // bound as parameters.
    for (const auto& [column, value] :
         {std::pair{"operator", filter.operatorName}, std::pair{"action", filter.action}}) {
        if (value.isEmpty())
            continue;
        *sql += QByteArray(byRecord ? " AND +" : " AND ") + column + " = ?";
        *binds << [value](sqlite3_stmt* s, int i) { bindText(s, i, value); };
    }
    // One search text is compared with both the birth number and the child's name, as an exact
    // match, so it takes two bindings.
    if (!filter.record.isEmpty()) {
        *sql += " AND (birth_no = ? OR child_name = ?)";
        const QString record = filter.record;
        *binds << [record](sqlite3_stmt* s, int i) { bindText(s, i, record); };
        *binds << [record](sqlite3_stmt* s, int i) { bindText(s, i, record); };
    }
    if (filter.recordId > 0) {
        *sql += " AND record_id = ?";
        const qint64 id = filter.recordId;
        *binds << [id](sqlite3_stmt* s, int i) { sqlite3_bind_int64(s, i, id); };
    }
    *sql += " ORDER BY at DESC, seq DESC LIMIT ?";
    // The limit's question mark has no binding in the list; query() binds it after the others.
    return true;
}

// On failure *db may still hold a handle, so callers set up their closing guard before they call
// this.
bool openForReading(const QString& path, sqlite3** db, QString* error) {
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK ||
        !isChangeLog(*db, "main")) {
        if (error)
            *error = QStringLiteral("无法读取操作日志“%1”").arg(path);
        return false;
    }
    sqlite3_busy_timeout(*db, 5000);
    return true;
}

}  // namespace

// Reads one page; for the next, pass the seq of the last entry received as `before`. If reading
// fails midway, `out` keeps the rows read so far, so the result counts only when this answers
// true.
bool ChangeLog::query(const QString& path, const LogFilter& filter, qint64 before, int limit,
                      QList<LogEntry>* out, QString* error) {
    out->clear();
    sqlite3* db = nullptr;
    const auto close = qScopeGuard([&db] { sqlite3_close(db); });
    if (!openForReading(path, &db, error))
        return false;
    QByteArray sql;
    QList<std::function<void(sqlite3_stmt*, int)>> binds;
    QString sqlError;
    if (!pageSql(db, filter, before, &sql, &binds, &sqlError)) {
        if (sqlError.isEmpty())
            return true;  // the entry `before` is gone: nothing follows it
        if (error)
            *error = sqlError;
        return false;
    }
    Stmt rows;
    if (!prepare(db, sql, &rows, error))
        return false;
    int index = 1;
    for (const auto& bind : binds)
        bind(rows.s, index++);
    // After the loop, index is one past the last filter parameter, which is the place of the
    // limit.
    sqlite3_bind_int(rows.s, index, limit);
    int rc;
    while ((rc = sqlite3_step(rows.s)) == SQLITE_ROW)
        out->append(readEntry(rows.s));
    if (rc != SQLITE_DONE) {
        if (error)
            *error = sqliteError(db);
        return false;
    }
    return true;
}

// Explains the very SQL that query() runs, so a test can see which index a filter uses. An empty
// list means that something failed or that `before` is gone; the limit stays unbound, as the rows
// themselves are not read.
QStringList ChangeLog::queryPlan(const QString& path, const LogFilter& filter, qint64 before) {
    QStringList out;
    sqlite3* db = nullptr;
    const auto close = qScopeGuard([&db] { sqlite3_close(db); });
    QByteArray sql;
    QList<std::function<void(sqlite3_stmt*, int)>> binds;
    Stmt plan;
    if (!openForReading(path, &db, nullptr) ||
        !pageSql(db, filter, before, &sql, &binds, nullptr) ||
        !prepare(db, "EXPLAIN QUERY PLAN " + sql, &plan, nullptr)) {
        return out;
    }
    while (sqlite3_step(plan.s) == SQLITE_ROW)
        out << columnText(plan.s, 3);
    return out;
}

QStringList ChangeLog::distinct(const QString& path, const char* column) {
    QStringList out;
    sqlite3* db = nullptr;
    const auto close = qScopeGuard([&db] { sqlite3_close(db); });
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK ||
        !isChangeLog(db, "main")) {
        return out;
    }
    // A column name cannot be bound as a parameter and goes into the SQL text, so just the two
    // names that lead an index are let through.
    const QByteArray name(column);
    if (name != "operator" && name != "action")
        return out;
    Stmt rows;
    // Walks the column's index from value to value, so it stays quick on a long log.
    if (!prepare(db,
                 "WITH RECURSIVE v(x) AS (SELECT min(" + name +
                     ") FROM bd_log UNION ALL SELECT "
                     "(SELECT min(" +
                     name + ") FROM bd_log WHERE " + name +
                     " > v.x) FROM v WHERE v.x IS NOT NULL) SELECT x FROM v WHERE x IS NOT NULL",
                 &rows, nullptr)) {
        return out;
    }
    // With the actions "a" and "b" stored many times, the recursion finds "a", then the smallest
    // value above it, "b", then NULL, which ends it and is filtered out. An empty log gives NULL
    // at once and so no rows.
    while (sqlite3_step(rows.s) == SQLITE_ROW)
        out << columnText(rows.s, 0);
    return out;
}

}  // namespace store
