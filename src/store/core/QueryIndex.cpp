#include "store/core/QueryIndex.h"

#include "store/core/ReadingKeys.h"
#include "store/core/RecordStore.h"
#include "store/core/SqliteCalls.h"

#include <QScopeGuard>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace store {
namespace {

const char kStampKey[] = "query-index";
// 2: records above the filed mark wait unfiled and every query reads them.
const char kVersion[] = "2";
// Appended records wait unfiled until the next quiet moment; without one (a file with no change
// log) they are filed together when this many wait.
constexpr qint64 kFileAfter = 256;

using sqlite::exec;
using sqlite::sqliteError;
using sqlite::Stmt;

bool prepareSql(sqlite3* db, const QString& sql, Stmt* stmt, QString* error) {
    return sqlite::prepare(db, sql.toUtf8(), stmt, error);
}

QString numbers(const std::vector<int>& list) {
    QStringList parts;
    for (int n : list)
        parts << QString::number(n);
    return parts.join(QLatin1Char(','));
}

// The text a condition reads from a text field: Record::value(position).toString().
QString textAt(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

QString textColumns(const IndexFields& fields) {
    QStringList names;
    for (int p : fields.texts)
        names << QStringLiteral("f%1").arg(p);
    return names.isEmpty() ? QStringLiteral("NULL") : names.join(QLatin1Char(','));
}

// Every key of the selected row (id, then the text fields in order) as (key, id) pairs.
void rowKeys(sqlite3_stmt* row, const IndexFields& fields, std::vector<qint64>* keys) {
    keys->clear();
    for (size_t i = 0; i < fields.texts.size(); ++i) {
        // The text as Record::value reads it, NULL as the empty one.
        const int column = static_cast<int>(i) + 1;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
        keys::utf8Keys(fields.texts[i],
                       QByteArrayView(text, text ? sqlite3_column_bytes(row, column) : 0), keys);
    }
    // A polyphone read the same way twice would file the record twice under one key.
    std::sort(keys->begin(), keys->end());
    keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
}

// Appends the ids (column 0) that the statement gives with `bound` as its parameter.
bool appendIds(sqlite3_stmt* stmt, qint64 bound, std::vector<qint64>* ids) {
    sqlite3_reset(stmt);
    sqlite3_bind_int64(stmt, 1, bound);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        ids->push_back(sqlite3_column_int64(stmt, 0));
    return rc == SQLITE_DONE;
}

// Runs the copy's TextTest, which the function owns, on one stored value.
void runTextTest(sqlite3_context* context, int, sqlite3_value** argv) {
    const auto* test = static_cast<const TextTest*>(sqlite3_user_data(context));
    // The text exactly as Record::value reads it: NULL is the empty text.
    QString text;
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        const auto* utf8 = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        text = QString::fromUtf8(utf8, sqlite3_value_bytes(argv[0]));
    }
    sqlite3_result_int(context, (*test)(text) ? 1 : 0);
}

// Records a copy tests before it chooses how to copy.
constexpr int kSampled = 256;

// Whether at least half of the sampled records pass (sum/count of the sample's statement).
bool mostPass(sqlite3* db, const QByteArray& sampleSql) {
    Stmt sample;
    if (sqlite3_prepare_v2(db, sampleSql.constData(), sampleSql.size(), &sample.s, nullptr) !=
            SQLITE_OK ||
        sqlite3_step(sample.s) != SQLITE_ROW) {
        return false;
    }
    const qint64 count = sqlite3_column_int64(sample.s, 0);
    return count > 0 && 2 * sqlite3_column_int64(sample.s, 1) >= count;
}

bool writeStamp(sqlite3* db, const IndexFields& fields, qint64 filed, QString* error) {
    Stmt put;
    if (!prepareSql(db, QStringLiteral("INSERT OR REPLACE INTO bd_meta(key, value) VALUES(?, ?)"),
                    &put, error)) {
        return false;
    }
    const QByteArray value = index_detail::stamp(fields, filed).toUtf8();
    sqlite3_bind_text(put.s, 1, kStampKey, -1, SQLITE_STATIC);
    sqlite3_bind_text(put.s, 2, value.constData(), value.size(), SQLITE_TRANSIENT);
    if (sqlite3_step(put.s) != SQLITE_DONE) {
        if (error)
            *error = sqliteError(db);
        return false;
    }
    return true;
}

// The change counter the file has after this write's commit, kept in the header's user version:
// the header is written by every commit, so keeping it there costs no page of its own.
bool writeCounter(sqlite3* db, quint32 counter, QString* error) {
    const QByteArray sql = "PRAGMA user_version=" + QByteArray::number(qint32(counter));
    return exec(db, sql.constData(), error);
}

}  // namespace

