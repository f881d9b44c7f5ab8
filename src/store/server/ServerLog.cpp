/*
 * Keeps a hash-chained log in two tables: bd_log holds the entries and the one row of bd_log_head
 * holds the seq and link of the newest. Writing locks the head, chains the new entry to its link,
 * inserts the entry and moves the head on, all in the caller's transaction. Checking walks the
 * entries from seq 1, recomputes each link and compares the end of the walk with the head. Rows
 * are turned back into entries in one place, which relies on the shared column list, and the
 * tables must have been made before an entry is written or read.
 */
#include "store/server/ServerLog.h"

#include <sodium.h>

namespace store::server {
namespace {

// Fixed width with the largest unit first, so plain text comparison in SQL puts the times in time
// order; the day limits and the paging in query depend on that.
const char kTimeForm[] = "yyyy-MM-dd hh:mm:ss";
constexpr int kSlice = 20000;
// The order is a contract: readEntry picks columns by index 0 to 12, and write binds $1 to $13 in
// the same order.
const char kColumns[] =
    "seq, at, operator, account_type, host, action, birth_no, cert_no, child_name, record_id, "
    "details, changes, link";

// The server's hex input form for bytea: the two bytes 01 AB become the text \x01ab.
QByteArray byteaText(const QByteArray& bytes) {
    return "\\x" + bytes.toHex();
}

// Text without the \x prefix gives an empty array, which can match no computed link.
QByteArray byteaValue(QByteArrayView text) {
    return text.startsWith("\\x") ? QByteArray::fromHex(text.sliced(2).toByteArray())
                                  : QByteArray();
}

// A row of kColumns as an entry; `whole` is false when the stored texts are not the form an
// entry is written in (so the entry's link could not stand for them).
LogEntry readEntry(const PgResult& rows, int row, QByteArray* link, bool* whole) {
    LogEntry e;
    e.seq = rows.integer(row, 0);
    const QString at = rows.text(row, 1);
    e.at = QDateTime::fromString(at, QLatin1String(kTimeForm));
    // The seven texts are columns 2 to 8; the list must stay in the order of kColumns.
    int column = 2;
    for (QString* text : {&e.operatorName, &e.accountType, &e.host, &e.action, &e.birthNumber,
                          &e.certificateNumber, &e.childName}) {
        *text = rows.text(row, column++);
    }
    e.recordId = rows.integer(row, 9);
    e.details = rows.text(row, 10);
    const QString changes = rows.text(row, 11);
    e.changes = decodeChanges(changes);
    if (link)
        *link = byteaValue(rows.bytes(row, 12));
    // Parsing is forgiving and writing is not, so each parsed value is written out again and
    // compared with what was stored. A time such as 2024-02-30 10:00:00 parses to an invalid
    // date-time, whose text is empty, so the row counts as not whole.
    if (whole) {
        *whole = e.at.toString(QLatin1String(kTimeForm)) == at &&
                 encodeChanges(e.changes) == changes &&
                 QByteArray::number(e.recordId) == rows.bytes(row, 9);
    }
    return e;
}

}  // namespace

bool ServerLog::ensure(PgConnection& link, QString* error) {
    // The lock belongs to the transaction and ends with it. The CHECK on the primary key allows a
    // single head row, and ON CONFLICT DO NOTHING leaves the head of a log already in use as it
    // is.
    Transaction transaction(link);
    // Desks starting at once make the tables one after the other.
    return transaction.begin(error) &&
           link.run("SELECT pg_advisory_xact_lock(hashtext('birthdesk_log'))", error) &&
           link.run(
               "CREATE TABLE IF NOT EXISTS bd_log(seq bigint PRIMARY KEY, at text NOT NULL, "
               "operator text NOT NULL, account_type text NOT NULL, host text NOT NULL, "
               "action text NOT NULL, birth_no text NOT NULL, cert_no text NOT NULL, "
               "child_name text NOT NULL, record_id bigint NOT NULL, details text NOT NULL, "
               "changes text NOT NULL, link bytea NOT NULL)",
               error) &&
           link.run(
               "CREATE TABLE IF NOT EXISTS bd_log_head(one boolean PRIMARY KEY CHECK (one), "
               "seq bigint NOT NULL, link bytea NOT NULL)",
               error) &&
           link.exec("INSERT INTO bd_log_head VALUES(true, 0, $1) ON CONFLICT DO NOTHING",
                     {byteaText(QByteArray(32, '\0'))}, error) &&
           // The log window pages by time and looks up a record's history.
           link.run("CREATE INDEX IF NOT EXISTS bd_log_at ON bd_log(at, seq)", error) &&
           link.run("CREATE INDEX IF NOT EXISTS bd_log_record ON bd_log(record_id)", error) &&
           transaction.commit(error);
}

bool ServerLog::write(PgConnection& link, LogEntry* entry, QString* error) {
    // The entry itself is changed, so after a successful write the caller sees the time, seq and
    // texts as stored. A time of 10:15:30.750 loses its 750 ms here.
    if (!entry->at.isValid())
        entry->at = QDateTime::currentDateTime();
    // Whole seconds: the stored form holds no more, and the link is over the stored form.
    entry->at = entry->at.addMSecs(-entry->at.time().msec());
    // Held until this transaction ends: the next desk's entry follows this one.
    const auto head = link.exec("SELECT seq, link FROM bd_log_head FOR UPDATE", {}, error);
    if (!head)
        return false;
    // Without its head the chain has no known end to continue from, so the write is refused
    // instead of starting again at 1.
    if (head->rows() != 1) {
        *error = QStringLiteral("数据库服务器上的操作日志已损坏");
        return false;
    }
    // The seq and the trimmed time are set before the link is computed, because the link is taken
    // from the entry as it then stands. A head at 41 makes this entry 42.
    entry->seq = head->integer(0, 0) + 1;
    const QByteArray chained = ChangeLog::link(byteaValue(head->bytes(0, 1)), *entry);
    std::vector<Param> params{QByteArray::number(entry->seq),
                              entry->at.toString(QLatin1String(kTimeForm)).toUtf8()};
    for (const QString* text :
         {&entry->operatorName, &entry->accountType, &entry->host, &entry->action,
          &entry->birthNumber, &entry->certificateNumber, &entry->childName}) {
        params.push_back(text->toUtf8());
    }
    params.push_back(QByteArray::number(entry->recordId));
    params.push_back(entry->details.toUtf8());
    params.push_back(encodeChanges(entry->changes).toUtf8());
    params.push_back(byteaText(chained));
    // The entry and the new head stand or fall together: when either statement fails the caller
    // must not commit, or head and chain would disagree.
    return link.exec(QByteArray(QByteArray("INSERT INTO bd_log(") + kColumns +
                                ") VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13)")
                         .constData(),
                     params, error) &&
           link.exec("UPDATE bd_log_head SET seq=$1, link=$2",
                     {QByteArray::number(entry->seq), byteaText(chained)}, error);
}

bool ServerLog::read(PgConnection& link, qint64 from, int limit, QList<LogEntry>* out,
                     QString* error) {
    out->clear();
    const auto rows = link.exec(QByteArray(QByteArray("SELECT ") + kColumns +
                                           " FROM bd_log WHERE seq >= $1 ORDER BY seq LIMIT $2")
                                    .constData(),
                                {QByteArray::number(from), QByteArray::number(limit)}, error);
    if (!rows)
        return false;
    for (int row = 0; row < rows->rows(); ++row)
        out->append(readEntry(*rows, row, nullptr, nullptr));
    return true;
}

bool ServerLog::query(PgConnection& link, const LogFilter& filter, qint64 before, int limit,
                      QList<LogEntry>* out, QString* error) {
    out->clear();
    if (!link.isOk() && !link.reconnect(error))
        return false;
    QByteArray sql = QByteArray("SELECT ") + kColumns + " FROM bd_log WHERE true";
    std::vector<Param> params;
    // Stores a value and returns its placeholder, so numbers and values stay in step whichever
    // filters are set. With only an operator given, the operator is $1 and the limit $2.
    const auto mark = [&params](const QByteArray& value) {
        params.push_back(value);
        return '$' + QByteArray::number(params.size());
    };
    // An entry `before` that is gone leaves nothing after it (the comparison is unknown).
    if (before > 0)
        sql += " AND (at, seq) < (SELECT at, seq FROM bd_log WHERE seq = " +
               mark(QByteArray::number(before)) + ')';
    if (filter.from.isValid())
        sql += " AND at >= " + mark(filter.from.toString(QStringLiteral("yyyy-MM-dd")).toUtf8());
    // The last day counts in full: a `to` of 2024-03-31 becomes at < '2024-04-01', which still
    // takes in 2024-03-31 23:59:59.
    if (filter.to.isValid()) {
        sql += " AND at < " +
               mark(filter.to.addDays(1).toString(QStringLiteral("yyyy-MM-dd")).toUtf8());
    }
    if (!filter.operatorName.isEmpty())
        sql += " AND operator = " + mark(filter.operatorName.toUtf8());
    if (!filter.action.isEmpty())
        sql += " AND action = " + mark(filter.action.toUtf8());
    if (!filter.record.isEmpty()) {
        const QByteArray record = mark(filter.record.toUtf8());
        sql += " AND (birth_no = " + record + " OR child_name = " + record + ')';
    }
    if (filter.recordId > 0)
        sql += " AND record_id = " + mark(QByteArray::number(filter.recordId));
    sql += " ORDER BY at DESC, seq DESC LIMIT " + mark(QByteArray::number(limit));
    auto rows = link.exec(sql.constData(), params, error);
    // Tried again only when the connection was lost; a statement the server refused would fail the
    // same way twice. Repeating is harmless since it only reads.
    if (!rows && !link.isOk() && link.reconnect(error))
        rows = link.exec(sql.constData(), params, error);
    if (!rows)
        return false;
    for (int row = 0; row < rows->rows(); ++row)
        out->append(readEntry(*rows, row, nullptr, nullptr));
    return true;
}

QStringList ServerLog::distinct(PgConnection& link, const char* column) {
    QStringList out;
    const QByteArray name(column);
    // A column name cannot be sent as a parameter, so it goes into the statement's text and only
    // these two are let through.
    if (name != "operator" && name != "action")
        return out;
    if (!link.isOk() && !link.reconnect(nullptr))
        return out;
    // The name is one of the two above, never text from outside.
    const auto rows =
        link.exec(("SELECT DISTINCT " + name + " FROM bd_log ORDER BY 1").constData(), {}, nullptr);
    for (int row = 0; rows && row < rows->rows(); ++row)
        out << rows->text(row, 0);
    return out;
}

std::optional<qint64> ServerLog::verify(PgConnection& link, QString* error,
                                        const std::atomic<bool>* stop) {
    if (sodium_init() < 0)
        return 0;
    if (!link.isOk() && !link.reconnect(error))
        return 0;
    // The isolation level has to be set before the first query of the transaction, so nothing may
    // be read between BEGIN and that statement.
    Transaction transaction(link);
    // One snapshot: entries written meanwhile are checked next time.
    if (!transaction.begin(error) ||
        !link.run("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY", error)) {
        return 0;
    }
    const auto head = link.exec("SELECT seq, link FROM bd_log_head", {}, error);
    if (!head)
        return 0;
    if (head->rows() != 1)
        return 1;
    // The walk must end exactly here. With the head at 10 and entries up to 7, the answer is
    // min(8, 11) = 8, the first missing one; with entries up to 12 it is min(13, 11) = 11, the
    // first one past the head.
    const qint64 headSeq = head->integer(0, 0);
    const QByteArray headLink = byteaValue(head->bytes(0, 1));
    const QByteArray select =
        QByteArray("SELECT ") + kColumns + " FROM bd_log WHERE seq >= $1 ORDER BY seq LIMIT $2";
    QByteArray previous(32, '\0');
    qint64 expected = 1;
    for (;;) {
        // Looked at once per slice, so up to 20000 entries may still be checked after a stop. The
        // result is the same as for a whole chain; the caller has to consult its own flag to tell
        // them apart.
        if (stop && stop->load())
            return std::nullopt;
        const auto rows = link.exec(
            select.constData(), {QByteArray::number(expected), QByteArray::number(kSlice)}, error);
        if (!rows)
            return 0;
        for (int row = 0; row < rows->rows(); ++row) {
            QByteArray stored;
            bool whole = false;
            const LogEntry entry = readEntry(*rows, row, &stored, &whole);
            // A gap shows as a seq that is too high: with entry 5 gone, entry 6 arrives while 5 is
            // expected, and 5 is reported.
            if (entry.seq != expected || !whole)
                return expected;
            const QByteArray chained = ChangeLog::link(previous, entry);
            if (chained != stored)
                return expected;
            previous = chained;
            ++expected;
        }
        if (rows->rows() < kSlice)
            break;
    }
    // The head names the last entry: entries past it, or missing up to it, break the chain.
    if (expected - 1 != headSeq)
        return std::min(expected, headSeq + 1);
    // Every entry fits the one before it, yet the head remembers another link for the last one, so
    // the last entry is the one reported.
    if (headSeq > 0 && headLink != previous)
        return headSeq;
    return std::nullopt;
}

}  // namespace store::server
