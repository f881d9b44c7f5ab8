/*
 * Keeps tables of typed records in single SQLite files and gives them a numbered cursor, logged
 * writes, look-ups and copies. A RecordFile owns one connection and the ascending id list m_ids; a
 * record's number is its place in that list, so each write that adds or removes rows must bring
 * the list back in step. A write checks its values, binds a statement and hands the change to
 * logged(), which puts the change and its log entry in one transaction; the cursor and list move
 * only after the commit. RecordStore maps lower-case aliases to open tables and passes calls on to
 * the current one. New files and copies are built under a temporary name and renamed into place.
 */
#include "store/core/RecordStore.h"

#include "store/core/LogDescriptions.h"
#include "store/core/SqliteCalls.h"
#include "store/core/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace store {
namespace {

// createSchema writes this text into bd_meta and readSchema compares it byte for byte, so changing
// it would make existing files be refused as not being record files.
const char kFormat[] = "birthdesk-record-file";
// Every record's identity in a tenth of the pages of the table: reading all of them at open
// (a million at a time) costs that much less.
const char kIdsIndex[] = "CREATE INDEX IF NOT EXISTS bd_ids ON bd_records(deleted);";

using sqlite::exec;
using sqlite::sqliteError;
using sqlite::Stmt;

// Atomic on one file system: the target is either the old file or the new one.
bool replaceFile(const QString& from, const QString& to) {
    // The callers make the temporary name by adding a suffix to the target's own path, so both lie
    // in one directory and the rename does not cross file systems, where it would fail.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Columns are named by field position and not by field name: field 3 is stored in f3. The user's
// field names live only as values in bd_fields, so they never have to be quoted inside a
// statement.
QString columnName(int position) {
    // The statements every save builds name their columns; the usual names are made once.
    static const QList<QString> names = [] {
        // Entry 0 is made too, though no field has position 0, so that a position is its own index
        // in the list. Positions from 256 on are built at each call.
        QList<QString> out;
        for (int i = 0; i < 256; ++i)
            out << QStringLiteral("f%1").arg(i);
        return out;
    }();
    return position >= 0 && position < names.size() ? names[position]
                                                    : QStringLiteral("f%1").arg(position);
}

// A count of 3 gives "f1,f2,f3". The callers put the list straight after a comma in their SQL, so
// the count must be at least 1; create and readSchema refuse a file without fields for that reason
// among others.
QString columnList(int count, const QString& prefix = {}) {
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << prefix + columnName(i);
    return names.join(QLatin1Char(','));
}

// The count must be the one given to columnList in the same INSERT, or SQLite refuses to prepare
// it: 3 gives "?,?,?".
QString placeholders(int count) {
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

// On success the caller owns the connection. On failure *db is null again, so a caller may still
// pass it to sqlite3_close, which ignores null.
bool openDb(const QString& path, int flags, sqlite3** db, QString* error) {
    *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QStringLiteral("无法打开文件“%1”").arg(path);
        // SQLite usually hands out a connection object even when opening fails, and it has to be
        // closed all the same.
        sqlite3_close(*db);
        *db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(*db, 2000);
    // Every write is on disk when it returns, so a plain copy of the file is always whole. A
    // page cache of up to 64 MB keeps a 100,000-record file in memory between scans. Pages are
    // read through a memory map (writes still go through the journal): reading every record's
    // identity at open then costs a fifth of copying each page into the cache.
    if (!exec(*db,
              "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA cache_size=-65536; "
              "PRAGMA mmap_size=2147418112;",
              error)) {
        sqlite3_close(*db);
        *db = nullptr;
        return false;
    }
    return true;
}

// Expects an empty database and makes the tables and their first rows in one transaction.
// AUTOINCREMENT matters to the rest of the code: an id is not given out again after its record is
// deleted, so new ids are above all earlier ones and can be put at the end of m_ids.
bool createSchema(sqlite3* db, const FieldList& fields, QString* error) {
    QString sql = QStringLiteral(
        "CREATE TABLE bd_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "CREATE TABLE bd_fields(pos INTEGER PRIMARY KEY, name TEXT NOT NULL, kind INTEGER NOT "
        "NULL, width INTEGER NOT NULL);"
        "CREATE TABLE bd_records(id INTEGER PRIMARY KEY AUTOINCREMENT, deleted INTEGER NOT NULL "
        "DEFAULT 0, origin INTEGER NOT NULL DEFAULT 0");
    // The field columns get no declared type, so SQLite stores a value as the type it was bound
    // with and converts nothing. storedValueFault relies on this when it judges a value by its
    // stored type.
    for (int i = 1; i <= fields.size(); ++i)
        sql += QLatin1Char(',') + columnName(i);
    // Marked records are few; the partial index lets pack find them without a full scan.
    sql += QStringLiteral(");CREATE INDEX bd_marked ON bd_records(id) WHERE deleted<>0;");
    sql += QLatin1String(kIdsIndex);
    if (!exec(db, "BEGIN", error))
        return false;
    if (!exec(db, sql.toUtf8().constData(), error)) {
        exec(db, "ROLLBACK", nullptr);
        return false;
    }
    Stmt meta;
    sqlite3_prepare_v2(db, "INSERT INTO bd_meta VALUES('format', ?), ('version', '1')", -1, &meta.s,
                       nullptr);
    // kFormat lives as long as the program, so SQLite may keep the pointer instead of copying the
    // text.
    sqlite3_bind_text(meta.s, 1, kFormat, -1, SQLITE_STATIC);
    // The results of prepare and bind are not tested one by one: when the prepare fails the
    // statement stays null, and stepping null does not return SQLITE_DONE, so the failure shows
    // here.
    bool ok = sqlite3_step(meta.s) == SQLITE_DONE;
    Stmt ins;
    sqlite3_prepare_v2(db, "INSERT INTO bd_fields VALUES(?, ?, ?, ?)", -1, &ins.s, nullptr);
    for (int i = 0; ok && i < fields.size(); ++i) {
        const QByteArray name = fields[i].name.toUtf8();
        // A statement that has been stepped takes no new bindings until it is reset. On the first
        // pass this does nothing.
        sqlite3_reset(ins.s);
        // Positions are written without gaps from 1, which readSchema insists on when the file is
        // opened.
        sqlite3_bind_int(ins.s, 1, i + 1);
        // The name's bytes die at the end of this pass, so SQLite is told to take a copy of them.
        sqlite3_bind_text(ins.s, 2, name.constData(), name.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int(ins.s, 3, static_cast<int>(fields[i].kind));
        sqlite3_bind_int(ins.s, 4, fields[i].width);
        ok = sqlite3_step(ins.s) == SQLITE_DONE;
    }
    if (!ok || !exec(db, "COMMIT", error)) {
        // A failed step leaves no text in error, so it is taken from the connection. That has to
        // happen before the ROLLBACK, which replaces the connection's last message.
        if (error && error->isEmpty())
            *error = sqliteError(db);
        exec(db, "ROLLBACK", nullptr);
        return false;
    }
    return true;
}

// A new record file that nobody sees until it is renamed into place: written without a journal
// and without waiting for the disk (a failed one is simply removed).
bool openScratch(const QString& path, const FieldList& fields, sqlite3** db, QString* error) {
    // O_EXCL and O_NOFOLLOW make this fail when anything already has the name, a symbolic link
    // included, and the mode limits the file to its owner. SQLite accepts an empty file as an
    // empty database, and openDb is called without the create flag, so it opens just this one.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("无法创建文件“%1”").arg(path);
        return false;
    }
    ::close(fd);
    // openDb sets a journal and full syncing first, and the second step turns both off again
    // before createSchema writes, because the journal mode cannot change inside a transaction.
    // When a later step fails the connection is still open in *db, and the caller must close it
    // and remove the file.
    return openDb(path, SQLITE_OPEN_READWRITE, db, error) &&
           exec(*db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", error) &&
           createSchema(*db, fields, error);
}

// Makes the new record file of openScratch at path and closes it. The empty file of a field
// list is made once and its bytes written out after that: creating the tables anew cost a query
// a fifth of its time on a small result.
bool makeScratch(const QString& path, const FieldList& fields, QString* error) {
    // Shared by the whole process and guarded by the mutex. Each entry pairs a field list with the
    // bytes of a finished database that holds no records, so the same bytes fit any path.
    static QMutex guard;
    static std::vector<std::pair<FieldList, QByteArray>> made;
    {
        const QMutexLocker lock(&guard);
        for (const auto& [theirs, bytes] : made) {
            if (theirs != fields)
                continue;
            // As in openScratch, the name must be new. The lock is held until the bytes are
            // written out, so no other thread can drop this entry while it is being read.
            const int fd = ::open(QFile::encodeName(path).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                *error = QStringLiteral("无法创建文件“%1”").arg(path);
                return false;
            }
            qsizetype written = 0;
            // One write call may take fewer bytes than it was offered, so the loop carries on from
            // where the last one stopped. A result of 0 or an error ends it, and the comparison
            // below then sees the shortfall.
            while (written < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.constData() + written,
                                          static_cast<size_t>(bytes.size() - written));
                if (n <= 0)
                    break;
                written += n;
            }
            ::close(fd);
            // The partly written file stays on disk; copyInto removes its temporary file on every
            // failure.
            if (written != bytes.size()) {
                *error = QStringLiteral("无法写入文件“%1”").arg(path);
                return false;
            }
            return true;
        }
    }
    sqlite3* db = nullptr;
    const bool ok = openScratch(path, fields, &db, error);
    // Closed before the bytes are read back, so that the file is complete, and closed after a
    // failure as well, since openScratch may leave the connection open.
    sqlite3_close(db);
    if (!ok)
        return false;
    QFile file(path);
    QByteArray bytes;
    // Keeping the bytes is only a saving for later calls. When they cannot be read back whole
    // nothing is kept, and the call still succeeds, because the file at path has been made.
    if (file.open(QIODevice::ReadOnly) && (bytes = file.readAll()).size() == file.size() &&
        !bytes.isEmpty()) {
        const QMutexLocker lock(&guard);
        // A few field lists at most: the birth records, the accounts.
        if (made.size() >= 4)
            made.erase(made.begin());
        // New lists go to the end and the front one is dropped when four are held, so the list
        // made longest ago goes first, however often it was used.
        made.emplace_back(fields, bytes);
    }
    return true;
}

// Reads the field list of an open (or attached, under `schema`) database; fails for anything
// that is not our record file. `schema` is one of our own literals, never outside text.
bool readSchema(sqlite3* db, FieldList* fields, const char* schema = "main") {
    // `fields` is appended to, so the caller passes an empty list. Every failure returns a plain
    // false without a message; the callers word their own, since only they know the file's name.
    Stmt meta;
    const QByteArray metaSql =
        QByteArray("SELECT value FROM ") + schema + ".bd_meta WHERE key='format'";
    if (sqlite3_prepare_v2(db, metaSql.constData(), -1, &meta.s, nullptr) != SQLITE_OK ||
        sqlite3_step(meta.s) != SQLITE_ROW ||
        QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(meta.s, 0))) != kFormat) {
        return false;
    }
    Stmt f;
    const QByteArray fieldSql =
        QByteArray("SELECT pos, name, kind, width FROM ") + schema + ".bd_fields ORDER BY pos";
    if (sqlite3_prepare_v2(db, fieldSql.constData(), -1, &f.s, nullptr) != SQLITE_OK)
        return false;
    // Positions must run 1, 2, 3 and so on, because a position is also the number in its column's
    // name. Rows 1, 2, 4 fail at the third, where 3 is expected. The test of kind to 1..4 keeps
    // the cast to FieldKind within the values the switches handle.
    int expected = 1;
    while (sqlite3_step(f.s) == SQLITE_ROW) {
        const int kind = sqlite3_column_int(f.s, 2);
        if (sqlite3_column_int(f.s, 0) != expected++ || kind < 1 || kind > 4)
            return false;
        fields->append(
            {QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(f.s, 1))),
             static_cast<FieldKind>(kind), sqlite3_column_int(f.s, 3)});
    }
    // A file without a single field row is refused too, which keeps the column lists built from it
    // from being empty.
    return !fields->isEmpty();
}

// A file from outside is checked before anything reads its records.
bool quickCheck(sqlite3* db, const char* schema = "main") {
    Stmt check;
    const QByteArray sql = QByteArray("PRAGMA ") + schema + ".quick_check";
    // A sound database answers with the single row "ok"; otherwise each row describes a problem,
    // so reading the first row is enough.
    return sqlite3_prepare_v2(db, sql.constData(), -1, &check.s, nullptr) == SQLITE_OK &&
           sqlite3_step(check.s) == SQLITE_ROW &&
           QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(check.s, 0))) == "ok";
}

// The last bytes of a journal that names a super-journal, as SQLite looks for them.
const unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

// The super-journal a journal names: nothing when it names none, an empty text when the name
// cannot be read.
std::optional<QString> superJournalOf(const QString& journal) {
    // Only the last 16 bytes are needed to tell whether a name is there: four bytes of length,
    // four more, then the eight of kJournalMagic. A journal that is missing, cannot be opened or
    // is shorter than that counts as naming none.
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 16)
        return std::nullopt;
    file.seek(file.size() - 16);
    const QByteArray tail = file.read(16);
    if (tail.size() != 16 || memcmp(tail.constData() + 8, kJournalMagic, 8) != 0)
        return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(tail.constData());
    // The length is stored with its highest byte first: 00 00 00 2A is 42, so the name starts 42 +
    // 16 = 58 bytes before the end of the file.
    const quint32 length = (quint32(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    if (length == 0)
        return std::nullopt;
    // A length above 4096, or one that reaches back past the start of the file, cannot be
    // followed. The empty text returned is not the same as "names none": foreignSideFiles turns it
    // into a refusal.
    if (length > 4096 || file.size() < 16 + qint64(length))
        return QString();
    file.seek(file.size() - 16 - length);
    const QByteArray name = file.read(length);
    // SQLite uses the name as a C string and would stop at a zero byte, so a name with one inside
    // would be a different name from the one tested here.
    return name.size() == qsizetype(length) && !name.contains('\0') ? QFile::decodeName(name)
                                                                    : QString();
}

// Reads the stored form "yyyy-MM-dd hh:mm:ss" directly; QDateTime::fromString is far slower
// and every record read goes through here.
// The date part of the stored form, digits checked.
QDate parseStoredDate(const char* text, int size) {
    // Reads the first ten bytes only and lets more follow, so it works on a full stored date-time.
    // Digits are checked but not the calendar: "2024-02-30" gives an invalid QDate, which the
    // callers test for.
    if (!text || size < 10 || text[4] != '-' || text[7] != '-')
        return {};
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int widths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (int i = starts[p]; i < starts[p] + widths[p]; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return {};
            parts[p] = parts[p] * 10 + (text[i] - '0');
        }
    }
    return QDate(parts[0], parts[1], parts[2]);
}