namespace index_detail {

quint32 changeCounter(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods) {
        return 0;
    }
    unsigned char b[4] = {0, 0, 0, 0};
    if (file->pMethods->xRead(file, b, 4, 24) != SQLITE_OK)
        return 0;
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
}

QString stamp(const IndexFields& fields, qint64 filed) {
    return QStringLiteral("%1;%2;%3;%4;%5")
        .arg(QLatin1String(kVersion), QString::fromLatin1(keys::readingsFingerprint()),
             numbers(fields.texts), numbers(fields.dates))
        .arg(filed);
}

bool currentIndex(sqlite3* db, IndexFields* fields, sqlite3_stmt* kept, qint64* filed) {
    Stmt prepared;
    if (!kept && sqlite3_prepare_v2(db, kStampSql, -1, &prepared.s, nullptr) != SQLITE_OK)
        return false;
    sqlite3_stmt* get = kept ? kept : prepared.s;
    sqlite3_bind_text(get, 1, kStampKey, -1, SQLITE_STATIC);
    if (sqlite3_step(get) != SQLITE_ROW)
        return false;
    const QString value = textAt(get, 0);
    // The index was last written by the last commit of the file.
    if (quint32(sqlite3_column_int(get, 1)) != changeCounter(db))
        return false;
    // Every save reads the stamp, and between saves only the filed mark at its end moves: the
    // fields before it are parsed and checked once.
    thread_local QString knownHead;
    thread_local IndexFields knownFields;
    const qsizetype lastPart = value.lastIndexOf(QLatin1Char(';'));
    const QStringView head = QStringView(value).left(lastPart + 1);
    const QStringView tail = QStringView(value).mid(lastPart + 1);
    bool numeric = false;
    const qint64 mark = tail.toLongLong(&numeric);
    if (lastPart < 0 || !numeric || tail != QString::number(mark))
        return false;
    if (head != knownHead) {
        const QStringList parts = value.split(QLatin1Char(';'));
        if (parts.size() != 5)
            return false;
        IndexFields read;
        for (int i : {2, 3}) {
            auto& list = i == 2 ? read.texts : read.dates;
            for (const QString& n : parts[i].split(QLatin1Char(','), Qt::SkipEmptyParts))
                list.push_back(n.toInt());
        }
        if (value != stamp(read, mark))
            return false;
        knownHead = head.toString();
        knownFields = std::move(read);
    }
    *fields = knownFields;
    if (filed)
        *filed = mark;
    return true;
}

}  // namespace index_detail

IndexedWrite::IndexedWrite(RecordFile& file) : m_file(file) {}

IndexedWrite::~IndexedWrite() {
    if (!m_active || m_done)
        return;
    sqlite3* db = m_file.m_db;
    if (m_nested) {
        exec(db, "ROLLBACK TO bd_indexed_write", nullptr);
        exec(db, "RELEASE bd_indexed_write", nullptr);
    } else {
        exec(db, "ROLLBACK", nullptr);
    }
}

bool IndexedWrite::begin(QString* error) {
    sqlite3* db = m_file.m_db;
    // Every save asks; the statement is kept rather than prepared each time.
    sqlite3_stmt* read = m_file.kept(QLatin1String(index_detail::kStampSql), nullptr);
    const auto current = [&](IndexFields* fields) {
        const bool found = index_detail::currentIndex(db, fields, read, &m_filed);
        RecordFile::release(read);
        return found;
    };
    IndexFields fields;
    if (!current(&fields))
        return true;
    m_nested = !sqlite3_get_autocommit(db);
    // Taking the write lock first: no other writer can move the counter until the commit.
    if (!m_file.run(m_nested ? "SAVEPOINT bd_indexed_write" : "BEGIN IMMEDIATE", error))
        return false;
    m_active = true;
    // Nested, the stamp above was read inside the enclosing transaction, whose read lock keeps
    // every other writer from committing since; only a write begun here must read it again.
    if (!m_nested && !current(&fields)) {
        // Changed by another writer meanwhile: the write goes on without the index.
        m_done = true;
        exec(db, "COMMIT", nullptr);
        m_active = false;
        return true;
    }
    m_counter = index_detail::changeCounter(db);
    m_filedBefore = m_filed;
    m_file.m_indexFields = std::move(fields);
    return true;
}

