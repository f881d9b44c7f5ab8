#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

class RecordFile;

// Called now and then while an index is built: so much of the work done of the whole.
using IndexProgress = std::function<void(qint64 done, qint64 total)>;

// A test of a text field's value (as Record::value gives it) that SQLite runs itself while it
// copies, so a record is read once and never decoded into a Record.
using TextTest = std::function<bool(QStringView text)>;

// The fields a record file's query index covers, by position from 1.
struct IndexFields {
    std::vector<int> texts;  // filed by the readings of their first characters
    std::vector<int> dates;  // date-times, in a plain SQLite index of their stored text
    friend bool operator==(const IndexFields&, const IndexFields&) = default;
};

// One write of a record file, kept in step with the file's query index. When the file has a
// current index the write runs in one transaction with the index change and a stamp that ties
// the index to the file's change counter; a write by anything else moves the counter on, and the
// index is then out of step and rebuilt before it is used again. Without an index it does
// nothing and the write runs as before.
class IndexedWrite {
public:
    explicit IndexedWrite(RecordFile& file);
    ~IndexedWrite();
    IndexedWrite(const IndexedWrite&) = delete;
    IndexedWrite& operator=(const IndexedWrite&) = delete;

    bool begin(QString* error);
    // Takes the record's keys out before it changes or goes.
    bool unfile(qint64 id, QString* error);
    // Files the record with this id, as it is now.
    bool file(qint64 id, QString* error);
    // Files the records with ids above `after`.
    bool fileAbove(qint64 after, QString* error);
    bool commit(QString* error);

private:
    bool eachKey(const QString& select, qint64 bound, const char* change, QString* error);

    RecordFile& m_file;
    bool m_active = false;
    bool m_nested = false;
    bool m_done = false;
    quint32 m_counter = 0;
};

namespace index_detail {
// The change counter in the header of the file open on this connection.
quint32 changeCounter(sqlite3* db);
// The stamp an index of these fields has when the file's change counter is `counter`.
QString stamp(const IndexFields& fields, quint32 counter);
// The fields of the file's index when it is in step with the file, nothing otherwise.
// `kept`: the statement of kStampSql kept by the caller, which resets it; prepared here when null.
bool currentIndex(sqlite3* db, IndexFields* fields, sqlite3_stmt* kept = nullptr);
inline constexpr char kStampSql[] = "SELECT value FROM bd_meta WHERE key=?";
}  // namespace index_detail

}  // namespace store