// The parts of the stored form "yyyy-MM-dd hh:mm:ss"; false when it is not that form.
bool parseStoredParts(const char* text, int size, QDate* date, QTime* time) {
    // The form has exactly 4+1+2+1+2+1+2+1+2+1+2 = 19 bytes. "2024-03-05 07:08:09" gives 2024, 3,
    // 5 and 7, 8, 9. A month of 13 or an hour of 24 passes the digit test and is caught at the
    // end, when the outputs have already been set, so they mean something only after true.
    if (!text || size != 19)
        return false;
    int parts[6];
    const int starts[6] = {0, 5, 8, 11, 14, 17};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    for (int p = 0; p < 6; ++p) {
        int value = 0;
        for (int i = starts[p]; i < starts[p] + widths[p]; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        parts[p] = value;
    }
    *date = QDate(parts[0], parts[1], parts[2]);
    *time = QTime(parts[3], parts[4], parts[5]);
    return date->isValid() && time->isValid();
}

// Gives an invalid QDateTime for anything unreadable; the readers below turn that into
// emptyDateTime().
QDateTime parseStoredDateTime(const char* text, int size) {
    QDate date;
    QTime time;
    if (!parseStoredParts(text, size, &date, &time))
        return {};
    return QDateTime(date, time);
}

// Called only after the type was found to be wrong, so the last case stands for the rest, such as
// a number where text belongs. The text follows the field's name in the message of
// sourceRowsSound.
const char* valueType(int type) {
    switch (type) {
        case SQLITE_NULL:
            return "为空值（NULL）";
        case SQLITE_BLOB:
            return "是二进制数据";
        default:
            return "类型不符";
    }
}

// Checks one stored value of a file from outside as the store's own writes would have made
// it; empty when it is sound, otherwise the reason.
QString storedValueFault(sqlite3_stmt* stmt, int column, const FieldDef& field) {
    // Asked before the value itself is read: sqlite3_column_text may convert the value in place,
    // and after that its type is no longer defined.
    const int type = sqlite3_column_type(stmt, column);
    switch (field.kind) {
        case FieldKind::Text: {
            if (type != SQLITE_TEXT)
                return QString::fromUtf8(valueType(type));
            const QByteArray bytes(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                   sqlite3_column_bytes(stmt, column));
            const QString text = QString::fromUtf8(bytes);
            // fromUtf8 puts a replacement character where bytes are not valid UTF-8, so text with
            // such bytes no longer encodes back to what was read. The comparison finds them
            // without a decoder of its own.
            if (bytes.contains('\0') || text.toUtf8() != bytes)
                return QStringLiteral("含有无效的UTF-8字节");
            // The field's width is measured by gbkLength, not in characters or UTF-8 bytes.
            // normalize uses the same measure for values entered here, so both ways in keep the
            // same limit, and a negative length means a character that cannot be saved.
            const int width = gbkLength(text);
            if (width < 0)
                return QStringLiteral("含有无法保存的字符");
            if (width > field.width)
                return QStringLiteral("超过%1字节").arg(field.width);
            return {};
        }
        case FieldKind::Integer:
        case FieldKind::YesNo: {
            if (type != SQLITE_INTEGER)
                return QString::fromUtf8(valueType(type));
            const qint64 value = sqlite3_column_int64(stmt, column);
            if (field.kind == FieldKind::YesNo && value != 0 && value != 1)
                return QStringLiteral("不是是/否值");
            // SQLite integers have 64 bits, but columnValue reads them with sqlite3_column_int,
            // which keeps the low 32. Without this test 4294967297 would be accepted and then read
            // as 1.
            if (value < std::numeric_limits<qint32>::min() ||
                value > std::numeric_limits<qint32>::max()) {
                return QStringLiteral("超出整数范围");
            }
            return {};
        }
        case FieldKind::DateTime: {
            if (type != SQLITE_TEXT)
                return QString::fromUtf8(valueType(type));
            QDate date;
            QTime time;
            if (!parseStoredParts(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                  sqlite3_column_bytes(stmt, column), &date, &time)) {
                return QStringLiteral("不是日期时间");
            }
            return {};
        }
    }
    // Reached only for a kind outside the four, which readSchema does not let through.
    return QStringLiteral("类型不符");
}

// NULL reads as the field's empty value. This matters after addFields, whose new columns have no
// default, so the records already in the file hold NULL there. For the two number kinds SQLite
// itself gives 0 for NULL, so they need no test.
QVariant columnValue(sqlite3_stmt* stmt, int column, FieldKind kind) {
    const bool isNull = sqlite3_column_type(stmt, column) == SQLITE_NULL;
    switch (kind) {
        case FieldKind::Text:
            if (isNull)
                return QString();
            return QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                sqlite3_column_bytes(stmt, column));
        case FieldKind::Integer:
            return sqlite3_column_int(stmt, column);
        case FieldKind::YesNo:
            return sqlite3_column_int(stmt, column) != 0;
        case FieldKind::DateTime: {
            if (isNull)
                return emptyDateTime();
            const QDateTime value = parseStoredDateTime(
                reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                sqlite3_column_bytes(stmt, column));
            // Stored text that is no date-time reads as the empty one and not as an error, because
            // a read has no way to report one.
            return value.isValid() ? value : emptyDateTime();
        }
    }
    return {};
}

// Binds an already validated value.
// hold: where the bound text is kept until the statement is released, so that SQLite binds it
// without a copy of its own; every save binds all 48 fields.
void bindValue(sqlite3_stmt* stmt, int index, const QVariant& value, FieldKind kind,
               std::vector<QByteArray>* hold = nullptr) {
    // With `hold` the bytes move into the caller's vector and SQLite gets a pointer to them. They
    // must then stay there until the statement's bindings are cleared; without `hold` SQLite
    // copies the text before this returns.
    const auto bindText = [&](QByteArray text) {
        if (!hold) {
            sqlite3_bind_text(stmt, index, text.constData(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
            return;
        }
        hold->push_back(std::move(text));
        sqlite3_bind_text(stmt, index, hold->back().constData(),
                          static_cast<int>(hold->back().size()), SQLITE_STATIC);
    };
    switch (kind) {
        case FieldKind::Text:
            bindText(value.toString().toUtf8());
            break;
        case FieldKind::Integer:
        case FieldKind::YesNo:
            // toInt turns true into 1 and false into 0, the only two numbers storedValueFault
            // accepts for a yes/no field.
            sqlite3_bind_int(stmt, index, value.toInt());
            break;
        case FieldKind::DateTime:
            // The text written here is what parseStoredParts reads back, so the format and the
            // parser have to change together. Fixed widths with the year first also make the texts
            // sort in time order, which lookUp uses for days.
            bindText(formatDateTimeSeconds(value.toDateTime()).toUtf8());
            break;
    }
}

// A value from its stored text (RowTexts); anything unreadable reads as the empty value, as
// from a file.
QVariant storedTextValue(QByteArrayView text, FieldKind kind) {
    // Takes text in place of SQLite's typed columns. toInt gives 0 for text that is no number, so
    // an unreadable integer is 0 and an unreadable yes/no is false, while "1" gives 1 and true.
    switch (kind) {
        case FieldKind::Text:
            return QString::fromUtf8(text);
        case FieldKind::Integer:
            return text.toInt();
        case FieldKind::YesNo:
            return text.toInt() != 0;
        case FieldKind::DateTime: {
            const QDateTime value = parseStoredDateTime(text.data(), static_cast<int>(text.size()));
            return value.isValid() ? value : emptyDateTime();
        }
    }
    return {};
}

}  // namespace

// The value a field has when nothing was given: validate fills an appended record's missing fields
// with it, and RecordFile::read returns it past the end of the file.
QVariant emptyValue(FieldKind kind) {
    switch (kind) {
        case FieldKind::Text:
            return QString();
        case FieldKind::Integer:
            return 0;
        case FieldKind::YesNo:
            return false;
        case FieldKind::DateTime:
            return emptyDateTime();
    }
    return {};
}

namespace {

// Checks one value against its field and converts it to the field's kind.
bool normalize(const FieldDef& field, const QVariant& in, QVariant* out, QString* error) {
    // `out` is set only when the value is accepted, and `error` must not be null. lookUp uses this
    // too, so a search value is converted in the same way as a stored one.
    const QString name = field.name;
    switch (field.kind) {
        case FieldKind::Text: {
            const QString text = in.toString();
            // The UTF-16 test comes first because half of a surrogate pair has no UTF-8 form: it
            // would be replaced on writing, and the stored text would differ from the one given.
            const int width = text.isValidUtf16() ? gbkLength(text) : -1;
            if (width < 0) {
                *error = QStringLiteral("字段“%1”含有无法保存的字符").arg(name);
                return false;
            }
            if (width > field.width) {
                *error = QStringLiteral("字段“%1”最多%2字节").arg(name).arg(field.width);
                return false;
            }
            *out = text;
            return true;
        }
        case FieldKind::Integer: {
            bool ok = false;
            double number = 0;
            // Text is read as a double so that one test below serves every input: "12", "12.0" and
            // "1e3" give 12, 12 and 1000, and "12.5" fails as a fraction. Blank text counts as 0.
            // A double holds every 32-bit integer exactly, so nothing is lost on the way.
            if (in.typeId() == QMetaType::QString) {
                const QString text = in.toString().trimmed();
                number = text.isEmpty() ? 0 : text.toDouble(&ok);
                ok = ok || text.isEmpty();
            } else {
                number = in.toDouble(&ok);
            }
            // A fraction is refused, not cut off: the stored value must be the one given.
            if (!ok || !std::isfinite(number) || number != std::trunc(number) ||
                number < std::numeric_limits<qint32>::min() ||
                number > std::numeric_limits<qint32>::max()) {
                *error = QStringLiteral("字段“%1”必须是整数").arg(name);
                return false;
            }
            *out = static_cast<int>(number);
            return true;
        }
        case FieldKind::YesNo: {
            // Only an unambiguous yes or no: any other text or number is refused.
            if (in.typeId() == QMetaType::Bool) {
                *out = in.toBool();
                return true;
            }
            // Numbers arrive here as text, so the integer 1 becomes "1" and is a yes, while 2 is
            // refused. Case and outer spaces do not matter, but empty text is refused, unlike for
            // the integer and date-time kinds.
            const QString text = in.toString().trimmed().toLower();
            if (text == u"1" || text == u"true") {
                *out = true;
                return true;
            }
            if (text == u"0" || text == u"false") {
                *out = false;
                return true;
            }
            *error = QStringLiteral("字段“%1”只能是“是”或“否”").arg(name);
            return false;
        }
        case FieldKind::DateTime: {
            // The stored text holds a four-digit year; any other year would read back empty.
            const auto storable = [&](const QDateTime& value) {
                // An invalid date has year 0 and is refused here as well.
                if (value.date().year() >= 1 && value.date().year() <= 9999) {
                    *out = value;
                    return true;
                }
                *error = QStringLiteral("字段“%1”的年份%2无效").arg(name).arg(value.date().year());
                return false;
            };
            // An invalid QDateTime means "no value" and becomes the empty date-time without
            // passing the year test. A QDate stands for midnight of its day and does pass it.
            if (in.typeId() == QMetaType::QDateTime) {
                const QDateTime value = in.toDateTime();
                if (!value.isValid()) {
                    *out = emptyDateTime();
                    return true;
                }
                return storable(value);
            }
            if (in.typeId() == QMetaType::QDate)
                return storable(QDateTime(in.toDate(), QTime(0, 0)));
            const QString text = in.toString().trimmed();
            if (text.isEmpty()) {
                *out = emptyDateTime();
                return true;
            }
            const auto value = parseDateTime(text);
            // Text that parses must still pass the year test, so all three ways in obey the same
            // range.
            if (!value) {
                *error = QStringLiteral("字段“%1”的日期时间“%2”无效").arg(name, text);
                return false;
            }
            return storable(*value);
        }
    }
    return false;
}

}  // namespace

// The text of a value for the log. An empty date-time gives empty text, which deleteCurrent takes
// as nothing to record; an integer 0 gives "0" and a no gives its word, so those are recorded.
QString logText(const FieldDef& field, const QVariant& value) {
    switch (field.kind) {
        case FieldKind::Text:
            return value.toString();
        case FieldKind::Integer:
            return QString::number(value.toInt());
        case FieldKind::YesNo:
            return value.toBool() ? QStringLiteral("是") : QStringLiteral("否");
        case FieldKind::DateTime: {
            const QDateTime when = value.toDateTime();
            return !when.isValid() || isEmptyDateTime(when) ? QString() : formatDateTime(when);
        }
    }
    return {};
}

// Fills only the parts of the identity that are still empty, so what the caller has put into the
// entry stays. `text` is asked by field name, which lets the values come from a record or from
// elsewhere.
void fillIdentity(LogEntry* entry, const std::function<QString(const QString&)>& text) {
    const struct {
        QString LogEntry::*member;
        const char16_t* field;
    } identity[] = {{&LogEntry::birthNumber, u"出生编号"},
                    {&LogEntry::certificateNumber, u"出生证编号"},
                    {&LogEntry::childName, u"新生儿姓名"}};
    for (const auto& id : identity) {
        if ((entry->*id.member).isEmpty())
            entry->*id.member = text(QString::fromUtf16(id.field));
    }
}

// An empty side stays empty, so the log still shows whether a secret was set, changed or cleared:
// from nothing to "abc" is logged as empty before and the placeholder after.
void maskSecrets(LogEntry* entry) {
    for (FieldChange& change : entry->changes) {
        if (entry->secretFields.contains(change.field)) {
            for (QString* value : {&change.before, &change.after}) {
                if (!value->isEmpty())
                    *value = QStringLiteral("（不记录）");
            }
        }
    }
}

namespace {

// Every record of a file from outside (attached under `schema`, one of our own literals) is
// checked by the rules of the store's own writes before one is taken.
bool sourceRowsSound(sqlite3* db, const char* schema, const FieldList& ours, const QString& source,
                     QString* error, bool marked = false) {
    // A view with the table's name would answer the SELECT below just as well, so the object's
    // type is asked first and only a real table is accepted.
    Stmt kind;
    const QByteArray kindSql =
        QByteArray("SELECT type FROM ") + schema + ".sqlite_master WHERE name='bd_records'";
    if (sqlite3_prepare_v2(db, kindSql.constData(), -1, &kind.s, nullptr) != SQLITE_OK ||
        sqlite3_step(kind.s) != SQLITE_ROW ||
        QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(kind.s, 0))) != "table") {
        *error = QStringLiteral("文件“%1”不是有效的记录文件或已损坏").arg(source);
        return false;
    }
    Stmt rows;
    if (!sqlite::prepare(db,
                         QStringLiteral("SELECT %1 FROM %2.bd_records %3 ORDER BY id")
                             .arg(columnList(static_cast<int>(ours.size())), QLatin1String(schema),
                                  marked ? QString() : QStringLiteral("WHERE deleted=0"))
                             .toUtf8(),
                         &rows, error)) {
        return false;
    }
    // Counts the rows as they are read, from 1 in id order, for the message. Unless `marked` is
    // set the marked records are left out of the count, so it can be lower than the record's
    // number in a file that has some.
    int number = 0;
    int rc;
    while ((rc = sqlite3_step(rows.s)) == SQLITE_ROW) {
        ++number;
        for (int i = 0; i < ours.size(); ++i) {
            // Only field columns are selected here, so field i of the list is column i, without
            // the three leading columns that a Record expects.
            const QString fault = storedValueFault(rows.s, i, ours[i]);
            if (!fault.isEmpty()) {
                *error = QStringLiteral("文件“%1”第%2条记录的字段“%3”%4")
                             .arg(source)
                             .arg(number)
                             .arg(ours[i].name, fault);
                return false;
            }
        }
    }
    // The loop also ends on a read error, and rows not reached have not been checked, so anything
    // but SQLITE_DONE refuses the file.
    if (rc != SQLITE_DONE) {
        *error = sqliteError(db);
        return false;
    }
    return true;
}