namespace {
const char kRecordRow[] = "SELECT id, %1 FROM bd_records WHERE id=?";
const char kPutKey[] = "INSERT OR IGNORE INTO bd_keys(key, id) VALUES(?, ?)";
const char kTakeKey[] = "DELETE FROM bd_keys WHERE key=? AND id=?";
}  // namespace

bool IndexedWrite::keysOf(qint64 id, std::vector<qint64>* keys, QString* error) {
    keys->clear();
    sqlite3_stmt* const row =
        m_file.kept(QString::fromLatin1(kRecordRow).arg(textColumns(m_file.m_indexFields)), error);
    if (!row)
        return false;
    const auto done = qScopeGuard([row] { RecordFile::release(row); });
    sqlite3_bind_int64(row, 1, id);
    const int rc = sqlite3_step(row);
    if (rc == SQLITE_ROW)
        rowKeys(row, m_file.m_indexFields, keys);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        if (error)
            *error = sqliteError(m_file.m_db);
        return false;
    }
    return true;
}

bool IndexedWrite::runKeys(const char* change, qint64 id, const std::vector<qint64>& keys,
                           QString* error) {
    if (keys.empty())
        return true;
    sqlite3_stmt* const keyed = m_file.kept(QLatin1String(change), error);
    if (!keyed)
        return false;
    const auto done = qScopeGuard([keyed] { RecordFile::release(keyed); });
    for (qint64 key : keys) {
        sqlite3_reset(keyed);
        sqlite3_bind_int64(keyed, 1, key);
        sqlite3_bind_int64(keyed, 2, id);
        if (sqlite3_step(keyed) != SQLITE_DONE) {
            if (error)
                *error = sqliteError(m_file.m_db);
            return false;
        }
    }
    return true;
}

bool IndexedWrite::unfile(qint64 id, QString* error) {
    if (!m_active || id > m_filed)
        return true;
    std::vector<qint64> keys;
    return keysOf(id, &keys, error) && runKeys(kTakeKey, id, keys, error);
}

bool IndexedWrite::changing(qint64 id, QString* error) {
    m_before.clear();
    if (!m_active || id > m_filed)
        return true;
    return keysOf(id, &m_before, error);
}

bool IndexedWrite::changed(qint64 id, QString* error) {
    if (!m_active || id > m_filed)
        return true;
    std::vector<qint64> after;
    if (!keysOf(id, &after, error))
        return false;
    // Only the keys that differ are written: most corrections leave every key as it was.
    std::vector<qint64> gone, come;
    std::set_difference(m_before.begin(), m_before.end(), after.begin(), after.end(),
                        std::back_inserter(gone));
    std::set_difference(after.begin(), after.end(), m_before.begin(), m_before.end(),
                        std::back_inserter(come));
    return runKeys(kTakeKey, id, gone, error) && runKeys(kPutKey, id, come, error);
}

bool IndexedWrite::file(qint64 id, QString* error) {
    if (!m_active)
        return true;
    // Ids only grow, so this is no more than a guard: a record below the mark is filed now.
    if (id <= m_filed) {
        std::vector<qint64> keys;
        return keysOf(id, &keys, error) && runKeys(kPutKey, id, keys, error);
    }
    const std::vector<qint64>& ids = m_file.m_ids;
    const auto waiting = ids.end() - std::upper_bound(ids.begin(), ids.end(), m_filed);
    return waiting + 1 < kFileAfter || fileTail(error);
}

bool IndexedWrite::fileTail(QString* error) {
    if (!m_active)
        return true;
    sqlite3* db = m_file.m_db;
    const IndexFields& fields = m_file.m_indexFields;
    sqlite3_stmt* const rows =
        m_file.kept(QStringLiteral("SELECT id, %1 FROM bd_records WHERE id>? ORDER BY id")
                        .arg(textColumns(fields)),
                    error);
    if (!rows)
        return false;
    const auto done = qScopeGuard([rows] { RecordFile::release(rows); });
    sqlite3_bind_int64(rows, 1, m_filed);
    std::vector<qint64> keys;
    qint64 last = m_filed;
    int rc;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
        last = sqlite3_column_int64(rows, 0);
        rowKeys(rows, fields, &keys);
        if (!runKeys(kPutKey, last, keys, error))
            return false;
    }
    if (rc != SQLITE_DONE) {
        if (error)
            *error = sqliteError(db);
        return false;
    }
    m_filed = last;
    return true;
}

bool IndexedWrite::commit(QString* error) {
    if (!m_active)
        return true;
    sqlite3* db = m_file.m_db;
    // The commit moves the counter on by one.
    if (!writeCounter(db, m_counter + 1, error) ||
        (m_filed != m_filedBefore && !writeStamp(db, m_file.m_indexFields, m_filed, error))) {
        return false;
    }
    if (!m_file.run(m_nested ? "RELEASE bd_indexed_write" : "COMMIT", error))
        return false;
    m_done = true;
    return true;
}

bool RecordFile::ensureIndex(const IndexFields& fields, const IndexProgress& progress,
                             QString* error) {
    IndexFields current;
    if (index_detail::currentIndex(m_db, &current) && current == fields)
        return true;
    // A build that failed (a full disk, a read-only file) is not tried again on every query.
    if (m_indexFailed) {
        *error = QStringLiteral("查询索引无法建立");
        return false;
    }
    m_indexFailed = true;
    for (int p : fields.texts) {
        if (p < 1 || p > std::min<int>(keys::kMaxField, m_schema->fields.size()) ||
            m_schema->fields[p - 1].kind != FieldKind::Text) {
            *error = QStringLiteral("字段%1不能建立索引").arg(p);
            return false;
        }
    }
    for (int p : fields.dates) {
        if (p < 1 || p > m_schema->fields.size() ||
            m_schema->fields[p - 1].kind != FieldKind::DateTime) {
            *error = QStringLiteral("字段%1不能建立索引").arg(p);
            return false;
        }
    }
    if (!sqlite3_get_autocommit(m_db)) {
        *error = QStringLiteral("记录文件正在写入，不能建立索引");
        return false;
    }
    const qint64 total = 2 * static_cast<qint64>(recordCount()) + 1;
    if (progress)
        progress(0, total);
    if (!exec(m_db, "BEGIN IMMEDIATE", error))
        return false;
    bool ok = exec(m_db,
                   "DROP TABLE IF EXISTS bd_keys;"
                   "CREATE TABLE bd_keys(key INTEGER NOT NULL, id INTEGER NOT NULL, "
                   "PRIMARY KEY(key, id)) WITHOUT ROWID;",
                   error);
    for (size_t i = 0; ok && i < fields.dates.size(); ++i) {
        const QByteArray sql = QStringLiteral(
                                   "CREATE INDEX IF NOT EXISTS bd_date_f%1 ON "
                                   "bd_records(f%1)")
                                   .arg(fields.dates[i])
                                   .toUtf8();
        ok = exec(m_db, sql.constData(), error);
    }
    qint64 done = 0;
    const auto step = [&] {
        if (progress && (++done & 0xFFF) == 0)
            progress(done, total);
    };
    // Sorted first, the keys go into their table in order, which is several times faster.
    std::vector<std::pair<qint64, qint64>> pairs;
    qint64 filed = 0;  // the last id read, in id order
    if (ok) {
        Stmt rows;
        ok = prepareSql(
            m_db,
            QStringLiteral("SELECT id, %1 FROM bd_records ORDER BY id").arg(textColumns(fields)),
            &rows, error);
        std::vector<qint64> keys;
        int rc = SQLITE_DONE;
        while (ok && (rc = sqlite3_step(rows.s)) == SQLITE_ROW) {
            const qint64 id = sqlite3_column_int64(rows.s, 0);
            filed = id;
            rowKeys(rows.s, fields, &keys);
            for (qint64 key : keys)
                pairs.emplace_back(key, id);
            step();
        }
        if (ok && rc != SQLITE_DONE) {
            *error = sqliteError(m_db);
            ok = false;
        }
    }
    if (ok) {
        std::sort(pairs.begin(), pairs.end());
        // Many rows to a statement: one step per row would cost as much as the insert itself.
        constexpr size_t kRows = 128;
        Stmt many, one;
        QString rows = QStringLiteral("INSERT INTO bd_keys(key, id) VALUES(?, ?)");
        for (size_t r = 1; r < kRows; ++r)
            rows += QStringLiteral(",(?, ?)");
        ok = prepareSql(m_db, rows, &many, error) &&
             prepareSql(m_db, QStringLiteral("INSERT INTO bd_keys(key, id) VALUES(?, ?)"), &one,
                        error);
        const size_t perStep =
            std::max<size_t>(1, pairs.size() / static_cast<size_t>(std::max(1, recordCount())));
        for (size_t at = 0; ok && at < pairs.size();) {
            // The last few go one by one.
            const size_t count = pairs.size() - at >= kRows ? kRows : 1;
            sqlite3_stmt* ins = count == kRows ? many.s : one.s;
            sqlite3_reset(ins);
            for (size_t r = 0; r < count; ++r) {
                sqlite3_bind_int64(ins, static_cast<int>(2 * r + 1), pairs[at + r].first);
                sqlite3_bind_int64(ins, static_cast<int>(2 * r + 2), pairs[at + r].second);
            }
            if (sqlite3_step(ins) != SQLITE_DONE) {
                *error = sqliteError(m_db);
                ok = false;
            }
            for (size_t end = at + count; at < end; ++at) {
                if (at % perStep == 0)
                    step();
            }
        }
    }
    pairs = {};
    ok = ok && writeStamp(m_db, fields, filed, error) &&
         writeCounter(m_db, index_detail::changeCounter(m_db) + 1, error) &&
         exec(m_db, "COMMIT", error);
    if (!ok) {
        exec(m_db, "ROLLBACK", nullptr);
        return false;
    }
    m_indexFailed = false;
    if (progress)
        progress(total, total);
    return true;
}