bool isSuperJournalName(const QString& name) {
    // SQLite's form of a super-journal name is the database's name, "-mj", six hex digits, a 9 and
    // two more, as in "births.db-mj0A1B2C9FF". A slash is not matched, so this takes a bare file
    // name.
    static const QRegularExpression form(QStringLiteral("^[^/]+-mj[0-9A-F]{6}9[0-9A-F]{2}$"));
    return form.match(name).hasMatch();
}

}  // namespace

// The index holds positions counted from 1, which leaves 0 free to mean that there is no such
// field.
Schema::Schema(FieldList list) : fields(std::move(list)) {
    for (int i = 0; i < fields.size(); ++i)
        index.insert(fields[i].name, i + 1);
}

// The statement must already stand on a row, since its id, mark and origin are read at once.
// `columns` tells for each field which column holds it; null means that all fields follow the
// three leading columns in order. The schema, statement and map are only pointed to and must
// outlive the record.
Record::Record(const Schema* schema, sqlite3_stmt* stmt, const RecordFile* file,
               const std::vector<int>* columns)
    : m_schema(schema),
      m_stmt(stmt),
      m_file(file),
      m_columns(columns),
      m_cache(schema->fields.size()),
      m_loaded(schema->fields.size(), false) {
    nextRow();
}

// A record whose values come as stored text and not from a statement. With m_stmt null, value,
// date and utf8 take their text branches.
Record::Record(const Schema* schema, const RowTexts* texts, qint64 id, qint64 origin, bool deleted)
    : m_schema(schema),
      m_stmt(nullptr),
      m_file(nullptr),
      m_columns(nullptr),
      m_texts(texts),
      m_cache(schema->fields.size()),
      m_loaded(schema->fields.size(), false),
      m_id(id),
      m_origin(origin),
      m_deleted(deleted) {}

// Moves the same object to another row. Only the cells listed in m_loadedList are cleared, so the
// cost follows the fields that were read and not the width of the record. Forgetting to call it
// would leave the previous row's values in the cache.
void Record::nextRow(qint64 id, qint64 origin, bool deleted) {
    for (int i : m_loadedList) {
        m_cache[static_cast<size_t>(i)] = QVariant();
        m_loaded[static_cast<size_t>(i)] = false;
    }
    m_loadedList.clear();
    m_id = id;
    m_origin = origin;
    m_deleted = deleted;
}

// Needed after each step of the statement but the first, since the constructor has read that row.
void Record::nextRow() {
    // Columns: id, deleted, origin, then the fields.
    nextRow(sqlite3_column_int64(m_stmt, 0), sqlite3_column_int64(m_stmt, 2),
            sqlite3_column_int(m_stmt, 1) != 0);
}

QString Record::fieldName(int position) const {
    if (position < 1 || position > fieldCount())
        return {};
    return m_schema->fields[position - 1].name;
}

QVariant Record::value(int position) const {
    if (position < 1 || position > fieldCount())
        return {};
    const size_t i = static_cast<size_t>(position - 1);
    // A field is decoded the first time it is asked for and kept until nextRow, so a visitor that
    // reads two fields pays for two.
    if (!m_loaded[i]) {
        const FieldKind kind = m_schema->fields[position - 1].kind;
        if (m_texts) {
            // `text` gives nothing for a field that was not handed over; that one is fetched by
            // the record's id.
            const auto text = m_texts->text(position);
            m_cache[i] = text ? storedTextValue(*text, kind) : m_texts->fetch(m_id, position);
        } else {
            // Columns 0 to 2 are id, deleted and origin, so field 1 is column 3. A map entry of -1
            // marks a field the scan did not select, and it is read by a query of its own. Records
            // made without a file have no map either, so they do not get that far.
            const int column = m_columns ? (*m_columns)[i] : position + 2;
            m_cache[i] =
                column >= 0 ? columnValue(m_stmt, column, kind) : m_file->fetch(m_id, position);
        }
        m_loaded[i] = true;
        m_loadedList.push_back(position - 1);
    }
    return m_cache[i];
}

// Three answers: nothing when the position or the kind is wrong, -1 when the field must be read
// through the cache, the given texts or a fetch, and otherwise the column that can be read
// directly.
std::optional<int> Record::columnOf(int position, FieldKind kind) const {
    if (position < 1 || position > fieldCount() || m_schema->fields[position - 1].kind != kind)
        return std::nullopt;
    const int column = m_columns ? (*m_columns)[static_cast<size_t>(position - 1)] : position + 2;
    return m_stmt ? column : -1;
}

QDate Record::date(int position) const {
    const auto column = columnOf(position, FieldKind::DateTime);
    if (!column)
        return {};
    // Takes the day from the given text without making a QDateTime, unless the value is already in
    // the cache.
    if (*column < 0 && m_texts && !m_loaded[static_cast<size_t>(position - 1)]) {
        if (const auto text = m_texts->text(position)) {
            const QDate day = parseStoredDate(text->data(), static_cast<int>(text->size()));
            return day.isValid() ? day : emptyDateTime().date();
        }
    }
    // No column, or a value that is already decoded: the cached value answers.
    if (*column < 0 || m_loaded[static_cast<size_t>(position - 1)])
        return this->value(position).toDateTime().date();
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, *column));
    const QDate day = parseStoredDate(text, sqlite3_column_bytes(m_stmt, *column));
    return day.isValid() ? day : emptyDateTime().date();
}

// The view owns nothing. It points into SQLite's row, into the texts the record was given or into
// m_text, so it must be used or copied before the statement steps, the record moves on or the same
// field is asked for again.
QByteArrayView Record::utf8(int position) const {
    const auto column = columnOf(position, FieldKind::Text);
    if (!column)
        return {};
    if (*column < 0 && m_texts) {
        if (const auto text = m_texts->text(position))
            return *text;
    }
    if (*column < 0) {
        // Made only for records that need it, which are those without a direct column, such as the
        // one current() returns. The bytes need a home here because a view of a temporary would
        // dangle.
        if (m_text.empty())
            m_text.resize(m_cache.size());
        QByteArray& text = m_text[static_cast<size_t>(position - 1)];
        text = value(position).toString().toUtf8();
        return text;
    }
    // A NULL value gives a null pointer and length 0, which RecordFileWriter has to treat
    // specially when it binds the text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, *column));
    return QByteArrayView(text, text ? sqlite3_column_bytes(m_stmt, *column) : 0);
}

std::pair<QDate, QTime> Record::dateAndTime(int position) const {
    const auto column = columnOf(position, FieldKind::DateTime);
    if (!column)
        return {};
    // Without a direct column the cached QDateTime is split. Otherwise the two parts come straight
    // from the stored bytes, and no QDateTime is built.
    if (*column < 0) {
        const QDateTime when = value(position).toDateTime();
        return {when.date(), when.time()};
    }
    QDate date;
    QTime time;
    if (!parseStoredParts(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, *column)),
                          sqlite3_column_bytes(m_stmt, *column), &date, &time)) {
        return {emptyDateTime().date(), emptyDateTime().time()};
    }
    return {date, time};
}

// Takes over the connection, which the destructor closes. open calls this only after the schema
// has been read, so a RecordFile does not exist without its fields.
RecordFile::RecordFile(QString path, sqlite3* db, std::shared_ptr<const Schema> schema)
    : m_path(std::move(path)), m_db(db), m_schema(std::move(schema)) {}

// The order matters. Staged entries are moved while the stage, the log writer and the kept
// statements still work; then everything prepared on the connection is released, because
// sqlite3_close refuses with SQLITE_BUSY and leaves the file open while a statement is left.
RecordFile::~RecordFile() {
    m_current.reset();
    if (m_stage) {
        // Moved now when it can be; otherwise the next open moves them.
        QString ignored;
        (void)settleLog(&ignored);
    }
    m_stage.reset();
    m_logWriter.reset();
    for (sqlite3_stmt* statement : std::as_const(m_kept))
        sqlite3_finalize(statement);
    sqlite3_finalize(m_readStmt);
    sqlite3_close(m_db);
}

bool RecordFile::create(const QString& path, const FieldList& fields, QString* error) {
    // The rename at the end would replace a file silently, so an existing one is refused here.
    // `error` must not be null.
    if (QFileInfo::exists(path)) {
        *error = QStringLiteral("文件“%1”已存在").arg(path);
        return false;
    }
    if (fields.isEmpty()) {
        *error = QStringLiteral("记录文件至少要有一个字段");
        return false;
    }
    // Built under a temporary name and renamed, so a half-made file never carries the name.
    const QString temp =
        path + QStringLiteral(".new-") + QUuid::createUuid().toString(QUuid::Id128);
    // Records are the user's alone: the file (and the journals SQLite makes beside it, which
    // take its mode) can be read by no other account.
    const int fd = ::open(QFile::encodeName(temp).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("无法创建文件“%1”").arg(path);
        return false;
    }
    ::close(fd);
    sqlite3* db = nullptr;
    if (!openDb(temp, SQLITE_OPEN_READWRITE, &db, error)) {
        QFile::remove(temp);
        return false;
    }
    const bool ok = createSchema(db, fields, error);
    // Closed before the rename, so the file is complete and has no open connection when it takes
    // its final name.
    sqlite3_close(db);
    if (!ok || !replaceFile(temp, path)) {
        QFile::remove(temp);
        // createSchema has set its own message, so one is added only when the rename was what
        // failed.
        if (ok)
            *error = QStringLiteral("无法创建文件“%1”").arg(path);
        return false;
    }
    return true;
}

// Names the files beside a database that SQLite would act on when it opens it and that this code
// would not have left there. The callers run it before they open the path, because opening is
// already enough for SQLite to use them.
QStringList foreignSideFiles(const QString& path) {
    QStringList found;
    const QString journal = path + QStringLiteral("-journal");
    // A record file and the change log commit together through a super-journal that SQLite
    // makes beside them; a journal naming anything else would have SQLite delete that file.
    if (const auto super = superJournalOf(journal)) {
        // The name must be absolute, have SQLite's own form and lie in the database's directory
        // after links are resolved. It may be missing, which is how SQLite leaves things once a
        // commit has gone through, but if it exists it must be a plain file. A journal that names
        // no super-journal passes.
        const QFileInfo named(*super);
        const bool ours = !super->isEmpty() && named.isAbsolute() &&
                          isSuperJournalName(named.fileName()) &&
                          QFileInfo(named.absolutePath()).canonicalFilePath() ==
                              QFileInfo(path).absoluteDir().canonicalPath() &&
                          (!named.exists() || (named.isFile() && !named.isSymLink()));
        if (!ours)
            found << journal;
    }
    // openDb uses a rollback journal, so these two do not come from this code. The link test is
    // extra because exists() follows links and says no for one whose target is gone.
    for (const char* end : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(end);
        if (QFileInfo(side).exists() || QFileInfo(side).isSymLink())
            found << side;
    }
    return found;
}

bool checkRecordFile(const QString& path, const FieldList& fields, QString* error) {
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("文件“%1”不存在").arg(path);
        return false;
    }
    if (!foreignSideFiles(path).isEmpty()) {
        *error = QStringLiteral("文件“%1”旁有不是本程序留下的日志文件").arg(path);
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        *error = QStringLiteral("无法打开文件“%1”").arg(path);
        return false;
    }
    // Declared before the statement, so it runs after the statement is released; the connection
    // could not be closed otherwise.
    const auto close = qScopeGuard([db] { sqlite3_close(db); });
    FieldList theirs;
    Stmt check;
    if (!readSchema(db, &theirs) ||
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check.s, nullptr) != SQLITE_OK ||
        sqlite3_step(check.s) != SQLITE_ROW ||
        QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(check.s, 0))) != "ok") {
        *error = QStringLiteral("文件“%1”不是有效的记录文件或已损坏").arg(path);
        return false;
    }
    if (theirs != fields) {
        *error = QStringLiteral("文件“%1”的字段不是它应有的字段").arg(path);
        return false;
    }
    return true;
}