std::optional<std::vector<qint64>> RecordFile::keyedIds(int position,
                                                        const std::vector<qint64>& keys) const {
    IndexFields fields;
    qint64 filed = 0;
    if (!index_detail::currentIndex(m_db, &fields, nullptr, &filed) ||
        std::find(fields.texts.begin(), fields.texts.end(), position) == fields.texts.end()) {
        return std::nullopt;
    }
    Stmt find, waiting;
    if (sqlite3_prepare_v2(m_db, "SELECT id FROM bd_keys WHERE key=?", -1, &find.s, nullptr) !=
            SQLITE_OK ||
        sqlite3_prepare_v2(m_db, "SELECT id FROM bd_records WHERE id>?", -1, &waiting.s, nullptr) !=
            SQLITE_OK) {
        return std::nullopt;
    }
    std::vector<qint64> ids;
    for (qint64 key : keys) {
        if (!appendIds(find.s, key, &ids))
            return std::nullopt;
    }
    // The records not filed yet are candidates, whatever their keys.
    if (!appendIds(waiting.s, filed, &ids))
        return std::nullopt;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

std::optional<std::vector<qint64>> RecordFile::dateIds(int position, QDate from, QDate to) const {
    // SQLite keeps a plain index in step itself; without one (a result file) it compares the
    // stored texts as it reads the table, still far cheaper than a date-time made per record.
    if (position < 1 || position > m_schema->fields.size() ||
        m_schema->fields[position - 1].kind != FieldKind::DateTime) {
        return std::nullopt;
    }
    std::vector<qint64> ids;
    if (!from.isValid() || !to.isValid() || from > to)
        return ids;
    // A value that is not in the stored form reads as the empty date-time, which the text range
    // cannot find; outside four-digit years the text order is not the date order either.
    const QDate empty(1899, 12, 30);
    if ((from <= empty && empty <= to) || from.year() < 1000 || to.year() >= 9999)
        return std::nullopt;
    Stmt find;
    const QByteArray sql =
        QStringLiteral("SELECT id FROM bd_records WHERE f%1>=? AND f%1<?").arg(position).toUtf8();
    if (sqlite3_prepare_v2(m_db, sql.constData(), sql.size(), &find.s, nullptr) != SQLITE_OK)
        return std::nullopt;
    const QByteArray low = from.toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
    const QByteArray high = to.addDays(1).toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
    sqlite3_bind_text(find.s, 1, low.constData(), low.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(find.s, 2, high.constData(), high.size(), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(find.s)) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(find.s, 0));
    if (rc != SQLITE_DONE)
        return std::nullopt;
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool RecordFile::copyMatchingText(const QString& target, int position, const TextTest& test,
                                  const std::vector<qint64>& keys, QString* error) const {
    const int n = static_cast<int>(m_schema->fields.size());
    if (position < 1 || position > n || m_schema->fields[position - 1].kind != FieldKind::Text) {
        *error = QStringLiteral("字段%1不是文字字段").arg(position);
        return false;
    }
    IndexFields fields;
    qint64 filed = 0;
    const bool keyed =
        !keys.empty() && index_detail::currentIndex(m_db, &fields, nullptr, &filed) &&
        std::find(fields.texts.begin(), fields.texts.end(), position) != fields.texts.end();
    QStringList columns, keyList;
    for (int p = 1; p <= n; ++p)
        columns << QStringLiteral("f%1").arg(p);
    for (qint64 key : keys)
        keyList << QString::number(key);
    // Read in id order through the keys' ids and the records not filed yet (or the whole
    // table); a copy of a copy still leads back to the original record.
    // One IN over both: with an OR SQLite would read the whole table.
    const QString where = keyed ? QStringLiteral(
                                      "id IN (SELECT id FROM main.bd_keys WHERE key IN (%1) "
                                      "UNION ALL SELECT id FROM main.bd_records WHERE id>%2) AND ")
                                      .arg(keyList.join(QLatin1Char(',')))
                                      .arg(filed)
                                : QString();
    const QByteArray sql =
        QStringLiteral(
            "INSERT INTO bd_copy.bd_records(origin,%1) SELECT CASE WHEN origin<>0 THEN "
            "origin ELSE id END,%1 FROM main.bd_records WHERE %2bd_text_test(f%3) "
            "ORDER BY id")
            .arg(columns.join(QLatin1Char(',')), where)
            .arg(position)
            .toUtf8();
    // When most records pass (a second condition on a first's result often keeps them all),
    // the whole table goes across as stored records, which SQLite copies without decoding a
    // column, and those that fail are taken out again: several times cheaper per record kept.
    // The copies then read as the row-by-row copy makes them: unmarked, leading back to the
    // original. Record ids of a result file are its own either way.
    const QByteArray whole = QStringLiteral(
                                 "INSERT INTO bd_copy.bd_records SELECT * FROM main.bd_records;"
                                 "UPDATE bd_copy.bd_records SET origin=id WHERE origin=0;"
                                 "UPDATE bd_copy.bd_records SET deleted=0 WHERE deleted<>0;"
                                 "DELETE FROM bd_copy.bd_records WHERE NOT bd_text_test(f%1);")
                                 .arg(position)
                                 .toUtf8();
    // The share is judged on the first records; a copy that keeps few goes row by row. A wrong
    // guess costs time only: both ways make the same file.
    const QByteArray sample = QStringLiteral(
                                  "SELECT count(*), sum(bd_text_test(f%1)) FROM (SELECT f%1 FROM "
                                  "main.bd_records ORDER BY id LIMIT %2)")
                                  .arg(position)
                                  .arg(kSampled)
                                  .toUtf8();
    const char kName[] = "bd_text_test";
    // The function holds its own copy of the test, so it is never left pointing at a gone one;
    // only this connection's own statements can call it.
    if (sqlite3_create_function_v2(
            m_db, kName, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
            new TextTest(test), runTextTest, nullptr, nullptr,
            [](void* owned) { delete static_cast<TextTest*>(owned); }) != SQLITE_OK) {
        *error = sqliteError(m_db);
        return false;
    }
    const bool ok = copyInto(
        target,
        [&](QString* fillError) {
            return exec(m_db,
                        !keyed && mostPass(m_db, sample) ? whole.constData() : sql.constData(),
                        fillError);
        },
        error);
    sqlite3_create_function_v2(m_db, kName, 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
    return ok;
}

}  // namespace store