// Steps build on each other: side files are judged first, the log is attached before anything is
// read, the schema comes next and the ids last. Until the RecordFile object exists each failure
// closes the connection itself; from then on returning null destroys the object, which closes it.
std::unique_ptr<RecordFile> RecordFile::open(const QString& path, QString* error, OpenCheck check,
                                             const QString& logPath) {
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("文件“%1”不存在").arg(path);
        return nullptr;
    }
    // Opening for writing would roll such a journal back and delete what it names.
    if (!foreignSideFiles(path).isEmpty()) {
        *error = QStringLiteral("文件“%1”旁有不是本程序留下的日志文件").arg(path);
        return nullptr;
    }
    sqlite3* db = nullptr;
    if (!openDb(path, SQLITE_OPEN_READWRITE, &db, error))
        return nullptr;
    // The log gets the same test as the record file, since it is about to be opened for writing on
    // this connection.
    if (!logPath.isEmpty() && !foreignSideFiles(logPath).isEmpty()) {
        sqlite3_close(db);
        *error = QStringLiteral("文件“%1”旁有不是本程序留下的日志文件").arg(logPath);
        return nullptr;
    }
    if (!logPath.isEmpty()) {
        // Attached before the first read, under the names the last commit used, so that a
        // commit cut short is rolled back in both files.
        Stmt attach;
        const QByteArray name = QFile::encodeName(logPath);
        if (sqlite3_prepare_v2(db, "ATTACH DATABASE ? AS log", -1, &attach.s, nullptr) !=
                SQLITE_OK ||
            sqlite3_bind_text(attach.s, 1, name.constData(), name.size(), SQLITE_TRANSIENT) !=
                SQLITE_OK ||
            sqlite3_step(attach.s) != SQLITE_DONE ||
            !exec(db, "PRAGMA log.journal_mode=DELETE; PRAGMA log.synchronous=FULL;", nullptr) ||
            (check == OpenCheck::Whole && !quickCheck(db, "log"))) {
            sqlite3_close(db);
            *error = QStringLiteral("操作日志“%1”无法打开或已损坏").arg(logPath);
            return nullptr;
        }
    }
    FieldList fields;
    if (!readSchema(db, &fields) || (check == OpenCheck::Whole && !quickCheck(db))) {
        sqlite3_close(db);
        *error = QStringLiteral("文件“%1”不是有效的记录文件或已损坏").arg(path);
        return nullptr;
    }
    // Files made before the index get it on their first open; without it (a file that cannot be
    // written) the identities are read from the table.
    exec(db, kIdsIndex, nullptr);
    std::unique_ptr<RecordFile> file(
        new RecordFile(path, db, std::make_shared<const Schema>(std::move(fields))));
    file->m_hasLog = !logPath.isEmpty();
    if (file->m_hasLog) {
        file->m_logWriter = std::make_unique<LogWriter>(db, "log");
        auto stage = std::make_unique<LogStage>(db);
        // The stage's table is made through indexedTransaction because a commit moves the file's
        // change counter, and a query index that was current would then count as out of step.
        // `why` is dropped, since none of these steps stops the file from opening.
        QString why;
        // A file that cannot take the table writes its entries into the log directly.
        const bool ready =
            LogStage::present(db) || file->indexedTransaction(
                                         "BEGIN", [&] { return stage->create(&why); }, &why);
        // m_stage stays null unless the stage is really open; logged, writeEntry and settleLog
        // test it to choose between staging an entry and writing it to the log.
        if (ready && stage->open(&why))
            file->m_stage = std::move(stage);
        // Entries left by a run that ended before it moved them go into the log first.
        (void)file->settleLog(&why);
        if (!QFileInfo::exists(path + QStringLiteral("-journal")) &&
            !QFileInfo::exists(logPath + QStringLiteral("-journal"))) {
            // Both files are read and any cut commit rolled back: a super-journal left by a
            // kill before its journals named it serves nothing.
            const QFileInfo info(path);
            for (const QString& name : info.absoluteDir().entryList(
                     {info.fileName() + QStringLiteral("-mj*")}, QDir::Files | QDir::Hidden)) {
                // The listing takes anything that starts with the file's name and "-mj", so each
                // name is held against SQLite's exact form before the file is removed.
                if (isSuperJournalName(name))
                    QFile::remove(info.absolutePath() + QLatin1Char('/') + name);
            }
        }
    }
    // Serves every read of the current record. It selects all fields in order, so current() needs
    // no column map.
    file->m_readStmt =
        file->prepare(QStringLiteral("SELECT id, deleted, origin, %1 FROM bd_records "
                                     "WHERE id = ?")
                          .arg(columnList(file->schema().fields.size())),
                      error);
    if (!file->m_readStmt || !file->loadIds(error))
        return nullptr;
    return file;
}

// One statement is kept for each distinct SQL text and finalized by the destructor, so callers
// must not finalize it. They have to reset it when done, or it stays busy for the next user. The
// lookup adds a null entry first, which is taken out again when the prepare fails.
sqlite3_stmt* RecordFile::kept(const QString& sql, QString* error) const {
    sqlite3_stmt*& statement = m_kept[sql];
    if (!statement && !(statement = prepare(sql, error))) {
        m_kept.remove(sql);
        return nullptr;
    }
    return statement;
}

// The reset ends the statement's hold on the file, and clearing the bindings drops SQLite's
// pointers into text that the caller is about to free. Null is accepted, for a modify that changes
// no field.
void RecordFile::release(sqlite3_stmt* statement) {
    if (!statement)
        return;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

bool RecordFile::run(const char* sql, QString* error) const {
    sqlite3_stmt* const statement = kept(QLatin1String(sql), error);
    if (!statement)
        return false;
    const int rc = sqlite3_step(statement);
    // A row counts as success too; its values are not looked at.
    const bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    // The message is read before the reset below, while it still belongs to this step.
    if (!ok && error)
        *error = sqliteError(m_db);
    sqlite3_reset(statement);
    return ok;
}

// The caller owns the result. With a null `error` the failure shows only as a null statement.
sqlite3_stmt* RecordFile::prepare(const QString& sql, QString* error) const {
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, utf8.constData(), utf8.size(), &stmt, nullptr) != SQLITE_OK) {
        if (error)
            *error = sqliteError(m_db);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

bool RecordFile::loadIds(QString* error) {
    // m_ids must end up ascending and hold marked records as well: go, scanRange and find take the
    // record number n as m_ids[n-1], and goToId and lookUp search it by halving.
    m_ids.clear();
    const auto read = [this, error](const QString& sql) {
        Stmt ids;
        ids.s = prepare(sql, error);
        if (!ids.s)
            return false;
        int rc;
        while ((rc = sqlite3_step(ids.s)) == SQLITE_ROW)
            m_ids.push_back(sqlite3_column_int64(ids.s, 0));
        if (rc != SQLITE_DONE && error)
            *error = sqliteError(m_db);
        return rc == SQLITE_DONE;
    };
    // Unmarked records from the index on the mark, in order; then the few marked ones.
    Stmt probe;
    // INDEXED BY makes the prepare fail when the index is missing, so its presence is asked first.
    // A file that could not be given the index is read from the table.
    probe.s = prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='bd_ids'"), error);
    const bool indexed = probe.s && sqlite3_step(probe.s) == SQLITE_ROW;
    if (!indexed) {
        if (!read(QStringLiteral("SELECT id FROM bd_records ORDER BY id")))
            return false;
    } else {
        if (!read(QStringLiteral(
                "SELECT id FROM bd_records INDEXED BY bd_ids WHERE deleted=0 ORDER BY id")))
            return false;
        const auto unmarked = static_cast<std::ptrdiff_t>(m_ids.size());
        if (!read(QStringLiteral("SELECT id FROM bd_records WHERE deleted<>0 ORDER BY id")))
            return false;
        // Both parts are sorted, so one merge restores the order: unmarked 1, 2, 4 followed by
        // marked 3 becomes 1, 2, 3, 4.
        std::inplace_merge(m_ids.begin(), m_ids.begin() + unmarked, m_ids.end());
    }
    // Back to the first record; in an empty file the same position is the one past the end.
    m_position = 0;
    m_current.reset();
    return true;
}

// Numbers count from 1 and m_position from 0. In a file of 3 records go(0) leads to record 1 and
// go(9) to number 4, past the end.
void RecordFile::go(int number) {
    // Positions beyond count + 1 are clamped to the past-end position.
    m_position = std::clamp(number, 1, recordCount() + 1) - 1;
    // The record read stays while the position still holds it: a save goes to its record
    // several times, and every write forgets what it changes.
    if (m_current && (pastEnd() || m_current->id() != m_ids[static_cast<size_t>(m_position)]))
        m_current.reset();
}

// The record belongs to the file, and the pointer holds only until the cursor leaves it or a write
// drops it. Null means past the end or a row that could not be read, so callers that have ruled
// out the first report a database error.
const Record* RecordFile::current() const {
    if (pastEnd())
        return nullptr;
    if (!m_current) {
        sqlite3_reset(m_readStmt);
        sqlite3_bind_int64(m_readStmt, 1, m_ids[static_cast<size_t>(m_position)]);
        if (sqlite3_step(m_readStmt) != SQLITE_ROW)
            return nullptr;
        m_current.reset(new Record(m_schema.get(), m_readStmt));
        // Load every value now: the statement is reused by the next read.
        for (int i = 1; i <= m_current->fieldCount(); ++i)
            m_current->value(i);
        // With no statement the record answers from its cache alone. Left set, date and utf8 would
        // read columns of a statement that has been reset.
        m_current->m_stmt = nullptr;
        sqlite3_reset(m_readStmt);
    }
    return m_current.get();
}

QVariant RecordFile::read(int position) const {
    if (position < 1 || position > m_schema->fields.size())
        return {};
    // Position 0, which an unknown field name gives, has already returned an invalid value; past
    // the end the answer is the empty value of the field's kind. A caller can tell the two apart.
    const Record* record = current();
    if (!record)
        return emptyValue(m_schema->fields[position - 1].kind);
    return record->value(position);
}

bool RecordTable::validate(const QVariantList& values, bool forAppend, std::vector<QVariant>* out,
                           QString* error) const {
    // Values match the fields by order, and both short lists and invalid entries are allowed. With
    // three fields and the values "A", invalid: an append gets "A" and two empty values, while a
    // modify gets "A" and two invalid ones, which it takes as "leave unchanged".
    const auto& fields = schema().fields;
    if (values.size() > fields.size()) {
        *error =
            QStringLiteral("值的个数（%1）多于字段数（%2）").arg(values.size()).arg(fields.size());
        return false;
    }
    // Every slot starts out invalid, so the result has one entry for each field whatever was
    // given.
    out->assign(static_cast<size_t>(fields.size()), QVariant());
    for (int i = 0; i < fields.size(); ++i) {
        const QVariant in = i < values.size() ? values[i] : QVariant();
        if (!in.isValid()) {
            if (forAppend)
                (*out)[static_cast<size_t>(i)] = emptyValue(fields[i].kind);
            continue;
        }
        if (!normalize(fields[i], in, &(*out)[static_cast<size_t>(i)], error))
            return false;
    }
    return true;
}

// Runs `change` and the writing of its entry as one transaction, so neither is kept without the
// other. Without an entry the change runs alone and opens no transaction here. `change` may
// complete the entry, which is why the entry is written after it.
bool RecordFile::logged(LogEntry* entry, const std::function<bool()>& change, QString* error) {
    if (!entry)
        return change();
    if (!m_hasLog) {
        *error = QStringLiteral("操作日志没有打开，不能记录这次更改");
        return false;
    }
    // A staged entry writes the record file alone, and a deferred transaction leaves the log
    // out of it: a write transaction on both would commit through a super-journal.
    if (!run(m_stage ? "BEGIN" : "BEGIN IMMEDIATE", error))
        return false;
    if (!change() || !writeEntry(entry, error) || !run("COMMIT", error)) {
        // Asked before the ROLLBACK, which would replace the message; a text set by the change
        // itself is kept.
        if (error->isEmpty())
            *error = sqliteError(m_db);
        exec(m_db, "ROLLBACK", nullptr);
        return false;
    }
    // Only after the commit, because this may move the staged entries into the log in a
    // transaction of its own.
    entryCommitted();
    return true;
}

// logged and appendFile both write their entries through here, so secrets are masked before an
// entry is staged or logged.
bool RecordFile::writeEntry(LogEntry* entry, QString* error) {
    maskSecrets(entry);
    return m_stage ? m_stage->stage(entry, error) : m_logWriter->write(entry, error);
}

void RecordFile::entryCommitted() {
    if (!m_stage)
        return;
    // Raised after the commit, so an entry that was rolled back is not counted.
    m_stage->setCount(m_stage->count() + 1);
    // Few entries wait unchained in the record file even when no quiet moment comes.
    constexpr qint64 kMoveAfter = 64;
    QString ignored;
    // A failed move is no failure of the write: the entries stay staged and the count stays at or
    // above 64, so the next committed entry tries again.
    if (m_stage->count() >= kMoveAfter)
        (void)settleLog(&ignored);
}

// Moves the staged entries into the log and empties the stage in one transaction over both files,
// so an entry is neither lost nor there twice when it is cut short. Without a stage, or with
// nothing in it, there is nothing to do.
bool RecordFile::settleLog(QString* error) {
    if (!m_stage || m_stage->count() == 0)
        return true;
    // Inside another write of this file (a timer during its progress) they wait for the next.
    if (!sqlite3_get_autocommit(m_db)) {
        *error = QStringLiteral("文件“%1”正在写入").arg(m_path);
        return false;
    }
    // A quiet moment: the records appended since the last one are filed in the query index.
    if (!indexedTransaction(
            "BEGIN IMMEDIATE", [&] { return m_stage->moveInto(*m_logWriter, error); }, error,
            true)) {
        return false;
    }
    // Set only once the move is committed; after a failure the old count still stands and the next
    // call tries again.
    m_stage->setCount(0);
    return true;
}

// For writes that do not change records but still move the file's change counter: the IndexedWrite
// around `work` keeps a current index in step. `begin` is the SQL that opens the transaction, so
// the caller chooses when the lock is taken.
bool RecordFile::indexedTransaction(const char* begin, const std::function<bool()>& work,
                                    QString* error, bool fileTail) {
    if (!exec(m_db, begin, error))
        return false;
    bool ok;
    {
        // Lives in a block of its own, so it has ended before the transaction is committed or
        // rolled back below.
        IndexedWrite write(*this);
        ok = write.begin(error) && work() && (!fileTail || write.fileTail(error)) &&
             write.commit(error);
    }
    if (!ok || !exec(m_db, "COMMIT", error)) {
        if (error->isEmpty())
            *error = sqliteError(m_db);
        exec(m_db, "ROLLBACK", nullptr);
        return false;
    }
    return true;
}

// An entry that does not ask for it gets neither id nor identity. Called before the record is
// changed or removed, while the fields can still be read.
void RecordFile::identify(LogEntry* entry, const Record& record) const {
    if (!entry->identify)
        return;
    entry->recordId = record.id();
    fillIdentity(entry, [&record](const QString& field) { return record.text(field); });
}

// Every value is checked before anything is bound, so a bad one leaves file and cursor untouched.
// After a successful append the new record is the current one.
bool RecordFile::append(const QVariantList& values, QString* error, LogEntry* entry) {
    std::vector<QVariant> checked;
    if (!validate(values, true, &checked, error))
        return false;
    const int n = static_cast<int>(m_schema->fields.size());
    // The text depends only on the number of fields, so it is built once for each open file.
    if (m_insertSql.isEmpty()) {
        m_insertSql = QStringLiteral("INSERT INTO bd_records(%1) VALUES(%2)")
                          .arg(columnList(n), placeholders(n));
    }
    sqlite3_stmt* const insert = kept(m_insertSql, error);
    if (!insert)
        return false;
    // The statement points into these bytes. They are declared before the guard below, so they are
    // destroyed after it has cleared the bindings.
    std::vector<QByteArray> bound;
    bound.reserve(static_cast<size_t>(n));
    const auto done = qScopeGuard([insert] { release(insert); });
    for (int i = 0; i < n; ++i) {
        bindValue(insert, i + 1, checked[static_cast<size_t>(i)], m_schema->fields[i].kind, &bound);
    }
    qint64 id = 0;
    const bool ok = logged(
        entry,
        [&] {
            // Started before the insert, since afterwards the change counter no longer tells
            // whether the index was current.
            IndexedWrite write(*this);
            if (!write.begin(error))
                return false;
            if (sqlite3_step(insert) != SQLITE_DONE) {
                *error = sqliteError(m_db);
                return false;
            }
            // Read at once, because the next insert on this connection would replace it.
            id = sqlite3_last_insert_rowid(m_db);
            if (!write.file(id, error) || !write.commit(error))
                return false;
            // Done inside the change, where the id is known and the entry has not been written
            // yet.
            if (entry)
                describeAdded(entry, *m_schema, id, checked);
            return true;
        },
        error);
    if (!ok)
        return false;
    // The new id is above all earlier ones, so adding it at the end keeps m_ids ascending.
    m_ids.push_back(id);
    go(recordCount());
    return true;
}

bool RecordFile::modify(const QVariantList& values, QString* error, LogEntry* entry) {
    if (pastEnd()) {
        *error = QStringLiteral("没有当前记录");
        return false;
    }
    std::vector<QVariant> checked;
    if (!validate(values, false, &checked, error))
        return false;
    // Only fields with a valid checked value go into the UPDATE. Giving fields 2 and 5 makes
    // "f2=?,f5=?", with the id as the last parameter.
    QStringList sets;
    QList<int> positions;
    for (int i = 0; i < static_cast<int>(checked.size()); ++i) {
        if (!checked[static_cast<size_t>(i)].isValid())
            continue;
        sets << columnName(i + 1) + QStringLiteral("=?");
        positions << i;
    }
    // Nothing to change and nothing to log. With an entry the call goes on, so the action is
    // logged even when no field is set.
    if (sets.isEmpty() && !entry)
        return true;
    if (entry) {
        // The entry lists old values beside new ones, so the record has to be read before the
        // update runs.
        const Record* before = current();
        if (!before) {
            *error = sqliteError(m_db);
            return false;
        }
        describeModified(entry, *m_schema, *before, checked);
    }
    sqlite3_stmt* update = nullptr;
    const qint64 id = m_ids[static_cast<size_t>(m_position)];
    if (!sets.isEmpty()) {
        // The SQL depends on which fields are set, so each combination that occurs has its own
        // kept statement.
        update =
            kept(QStringLiteral("UPDATE bd_records SET %1 WHERE id=?").arg(sets.join(',')), error);
        if (!update)
            return false;
        int index = 1;
        for (int i : positions) {
            bindValue(update, index++, checked[static_cast<size_t>(i)], m_schema->fields[i].kind);
        }
        sqlite3_bind_int64(update, index, id);
    }
    const auto done = qScopeGuard([update] { release(update); });
    const bool ok = logged(
        entry,
        [&] {
            if (!update)
                return true;
            IndexedWrite write(*this);
            // The index reads the record's keys before the update and again after it, and files
            // the ones that differ. Skipping either call would leave the record under keys of its
            // old text.
            if (!write.begin(error) || !write.changing(id, error))
                return false;
            if (sqlite3_step(update) != SQLITE_DONE) {
                *error = sqliteError(m_db);
                return false;
            }
            return write.changed(id, error) && write.commit(error);
        },
        error);
    // The cached record is dropped after a failure as well, so the next read shows what the file
    // really holds. The position does not move.
    m_current.reset();
    return ok;
}

// Only sets the mark. The record keeps its id, its number and its place in the count until pack
// removes it, and look-ups and the sources of appendFile leave it out from now on.
bool RecordFile::markDeleted(QString* error, LogEntry* entry) {
    if (pastEnd()) {
        *error = QStringLiteral("没有当前记录");
        return false;
    }
    if (entry) {
        const Record* record = current();
        if (!record) {
            *error = sqliteError(m_db);
            return false;
        }
        identify(entry, *record);
    }
    Stmt del;
    del.s = prepare(QStringLiteral("UPDATE bd_records SET deleted=1 WHERE id=?"), error);
    if (!del.s)
        return false;
    sqlite3_bind_int64(del.s, 1, m_ids[static_cast<size_t>(m_position)]);
    const bool ok = logged(
        entry,
        [&] {
            // Marked records are still found; only the stamp moves on.
            IndexedWrite write(*this);
            if (!write.begin(error))
                return false;
            if (sqlite3_step(del.s) != SQLITE_DONE) {
                *error = sqliteError(m_db);
                return false;
            }
            return write.commit(error);
        },
        error);
    // The cached record still carries the old mark.
    m_current.reset();
    return ok;
}

bool RecordFile::deleteCurrent(QString* error, LogEntry* entry) {
    if (pastEnd()) {
        *error = QStringLiteral("没有当前记录");
        return false;
    }
    // Taken now, since the id is needed for the statement, the index and the entry before the list
    // changes.
    const qint64 id = m_ids[static_cast<size_t>(m_position)];
    if (entry) {
        const Record* record = current();
        if (!record) {
            *error = sqliteError(m_db);
            return false;
        }
        identify(entry, *record);
        // What was deleted stays readable in the log.
        for (int i = 1; i <= record->fieldCount(); ++i) {
            const FieldDef& field = m_schema->fields[i - 1];
            const QString was = logText(field, record->value(i));
            // Empty fields are left out, so the entry holds only what was really lost, with an
            // empty text as the value after.
            if (!was.isEmpty())
                entry->changes.append({field.name, was, QString()});
        }
    }
    Stmt del;
    del.s = prepare(QStringLiteral("DELETE FROM bd_records WHERE id=?"), error);
    if (!del.s)
        return false;
    sqlite3_bind_int64(del.s, 1, id);
    const bool ok = logged(
        entry,
        [&] {
            IndexedWrite write(*this);
            // The record's keys leave the index in the same transaction as its row, so a failure
            // brings back both.
            if (!write.begin(error) || !write.unfile(id, error))
                return false;
            if (sqlite3_step(del.s) != SQLITE_DONE) {
                *error = sqliteError(m_db);
                return false;
            }
            return write.commit(error);
        },
        error);
    if (!ok)
        return false;
    // Later records move up one number: with ids 4, 7, 9 deleting number 2 leaves 4, 9, and the
    // record with id 9 becomes number 2. The cursor then goes back to the first record.
    m_ids.erase(m_ids.begin() + m_position);
    m_current.reset();
    go(1);
    return true;
}

bool RecordFile::pack(QString* error, LogEntry* entry) {
    // Collected in id order before the delete, for three uses: the count in the entry, the keys to
    // take out of the index and the search in m_ids below, which needs a sorted list.
    std::vector<qint64> marked;
    {
        Stmt find;
        find.s = prepare(QStringLiteral("SELECT id FROM bd_records WHERE deleted<>0 ORDER BY id"),
                         error);
        if (!find.s)
            return false;
        while (sqlite3_step(find.s) == SQLITE_ROW)
            marked.push_back(sqlite3_column_int64(find.s, 0));
    }
    // With nothing marked no transaction runs and no entry is written, but the cursor still goes
    // to the first record, as after a real pack.
    if (marked.empty()) {
        go(1);
        return true;
    }
    // The caller's own wording, when there is one, is kept.
    if (entry && entry->details.isEmpty())
        entry->details = QStringLiteral("移除%1条已删除的记录").arg(marked.size());
    const auto removeMarked = [&] {
        IndexedWrite write(*this);
        if (!write.begin(error))
            return false;
        for (qint64 id : marked) {
            if (!write.unfile(id, error))
                return false;
        }
        return exec(m_db, "DELETE FROM bd_records WHERE deleted<>0", error) && write.commit(error);
    };
    if (!logged(entry, removeMarked, error)) {
        return false;
    }
    // Both lists are sorted, so one pass with a search for each id brings m_ids in step without
    // reading the file again.
    std::erase_if(m_ids, [&marked](qint64 id) {
        return std::binary_search(marked.begin(), marked.end(), id);
    });
    go(1);
    return true;
}

// Reads one value by a query of its own and gives the empty value when that fails. It costs a
// prepare each time, so a scan should name every field its visitor reads and leave this for the
// exception. The position must be valid.
QVariant RecordFile::fetch(qint64 id, int position) const {
    const FieldKind kind = m_schema->fields[position - 1].kind;
    Stmt one;
    one.s = prepare(
        QStringLiteral("SELECT %1 FROM bd_records WHERE id=?").arg(columnName(position)), nullptr);
    if (!one.s)
        return emptyValue(kind);
    sqlite3_bind_int64(one.s, 1, id);
    if (sqlite3_step(one.s) != SQLITE_ROW)
        return emptyValue(kind);
    return columnValue(one.s, 0, kind);
}

bool RecordFile::scan(const Visitor& visit, QString* error, const QStringList& fields) const {
    return scanRange(1, recordCount(), visit, error, fields);
}

bool RecordFile::scanRange(int first, int count, const Visitor& visit, QString* error,
                           const QStringList& fields) const {
    // Worked out from `first` as given, before it is raised to 1: first -2 and count 5 end at 2,
    // so records 1 and 2 are read. 64-bit arithmetic keeps a very large count from overflowing,
    // and a negative count gives an empty range.
    const int last =
        static_cast<int>(std::min<qint64>(recordCount(), qint64(first) + std::max(count, 0) - 1));
    first = std::max(first, 1);
    if (first > last)
        return true;
    // Decoding all 48 columns of every row is most of a full scan's cost; decode only what the
    // caller reads.
    std::vector<int> columns;
    // `columns` stays empty when all fields are selected, and the record then gets no map.
    const QString selected = selectColumns(fields, &columns);
    // Numbers first .. last are exactly the ids between theirs, since m_ids holds every id.
    const QString sql = QStringLiteral(
                            "SELECT id, deleted, origin, %1 FROM bd_records WHERE id "
                            "BETWEEN ? AND ? ORDER BY id")
                            .arg(selected);
    // The list reads its rows so after every save, so the statement is kept; one still stepping
    // (a visitor scanning the file again) is left to its scan.
    sqlite3_stmt* const shared = kept(sql, error);
    if (!shared)
        return false;
    Stmt own;
    if (sqlite3_stmt_busy(shared) && !(own.s = prepare(sql, error)))
        return false;
    sqlite3_stmt* const all = own.s ? own.s : shared;
    // Only the kept statement is released here; one prepared for this scan is finalized by its
    // holder. It runs on every way out, also when the visitor stops early.
    const auto done = qScopeGuard([&] {
        if (!own.s)
            release(shared);
    });
    sqlite3_bind_int64(all, 1, m_ids[static_cast<size_t>(first - 1)]);
    sqlite3_bind_int64(all, 2, m_ids[static_cast<size_t>(last - 1)]);
    int number = first - 1;
    int rc = sqlite3_step(all);
    if (rc == SQLITE_ROW) {
        // One record object follows the statement from row to row.
        Record record(m_schema.get(), all, this, columns.empty() ? nullptr : &columns);
        do {
            // On the first pass `number` is still first - 1, and the record's constructor has
            // already read that row.
            if (number >= first)
                record.nextRow();
            // A visitor that returns false ends the scan, and that counts as success.
            if (!visit(++number, record))
                return true;
        } while ((rc = sqlite3_step(all)) == SQLITE_ROW);
    }
    if (rc != SQLITE_DONE) {
        if (error)
            *error = sqliteError(m_db);
        return false;
    }
    return true;
}

// Looks from the current record on, that one included, so a search for the next match has to step
// ahead first. When nothing is found the cursor stays where it was.
bool RecordFile::find(const Condition& condition) {
    Stmt from;
    from.s = prepare(QStringLiteral("SELECT id, deleted, origin, %1 FROM bd_records WHERE id>=? "
                                    "ORDER BY id")
                         .arg(columnList(m_schema->fields.size())),
                     nullptr);
    if (!from.s || pastEnd())
        return false;
    sqlite3_bind_int64(from.s, 1, m_ids[static_cast<size_t>(m_position)]);
    // Moves along with the rows. This works because the query returns all ids from the current one
    // up, marked ones too, in the order m_ids has them.
    int position = m_position;
    while (sqlite3_step(from.s) == SQLITE_ROW) {
        const Record record(m_schema.get(), from.s);
        if (condition(record)) {
            go(position + 1);
            return true;
        }
        ++position;
    }
    return false;
}

QString RecordFile::selectColumns(const QStringList& fields, std::vector<int>* columns) const {
    columns->clear();
    if (fields.isEmpty())
        return columnList(m_schema->fields.size());
    // -1 marks a field as not selected, which makes Record::value fetch it separately.
    columns->assign(static_cast<size_t>(m_schema->fields.size()), -1);
    QStringList names;
    for (const QString& name : fields) {
        // Unknown names and repeated ones are skipped. The fields at positions 4 and 2, in that
        // order, give "f4,f2"; the map then holds 3 for field 4 and 4 for field 2, as id, deleted
        // and origin take columns 0 to 2.
        const int position = m_schema->position(name);
        if (position == 0 || (*columns)[static_cast<size_t>(position - 1)] >= 0)
            continue;
        (*columns)[static_cast<size_t>(position - 1)] = static_cast<int>(names.size()) + 3;
        names << columnName(position);
    }
    // With no known name the SELECT still needs something after its comma, so a NULL column is put
    // there; the map points no field at it.
    return names.isEmpty() ? QStringLiteral("NULL") : names.join(QLatin1Char(','));
}

// Visits the records in the order the ids are given. The number handed to the visitor counts the
// records visited, so it is not the record's number in the file.
bool RecordFile::visitIds(const std::vector<qint64>& ids, const Visitor& visit, QString* error,
                          const QStringList& fields) const {
    std::vector<int> columns;
    Stmt one;
    one.s = prepare(QStringLiteral("SELECT id, deleted, origin, %1 FROM bd_records WHERE id=?")
                        .arg(selectColumns(fields, &columns)),
                    error);
    if (!one.s)
        return false;
    int number = 0;
    // One record object follows the statement from row to row, as in a scan.
    std::optional<Record> record;
    for (qint64 id : ids) {
        sqlite3_reset(one.s);
        sqlite3_bind_int64(one.s, 1, id);
        const int rc = sqlite3_step(one.s);
        // An id that is no longer in the file is passed over and not counted.
        if (rc == SQLITE_DONE)
            continue;
        if (rc != SQLITE_ROW) {
            if (error)
                *error = sqliteError(m_db);
            return false;
        }
        // The record can be made only once the statement stands on a row, so the first hit creates
        // it and later ones reuse it.
        if (record)
            record->nextRow();
        else
            record.emplace(
                Record(m_schema.get(), one.s, this, columns.empty() ? nullptr : &columns));
        if (!visit(++number, *record))
            return true;
    }
    return true;
}

// Builds a new record file with this file's fields, lets `fill` write into it under the schema
// name bd_copy, and puts it in place of the target. The old target stays until the new file is
// finished. `fill` runs inside a transaction and must not end it.
bool RecordFile::copyInto(const QString& target, const std::function<bool(QString*)>& fill,
                          QString* error) const {
    // A database cannot be attached, nor a second transaction begun, inside one that is already
    // running.
    if (!sqlite3_get_autocommit(m_db)) {
        *error = QStringLiteral("记录文件正在写入，不能复制");
        return false;
    }
    const QString temp =
        target + QStringLiteral(".new-") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = makeScratch(temp, m_schema->fields, error);
    // The new file is attached, so the rows go across inside SQLite without a value being
    // copied out and bound again.
    Stmt attach;
    if (ok) {
        attach.s = prepare(QStringLiteral("ATTACH DATABASE ? AS bd_copy"), error);
        const QByteArray name = QFile::encodeName(temp);
        ok = attach.s &&
             sqlite3_bind_text(attach.s, 1, name.constData(), name.size(), SQLITE_TRANSIENT) ==
                 SQLITE_OK &&
             sqlite3_step(attach.s) == SQLITE_DONE;
        if (!ok && error->isEmpty())
            *error = sqliteError(m_db);
    }
    // Kept apart from `ok`, because the database must be detached even when a later step fails.
    const bool attached = ok;
    // One transaction: otherwise every read by id takes and drops the file's lock and checks
    // for a journal, which costs more than the read itself. The new file is written, not read:
    // a memory map of it would only be remapped as it grows.
    ok = ok && exec(m_db,
                    "PRAGMA bd_copy.journal_mode=OFF; PRAGMA bd_copy.synchronous=OFF; "
                    "PRAGMA bd_copy.cache_size=-65536; PRAGMA bd_copy.mmap_size=0; BEGIN",
                    error);
    const bool began = ok;
    ok = ok && fill(error);
    // After a failure the ROLLBACK gets no error text to write to, so the message from `fill`
    // survives.
    if (began && !exec(m_db, ok ? "COMMIT" : "ROLLBACK", ok ? error : nullptr))
        ok = false;
    // Detached after the transaction, inside which SQLite refuses it, and before the rename, so
    // the connection no longer holds the temporary file.
    if (attached)
        exec(m_db, "DETACH DATABASE bd_copy", nullptr);
    if (ok) {
        // A result file is rebuilt by every query and read only by the run that made it, so it
        // is not flushed; after an unclean end the start removes it (removeResultFiles). The old
        // one goes first: renamed over it, ext4 writes the new file out before the rename
        // returns, which took a query from milliseconds to hundreds of them.
        QFile::remove(target);
        ok = replaceFile(temp, target);
        if (!ok)
            *error = QStringLiteral("无法写入文件“%1”").arg(target);
    }
    if (!ok)
        QFile::remove(temp);
    return ok;
}

// Works in two passes: the first reads only the fields the condition needs and collects ids, the
// second copies whole rows inside SQLite. With `candidates` only those records are tested; their
// ids should ascend, since the order is kept within a piece of 500 but not between pieces.
bool RecordFile::copyMatching(const QString& target, const Condition& condition, QString* error,
                              const QStringList& fields,
                              const std::vector<qint64>* candidates) const {
    return copyInto(
        target,
        [&](QString* fillError) {
            std::vector<qint64> matching;
            QString scanError;
            // Answers true whether or not the record matched, so that the scan goes on to the end.
            const Visitor test = [&](int, const Record& record) {
                if (condition(record))
                    matching.push_back(record.id());
                return true;
            };
            if (!(candidates ? visitIds(*candidates, test, &scanError, fields)
                             : scan(test, &scanError, fields))) {
                *fillError = scanError;
                return false;
            }
            // In pieces of a bounded statement size, in record order; a copy of a copy still
            // leads back to the original record.
            const QString into = QStringLiteral(
                                     "INSERT INTO bd_copy.bd_records(origin,%1) SELECT CASE WHEN "
                                     "origin<>0 THEN origin ELSE id END,%1 FROM main.bd_records "
                                     "WHERE id IN (%2) ORDER BY id")
                                     .arg(columnList(static_cast<int>(m_schema->fields.size())));
            constexpr size_t kPiece = 500;
            // 1200 matches make three statements of 500, 500 and 200 ids. No match makes none, and
            // the result is a valid file without records.
            for (size_t at = 0; at < matching.size(); at += kPiece) {
                QStringList ids;
                for (size_t i = at; i < std::min(matching.size(), at + kPiece); ++i)
                    ids << QString::number(matching[i]);
                // The column list was filled in above, so %2 is the only mark left and takes this
                // piece's ids. They are numbers read from the file itself.
                if (!exec(m_db, into.arg(ids.join(QLatin1Char(','))).toUtf8().constData(),
                          fillError)) {
                    return false;
                }
            }
            return true;
        },
        error);
}

// Adds the unmarked records of another record file under new ids. Everything that can refuse the
// source is tested before the transaction starts, so a bad file changes nothing here.
bool RecordFile::appendFile(const QString& source, QString* error, LogEntry* entry) {
    if (entry && !m_hasLog) {
        *error = QStringLiteral("操作日志没有打开，不能记录这次更改");
        return false;
    }
    if (!QFileInfo(source).isFile()) {
        *error = QStringLiteral("文件“%1”不存在").arg(source);
        return false;
    }
    if (!foreignSideFiles(source).isEmpty()) {
        *error = QStringLiteral("文件“%1”旁有不是本程序留下的日志文件").arg(source);
        return false;
    }
    // The source is attached to this connection and checked there: a separate connection
    // would read the whole file once for the check and again for the copy.
    Stmt attach;
    attach.s = prepare(QStringLiteral("ATTACH DATABASE ? AS src"), error);
    if (!attach.s)
        return false;
    const QByteArray name = QFile::encodeName(source);
    sqlite3_bind_text(attach.s, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
    if (sqlite3_step(attach.s) != SQLITE_DONE) {
        *error = QStringLiteral("无法打开文件“%1”").arg(source);
        return false;
    }
    // Runs on every return from here on. By then the transaction below has been committed or
    // rolled back, as SQLite will not detach inside one.
    const auto detach = qScopeGuard([this] { exec(m_db, "DETACH DATABASE src", nullptr); });
    FieldList theirs;
    // The structure is checked before the rows, since the row check relies on the columns being
    // there.
    if (!readSchema(m_db, &theirs, "src") || !quickCheck(m_db, "src")) {
        *error = QStringLiteral("文件“%1”不是有效的记录文件或已损坏").arg(source);
        return false;
    }
    const auto& ours = m_schema->fields;
    bool same = theirs.size() == ours.size();
    for (int i = 0; same && i < ours.size(); ++i) {
        same = theirs[i].name == ours[i].name && theirs[i].kind == ours[i].kind &&
               theirs[i].width == ours[i].width;
    }
    if (!same) {
        *error = QStringLiteral("文件“%1”的字段与当前文件不同").arg(source);
        return false;
    }
    // Checked row by row because the INSERT ... SELECT below copies values inside SQLite and never
    // passes them through normalize.
    if (!sourceRowsSound(m_db, "src", ours, source, error))
        return false;
    // Neither id nor origin is copied, so each row gets the next free id and an origin of 0, in
    // the order of the source.
    const QByteArray sql = QStringLiteral(
                               "INSERT INTO main.bd_records(%1) SELECT %1 FROM src.bd_records "
                               "WHERE deleted=0 ORDER BY id")
                               .arg(columnList(static_cast<int>(ours.size())))
                               .toUtf8();
    // Immediate: a deferred transaction that has read the log cannot wait for another writer
    // of it (SQLite refuses at once to avoid a deadlock), so the merge would fail.
    if (!exec(m_db, "BEGIN IMMEDIATE", error))
        return false;
    // Read inside the write transaction, so no other connection can give out ids between this and
    // the insert.
    const qint64 before = idSequence();
    // A bulk insert with the large cache holds every new page in fresh memory until the commit,
    // which made it half again as slow; a small cache lets pages go to the file as they fill.
    IndexedWrite write(*this);
    bool ok = write.begin(error);
    exec(m_db, "PRAGMA main.cache_size=-2000", nullptr);
    ok = ok && exec(m_db, sql.constData(), error);
    // Put back whether or not the insert worked, since the setting would otherwise stay for as
    // long as the file is open.
    exec(m_db, "PRAGMA main.cache_size=-65536", nullptr);
    // Taken before the index and the log write rows of their own, which would change the count. It
    // means something only when the insert ran.
    const qint64 added = sqlite3_changes64(m_db);
    const qint64 after = idSequence();
    // The new rows are filed at once and not left waiting, as a large batch would have to be read
    // by every query until then.
    ok = ok && write.fileTail(error) && write.commit(error);
    // The count is joined to any details the caller has given, and the entry goes into the same
    // transaction as the rows.
    if (ok && entry) {
        entry->details += (entry->details.isEmpty() ? QString() : QStringLiteral("；")) +
                          QStringLiteral("加入%1条记录").arg(added);
        ok = writeEntry(entry, error);
    }
    if (!ok || !exec(m_db, "COMMIT", error)) {
        exec(m_db, "ROLLBACK", nullptr);
        return false;
    }
    if (entry)
        entryCommitted();
    // Every id ever given is at most the sequence, so the new ids lie above `before`; when
    // there are as many as the sequence moved on, they are exactly the ids up to `after`.
    if (after - before == added) {
        for (qint64 id = before + 1; id <= after; ++id)
            m_ids.push_back(id);
    } else if (!loadIds(error)) {
        return false;
    }
    go(recordCount());
    return true;
}

// The highest id ever given out, which SQLite keeps for AUTOINCREMENT tables. The row appears with
// the first insert, so a missing one reads as 0. "main" is named because an attached source has
// such a table too.
qint64 RecordFile::idSequence() const {
    Stmt seq;
    if (sqlite3_prepare_v2(m_db, "SELECT seq FROM main.sqlite_sequence WHERE name='bd_records'", -1,
                           &seq.s, nullptr) != SQLITE_OK ||
        sqlite3_step(seq.s) != SQLITE_ROW) {
        return 0;
    }
    return sqlite3_column_int64(seq.s, 0);
}

bool RecordFile::goToId(qint64 id) {
    // Relies on m_ids being in ascending order. An id that is not there leaves the cursor where it
    // is.
    const auto it = std::lower_bound(m_ids.begin(), m_ids.end(), id);
    if (it == m_ids.end() || *it != id)
        return false;
    go(static_cast<int>(it - m_ids.begin()) + 1);
    return true;
}

// Fields at positions 3 and 7 give the index bd_ix_3_7 on (f3,f7). The same list asked for again
// finds the name and does nothing, while another order of the fields is another index.
bool RecordFile::ensureIndex(const QStringList& fields, QString* error) {
    QStringList columns;
    QStringList positions;
    for (const QString& field : fields) {
        const int position = m_schema->position(field);
        if (position == 0) {
            *error = QStringLiteral("没有字段“%1”").arg(field);
            return false;
        }
        columns << columnName(position);
        positions << QString::number(position);
    }
    // The name and columns come from field positions, never from outside text.
    const QByteArray sql =
        QStringLiteral("CREATE INDEX IF NOT EXISTS bd_ix_%1 ON bd_records(%2)")
            .arg(positions.join(QLatin1Char('_')), columns.join(QLatin1Char(',')))
            .toUtf8();
    return exec(m_db, sql.constData(), error);
}

// Finds the unmarked records that meet every condition and returns the `read` fields in the order
// asked for. The cursor does not move. An unknown field is an error, but a value the field cannot
// hold is just an empty result.
bool RecordFile::lookUp(const QList<FieldMatch>& where, const QStringList& read,
                        QList<FoundRecord>* found, QString* error) const {
    found->clear();
    QStringList tests;
    QList<std::pair<QVariant, FieldKind>> bound;
    for (const FieldMatch& match : where) {
        const int position = m_schema->position(match.field);
        if (position == 0) {
            *error = QStringLiteral("没有字段“%1”").arg(match.field);
            return false;
        }
        const FieldDef& field = m_schema->fields[position - 1];
        const QString column = columnName(position);
        if (field.kind == FieldKind::DateTime && match.value.typeId() == QMetaType::QDate) {
            // The stored form sorts as the time it holds, so a day is a range of texts.
            const QDate day = match.value.toDate();
            // 5 March 2024 becomes >= "2024-03-05 00:00:00" and < "2024-03-06 00:00:00". Comparing
            // the plain column lets an index on it be used, and addDays takes care of month and
            // year ends.
            tests << column + QStringLiteral(">=? AND ") + column + QStringLiteral("<?");
            bound.append({QDateTime(day, QTime(0, 0)), FieldKind::DateTime});
            bound.append({QDateTime(day.addDays(1), QTime(0, 0)), FieldKind::DateTime});
            continue;
        }
        QVariant value;
        QString unusable;
        // A value the field could not hold is in no record.
        if (!normalize(field, match.value, &value, &unusable))
            return true;
        tests << column + QStringLiteral("=?");
        bound.append({value, field.kind});
    }
    QStringList columns{QStringLiteral("id")};
    QList<int> readPositions;
    for (const QString& name : read) {
        const int position = m_schema->position(name);
        if (position == 0) {
            *error = QStringLiteral("没有字段“%1”").arg(name);
            return false;
        }
        columns << columnName(position);
        readPositions << position;
    }
    // This test holds no parameter, so placing it first does not shift the numbers of the bound
    // values. With no conditions it stands alone, and every unmarked record is found.
    tests.prepend(QStringLiteral("deleted=0"));
    const QString sql =
        QStringLiteral("SELECT %1 FROM bd_records WHERE %2 ORDER BY id")
            .arg(columns.join(QLatin1Char(',')), tests.join(QStringLiteral(" AND ")));
    // The same fields in the same order give the same text, so repeated look-ups reuse one
    // statement and only bind new values.
    sqlite3_stmt* const query = kept(sql, error);
    if (!query)
        return false;
    const auto done = qScopeGuard([query] { release(query); });
    for (int i = 0; i < bound.size(); ++i)
        bindValue(query, i + 1, bound[i].first, bound[i].second);
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
        FoundRecord record;
        record.id = sqlite3_column_int64(query, 0);
        const auto it = std::lower_bound(m_ids.begin(), m_ids.end(), record.id);
        // The place in m_ids counts marked records too, so the number fits go() and scanRange()
        // directly.
        record.number = static_cast<int>(it - m_ids.begin()) + 1;
        for (int i = 0; i < readPositions.size(); ++i) {
            // Column 0 is the id, so the fields asked for start at column 1.
            record.values << columnValue(query, i + 1, m_schema->fields[readPositions[i] - 1].kind);
        }
        found->append(record);
    }
    if (rc != SQLITE_DONE) {
        *error = sqliteError(m_db);
        return false;
    }
    return true;
}

// Runs several reads in one transaction, so they see the same state of the file and take its lock
// once. When no transaction can be begun the work still runs, each read on its own.
bool RecordFile::readTogether(const std::function<bool()>& work) const {
    // Inside a write the reads already share its transaction.
    if (!sqlite3_get_autocommit(m_db) || !run("BEGIN", nullptr))
        return work();
    const bool ok = work();
    // Nothing was written, so the COMMIT only ends the read. If it fails, the ROLLBACK keeps the
    // connection from staying inside a transaction, and the result of `work` stands either way.
    if (!run("COMMIT", nullptr))
        exec(m_db, "ROLLBACK", nullptr);
    return ok;
}

// ---------------------------------------------------------------------------------------------

RecordStore::RecordStore() = default;
RecordStore::~RecordStore() = default;

// Keeps the message and returns false, so callers can end with `return fail(...)` or `... ||
// fail(error)`. Const methods use it too.
bool RecordStore::fail(const QString& error) const {
    m_lastError = error;
    return false;
}

// Null when no alias is selected or the selected one has been closed; the callers test for it.
RecordTable* RecordStore::currentFile() const {
    const auto it = m_files.find(m_currentAlias.toLower());
    return it == m_files.end() ? nullptr : it->second.get();
}

bool RecordStore::create(const QString& path, const FieldList& fields) {
    QString error;
    return RecordFile::create(path, fields, &error) || fail(error);
}

// Applies to files opened afterwards, because a file attaches the log when it is opened. Paths are
// made absolute here and in open, so a relative path finds its entry. Without a new clock the
// earlier one stays.
void RecordStore::setChangeLog(const QString& logPath, const QStringList& logged,
                               std::function<QDateTime()> clock) {
    m_logPath = logPath;
    m_logged.clear();
    for (const QString& path : logged)
        m_logged << QFileInfo(path).absoluteFilePath();
    if (clock)
        m_clock = std::move(clock);
}

void RecordStore::stamp(LogEntry* entry) {
    if (!entry)
        return;
    // A time the caller has set is kept.
    if (!entry->at.isValid() && m_clock)
        entry->at = m_clock();
    // Entries reach the log in the order they were made: those waiting in another file go
    // first. Should they fail to, this one still waits safely in its own file.
    const RecordTable* current = currentFile();
    // Only tables that are RecordFiles hold entries back, hence the cast. The current file is
    // skipped: the new entry will join its stage behind the ones already waiting.
    for (auto& [alias, table] : m_files) {
        auto* file = dynamic_cast<RecordFile*>(table.get());
        QString ignored;
        if (file && file != current)
            (void)file->settleLog(&ignored);
    }
}

// Goes on after a failure, so one file that is busy does not hold up the others. The message kept
// is that of the last one to fail.
bool RecordStore::settleLog() {
    bool ok = true;
    for (auto& [alias, table] : m_files) {
        QString error;
        if (auto* file = dynamic_cast<RecordFile*>(table.get()); file && !file->settleLog(&error))
            ok = fail(error);
    }
    return ok;
}

qint64 RecordStore::stagedEntries() const {
    qint64 count = 0;
    for (const auto& [alias, table] : m_files) {
        if (const auto* file = dynamic_cast<const RecordFile*>(table.get()))
            count += file->stagedEntries();
    }
    return count;
}

bool RecordStore::log(LogEntry entry) {
    QString error;
    // When m_logWrite is set it takes the entry, and the local log is not touched.
    if (m_logWrite) {
        stamp(&entry);
        return m_logWrite(&entry, &error) || fail(error);
    }
    if (m_logPath.isEmpty())
        return fail(QStringLiteral("操作日志没有打开"));
    // Written after the entries still waiting in the record files, which came before it.
    if (!settleLog())
        return false;
    stamp(&entry);
    return ChangeLog::append(m_logPath, &entry, &error) || fail(error);
}

// Without an alias the file's name up to its last dot is used: "births.2024.db" becomes
// "births.2024". Aliases are stored in lower case, so they match in any case. The opened file
// becomes the current one.
bool RecordStore::open(const QString& path, const QString& alias, OpenCheck check) {
    const QString name = alias.isEmpty() ? QFileInfo(path).completeBaseName() : alias;
    QString error;
    QString logPath;
    if (!m_logPath.isEmpty() && m_logged.contains(QFileInfo(path).absoluteFilePath())) {
        // The log has to exist before RecordFile::open attaches it. Files not named in
        // setChangeLog are opened without one, and a write with an entry is then refused.
        if (!ChangeLog::ensure(m_logPath, &error))
            return fail(error);
        logPath = m_logPath;
    }
    auto file = RecordFile::open(path, &error, check, logPath);
    if (!file)
        return fail(error);
    const auto wanted = m_indexes.find(name.toLower());
    if (wanted != m_indexes.end()) {
        // Without an index a look-up still answers, only slower; the file opens either way.
        for (const QStringList& fields : wanted->second)
            (void)file->ensureIndex(fields, &error);
    }
    // A table already open under this alias is closed here, when the new one is ready. A failure
    // further up leaves it open and the current alias as it was.
    m_files[name.toLower()] = std::move(file);
    m_currentAlias = name;
    return true;
}

// Puts a ready-made table under an alias and makes it current, replacing any table there. The
// alias must be given, since there is no path here to make one from.
bool RecordStore::adopt(std::unique_ptr<RecordTable> table, const QString& alias) {
    if (!table || alias.isEmpty())
        return fail(QStringLiteral("没有可用的记录表"));
    m_files[alias.toLower()] = std::move(table);
    m_currentAlias = alias;
    return true;
}

bool RecordStore::refresh() {
    auto* f = currentFile();
    if (!f)
        return fail(QStringLiteral("没有打开的记录文件"));
    QString error;
    return f->refresh(&error) || fail(error);
}

// Only remembered here; open creates the indexes the next time the alias is opened.
void RecordStore::setIndexes(const QString& alias, const QList<QStringList>& indexes) {
    m_indexes[alias.toLower()] = indexes;
}

// One query through lookUpEach; a list of one always brings back a list of one, so front() exists.
std::optional<QList<FoundRecord>> RecordStore::lookUp(const QList<FieldMatch>& where,
                                                      const QStringList& read) const {
    auto found = lookUpEach({where}, read);
    if (!found)
        return std::nullopt;
    return std::move(found->front());
}

std::optional<QList<QList<FoundRecord>>> RecordStore::lookUpEach(
    const QList<QList<FieldMatch>>& each, const QStringList& read) const {
    const auto* f = currentFile();
    if (!f) {
        fail(QStringLiteral("没有打开的记录文件"));
        return std::nullopt;
    }
    // Result i belongs to condition list i, empty lists included. If one look-up fails, the
    // results of all are dropped.
    QList<QList<FoundRecord>> found(each.size());
    QString error;
    const bool ok = f->readTogether([&] {
        for (qsizetype i = 0; i < each.size(); ++i) {
            if (!f->lookUp(each[i], read, &found[i], &error))
                return false;
        }
        return true;
    });
    if (!ok) {
        fail(error);
        return std::nullopt;
    }
    return found;
}

bool RecordStore::select(const QString& alias) {
    if (!isOpen(alias)) {
        // Nothing is current then, so a write meant for that file fails instead of landing in
        // the file that was current before.
        m_currentAlias.clear();
        return fail(QStringLiteral("别名“%1”没有打开").arg(alias));
    }
    m_currentAlias = alias;
    return true;
}

QString RecordStore::pathOf(const QString& alias) const {
    const auto it = m_files.find(alias.toLower());
    return it == m_files.end() ? QString() : it->second->path();
}

// An empty alias closes the current table, and closing any other leaves the current one selected.
// Erasing the table destroys it, which for a RecordFile moves its staged entries first.
void RecordStore::close(const QString& alias) {
    const QString name = alias.isEmpty() ? m_currentAlias : alias;
    m_files.erase(name.toLower());
    if (name.compare(m_currentAlias, Qt::CaseInsensitive) == 0)
        m_currentAlias.clear();
}

void RecordStore::closeAll() {
    m_files.clear();
    m_currentAlias.clear();
}

int RecordStore::recordCount() const {
    const auto* f = currentFile();
    return f ? f->recordCount() : 0;
}

int RecordStore::fieldCount() const {
    const auto* f = currentFile();
    return f ? static_cast<int>(f->schema().fields.size()) : 0;
}

QString RecordStore::fieldName(int position) const {
    const auto* f = currentFile();
    if (!f || position < 1 || position > f->schema().fields.size())
        return {};
    return f->schema().fields[position - 1].name;
}

FieldList RecordStore::fields() const {
    const auto* f = currentFile();
    return f ? f->schema().fields : FieldList();
}

int RecordStore::recordNumber() const {
    const auto* f = currentFile();
    return f ? f->recordNumber() : 0;
}

void RecordStore::first() {
    go(1);
}

// In an empty table this asks for number 1, which is then the position past the end.
void RecordStore::last() {
    go(std::max(recordCount(), 1));
}

void RecordStore::go(int number) {
    if (auto* f = currentFile())
        f->go(number);
}

// Negative counts go back, and go() keeps the result in range: from number 2, skip(-5) ends at 1,
// and skip(1) on the last record ends past the end.
void RecordStore::skip(int count) {
    if (auto* f = currentFile())
        f->go(f->recordNumber() + count);
}

// No current table counts as past the end, so a loop over records stops at once.
bool RecordStore::pastEnd() const {
    const auto* f = currentFile();
    return !f || f->pastEnd();
}

QVariant RecordStore::read(const QString& field) const {
    const auto* f = currentFile();
    // A name the table does not have gives position 0, for which a record file returns an invalid
    // value.
    return f ? f->read(f->schema().position(field)) : QVariant();
}

QVariant RecordStore::read(int position) const {
    const auto* f = currentFile();
    return f ? f->read(position) : QVariant();
}

const Record* RecordStore::current() const {
    const auto* f = currentFile();
    return f ? f->current() : nullptr;
}

qint64 RecordStore::currentId() const {
    const auto* f = currentFile();
    return f ? f->currentId() : 0;
}

// The whole rest of a bool method: it declares `f` and `error`, which the call may use as &error,
// and returns. It must therefore come last, and the method cannot have other variables of those
// names.
#define BIRTHDESK_ON_CURRENT(call)                         \
    auto* f = currentFile();                               \
    if (!f)                                                \
        return fail(QStringLiteral("没有打开的记录文件")); \
    QString error;                                         \
    return f->call || fail(error)

// The entry is stamped before the write starts, because stamping first moves entries that wait in
// other files into the log. The other logged writes below do it in the same order.
bool RecordStore::append(const QVariantList& values, LogEntry* entry) {
    stamp(entry);
    BIRTHDESK_ON_CURRENT(append(values, &error, entry));
}
bool RecordStore::modify(const QVariantList& values, LogEntry* entry) {
    stamp(entry);
    BIRTHDESK_ON_CURRENT(modify(values, &error, entry));
}
bool RecordStore::remove(LogEntry* entry) {
    stamp(entry);
    BIRTHDESK_ON_CURRENT(markDeleted(&error, entry));
}
bool RecordStore::deleteCurrent(LogEntry* entry) {
    stamp(entry);
    BIRTHDESK_ON_CURRENT(deleteCurrent(&error, entry));
}
bool RecordStore::pack(LogEntry* entry) {
    stamp(entry);
    BIRTHDESK_ON_CURRENT(pack(&error, entry));
}
bool RecordStore::scan(const Visitor& visit, const QStringList& fields) const {
    BIRTHDESK_ON_CURRENT(scan(visit, &error, fields));
}
bool RecordStore::appendFile(const QString& path, LogEntry* entry) {
    stamp(entry);
    BIRTHDESK_ON_CURRENT(appendFile(path, &error, entry));
}

bool RecordStore::copyMatching(const QString& target, const Condition& condition,
                               const QStringList& fields, const std::vector<qint64>* candidates) {
    // copyInto removes the target and puts a new file in its place, so a path that any alias has
    // open is refused, not only the current one. Both sides are made absolute before they are
    // compared.
    for (const auto& [alias, file] : m_files) {
        if (QFileInfo(file->path()).absoluteFilePath() == QFileInfo(target).absoluteFilePath()) {
            return fail(QStringLiteral("文件“%1”正在使用，不能覆盖").arg(target));
        }
    }
    BIRTHDESK_ON_CURRENT(copyMatching(target, condition, &error, fields, candidates));
}

// The plain way: every record is read and the test alone decides, so the keys are not needed. They
// only narrow down the candidates, and leaving them out does not change the result.
bool RecordTable::copyMatchingText(const QString& target, int position, const TextTest& test,
                                   const std::vector<qint64>& /*keys*/, QString* error) const {
    const QString field = schema().fields.value(position - 1).name;
    return copyMatching(
        target, [&](const Record& record) { return test(record.value(position).toString()); },
        error, {field});
}

bool RecordStore::copyMatchingText(const QString& target, int position, const TextTest& test,
                                   const std::vector<qint64>& keys) {
    for (const auto& [alias, file] : m_files) {
        if (QFileInfo(file->path()).absoluteFilePath() == QFileInfo(target).absoluteFilePath()) {
            return fail(QStringLiteral("文件“%1”正在使用，不能覆盖").arg(target));
        }
    }
    BIRTHDESK_ON_CURRENT(copyMatchingText(target, position, test, keys, &error));
}

bool RecordStore::ensureIndex(const IndexFields& fields, const IndexProgress& progress) {
    BIRTHDESK_ON_CURRENT(ensureIndex(fields, progress, &error));
}

#undef BIRTHDESK_ON_CURRENT

// Reads by alias without selecting it, so the current table stays as it is. Errors go to the
// caller's `error`, which may be null, and not to the store's last message.
bool RecordStore::scanRange(const QString& alias, int first, int count, const Visitor& visit,
                            const QStringList& fields, QString* error) const {
    const auto it = m_files.find(alias.toLower());
    if (it == m_files.end()) {
        if (error)
            *error = QStringLiteral("别名“%1”没有打开").arg(alias);
        return false;
    }
    return it->second->scanRange(first, count, visit, error, fields);
}

bool RecordStore::find(const Condition& condition) {
    auto* f = currentFile();
    return f && f->find(condition);
}

bool RecordStore::goToId(qint64 id) {
    auto* f = currentFile();
    return f && f->goToId(id);
}

bool RecordStore::addFields(const FieldList& fields) {
    const RecordTable* table = currentFile();
    if (!table)
        return fail(QStringLiteral("没有当前文件"));
    const auto* file = dynamic_cast<const RecordFile*>(table);
    if (!file)
        return fail(QStringLiteral("数据库服务器上的记录表不能在这里增加字段"));
    // Everything needed later is copied out first: close below destroys the RecordFile, and `file`
    // and `table` then point at nothing.
    const QString path = file->path();
    const QString alias = m_currentAlias;
    const int number = file->recordNumber();
    int position = static_cast<int>(file->schema().fields.size());
    // The file is closed while its table changes, so no statement holds the old columns.
    close(alias);
    QString error;
    sqlite3* db = nullptr;
    bool ok = openDb(path, SQLITE_OPEN_READWRITE, &db, &error) && exec(db, "BEGIN", &error);
    Stmt ins;
    if (ok)
        ok = sqlite3_prepare_v2(db, "INSERT INTO bd_fields VALUES(?, ?, ?, ?)", -1, &ins.s,
                                nullptr) == SQLITE_OK;
    // Each new column goes with its row in bd_fields, numbered on from the last field, all in one
    // transaction. With 48 fields the first new one is f49. Column and row must agree, because
    // readSchema trusts the rows alone.
    for (int i = 0; ok && i < fields.size(); ++i) {
        ++position;
        const QByteArray alter = QStringLiteral("ALTER TABLE bd_records ADD COLUMN %1")
                                     .arg(columnName(position))
                                     .toUtf8();
        const QByteArray name = fields[i].name.toUtf8();
        sqlite3_reset(ins.s);
        sqlite3_bind_int(ins.s, 1, position);
        sqlite3_bind_text(ins.s, 2, name.constData(), name.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int(ins.s, 3, static_cast<int>(fields[i].kind));
        sqlite3_bind_int(ins.s, 4, fields[i].width);
        ok = exec(db, alter.constData(), &error) && sqlite3_step(ins.s) == SQLITE_DONE;
    }
    if (ok)
        ok = exec(db, "COMMIT", &error);
    // `db` is null when the file could not be opened, and then there is nothing to roll back.
    if (!ok && db) {
        if (error.isEmpty())
            error = sqliteError(db);
        exec(db, "ROLLBACK", nullptr);
    }
    // Finalized by hand, because the connection cannot close while the statement exists, and set
    // to null so that its holder does not finalize it again.
    sqlite3_finalize(ins.s);
    ins.s = nullptr;
    sqlite3_close(db);
    // Opened again after a failure too, with the old fields then, so the alias stays usable. The
    // cursor goes back to its record number.
    const bool reopened = open(path, alias);
    if (reopened)
        go(number);
    // The reason the change failed is reported in preference to anything the reopening has set.
    if (!ok)
        return fail(error);
    return reopened;
}

// Without a current table there is no answer at all, which is not the same as an empty list, where
// no record qualifies.
std::optional<std::vector<qint64>> RecordStore::keyedIds(int position,
                                                         const std::vector<qint64>& keys) const {
    const auto* f = currentFile();
    return f ? f->keyedIds(position, keys) : std::nullopt;
}

std::optional<std::vector<qint64>> RecordStore::dateIds(int position, QDate from, QDate to) const {
    const auto* f = currentFile();
    return f ? f->dateIds(position, from, to) : std::nullopt;
}

// ---------------------------------------------------------------------------------------------

bool RecordFile::readSource(const QString& source, const FieldList& fields, const Visitor& visit,
                            QString* error, bool marked) {
    // Reads another record file through a connection of its own, without an open store. `fields`
    // must be exactly the file's fields, and with `marked` the marked records are visited as well.
    if (!QFileInfo(source).isFile()) {
        *error = QStringLiteral("文件“%1”不存在").arg(source);
        return false;
    }
    if (!foreignSideFiles(source).isEmpty()) {
        *error = QStringLiteral("文件“%1”旁有不是本程序留下的日志文件").arg(source);
        return false;
    }
    sqlite3* db = nullptr;
    if (!openDb(source, SQLITE_OPEN_READONLY, &db, error))
        return false;
    const auto close = qScopeGuard([db] { sqlite3_close(db); });
    FieldList theirs;
    if (!readSchema(db, &theirs) || !quickCheck(db)) {
        *error = QStringLiteral("文件“%1”不是有效的记录文件或已损坏").arg(source);
        return false;
    }
    if (theirs != fields) {
        *error = QStringLiteral("文件“%1”的字段与当前文件不同").arg(source);
        return false;
    }
    // All rows are checked before the first is visited, so a fault in row 900 means that the
    // visitor has not been called at all and nothing needs to be undone.
    if (!sourceRowsSound(db, "main", fields, source, error, marked))
        return false;
    const Schema schema(fields);
    Stmt rows;
    if (!sqlite::prepare(db,
                         QStringLiteral("SELECT id, deleted, origin, %1 FROM bd_records %2 "
                                        "ORDER BY id")
                             .arg(columnList(static_cast<int>(fields.size())),
                                  marked ? QString() : QStringLiteral("WHERE deleted=0"))
                             .toUtf8(),
                         &rows, error)) {
        return false;
    }
    int number = 0;
    int rc = sqlite3_step(rows.s);
    if (rc == SQLITE_ROW) {
        // All fields are selected, so this record needs neither a column map nor a file to fetch
        // from. The schema above is declared first and outlives it.
        Record record(&schema, rows.s);
        do {
            if (number > 0)
                record.nextRow();
            // As in a scan, false from the visitor ends the reading with success.
            if (!visit(++number, record))
                return true;
        } while ((rc = sqlite3_step(rows.s)) == SQLITE_ROW);
    }
    if (rc != SQLITE_DONE) {
        *error = sqliteError(db);
        return false;
    }
    return true;
}

// Nothing is made yet. The order of calls is begin, then add or addWhole for each record, then
// finish; until finish succeeds the target is left alone.
RecordFileWriter::RecordFileWriter(QString target) : m_target(std::move(target)) {}

RecordFileWriter::~RecordFileWriter() {
    discard();
}

// Brings the writer back to its first state from any point and may be called twice, since each
// member is cleared as it is released. Statements go before the connection and the connection
// before the file. An empty m_temp means there is no file to remove.
void RecordFileWriter::discard() {
    sqlite3_finalize(m_insert);
    m_insert = nullptr;
    sqlite3_finalize(m_insertWhole);
    m_insertWhole = nullptr;
    sqlite3_close(m_db);
    m_db = nullptr;
    if (!m_temp.isEmpty())
        QFile::remove(m_temp);
    m_temp.clear();
}

bool RecordFileWriter::begin(const FieldList& fields, QString* error) {
    // A second begin drops whatever an unfinished first one has written.
    discard();
    m_fields = fields;
    m_temp = m_target + QStringLiteral(".new-") + QUuid::createUuid().toString(QUuid::Id128);
    const int n = static_cast<int>(fields.size());
    Stmt insert;
    if (!openScratch(m_temp, fields, &m_db, error) ||
        !exec(m_db, "PRAGMA cache_size=-65536; BEGIN", error) ||
        !sqlite::prepare(m_db,
                         QStringLiteral("INSERT INTO bd_records(origin,%1) VALUES(?,%2)")
                             .arg(columnList(n), placeholders(n))
                             .toUtf8(),
                         &insert, error)) {
        discard();
        return false;
    }
    // Hands the statement to the member, which is null after discard, so the local holder has
    // nothing left to finalize.
    std::swap(m_insert, insert.s);
    return true;
}

// Gives the record a new id and takes its origin from the caller. The record must have the
// writer's fields in the same order, as they are matched by position alone.
bool RecordFileWriter::add(const Record& record, qint64 origin, QString* error) {
    if (!m_insert) {
        *error = QStringLiteral("无法写入文件“%1”").arg(m_target);
        return false;
    }
    sqlite3_reset(m_insert);
    sqlite3_bind_int64(m_insert, 1, origin);
    for (int i = 0; i < m_fields.size(); ++i) {
        // Text goes across as UTF-8 bytes, without being turned into a QString and back.
        if (m_fields[i].kind == FieldKind::Text) {
            const QByteArrayView text = record.utf8(i + 1);
            // A null pointer would be bound as NULL, which storedValueFault refuses in a text
            // field, so an empty text is bound in its place. Parameter 1 is the origin, so field 1
            // is parameter 2.
            sqlite3_bind_text(m_insert, i + 2, text.data() ? text.data() : "",
                              static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else {
            bindValue(m_insert, i + 2, record.value(i + 1), m_fields[i].kind);
        }
    }
    if (sqlite3_step(m_insert) != SQLITE_DONE) {
        *error = sqliteError(m_db);
        return false;
    }
    return true;
}

// Copies a record with its id, mark and origin, so the new file numbers its records as the source
// does. An id written twice breaks the primary key and fails.
bool RecordFileWriter::addWhole(const Record& record, QString* error) {
    if (!m_insert) {
        *error = QStringLiteral("无法写入文件“%1”").arg(m_target);
        return false;
    }
    const int n = static_cast<int>(m_fields.size());
    // Prepared at the first call and kept for the next ones, as many writers use only add.
    if (!m_insertWhole) {
        Stmt insert;
        if (!sqlite::prepare(m_db,
                             QStringLiteral("INSERT INTO bd_records(id,deleted,origin,%1) "
                                            "VALUES(?,?,?,%2)")
                                 .arg(columnList(n), placeholders(n))
                                 .toUtf8(),
                             &insert, error)) {
            return false;
        }
        std::swap(m_insertWhole, insert.s);
    }
    sqlite3_reset(m_insertWhole);
    sqlite3_bind_int64(m_insertWhole, 1, record.id());
    sqlite3_bind_int(m_insertWhole, 2, record.isDeleted() ? 1 : 0);
    sqlite3_bind_int64(m_insertWhole, 3, record.origin());
    for (int i = 0; i < n; ++i) {
        if (m_fields[i].kind == FieldKind::Text) {
            const QByteArrayView text = record.utf8(i + 1);
            // Id, mark and origin take the first three parameters, so field 1 is parameter 4.
            // Empty text is bound as in add.
            sqlite3_bind_text(m_insertWhole, i + 4, text.data() ? text.data() : "",
                              static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else {
            bindValue(m_insertWhole, i + 4, record.value(i + 1), m_fields[i].kind);
        }
    }
    if (sqlite3_step(m_insertWhole) != SQLITE_DONE) {
        *error = sqliteError(m_db);
        return false;
    }
    return true;
}

bool RecordFileWriter::finish(QString* error) {
    // Both insert statements must be gone before sqlite3_close below. This one may never have been
    // prepared, and finalizing null does nothing.
    sqlite3_finalize(m_insertWhole);
    m_insertWhole = nullptr;
    // Without a successful begin there is no insert statement, and the call fails. A failed commit
    // throws the temporary file away, since without a journal it cannot be rolled back.
    if (!m_insert || !exec(m_db, "COMMIT", error)) {
        discard();
        return false;
    }
    sqlite3_finalize(m_insert);
    m_insert = nullptr;
    // Closed before the rename, so that the target appears complete and with no connection on it.
    sqlite3_close(m_db);
    m_db = nullptr;
    // As a result file made from a local file, it is not flushed.
    if (!replaceFile(m_temp, m_target)) {
        *error = QStringLiteral("无法写入文件“%1”").arg(m_target);
        discard();
        return false;
    }
    // The file now has its final name, so a later discard, the destructor's included, has nothing
    // to remove.
    m_temp.clear();
    return true;
}

}  // namespace store
