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
// current index the write runs in one transaction with the index change and sets the header's
// user version to the change counter the commit gives the file; a write by anything else moves
// the counter on alone, and the index is then out of step and rebuilt before it is used again.
// Records above the stamp's filed mark have no keys yet and every query reads them. Without an
// index it does nothing and the write runs as before.
class IndexedWrite {
public:
    explicit IndexedWrite(RecordFile& file);
    ~IndexedWrite();
    IndexedWrite(const IndexedWrite&) = delete;
    IndexedWrite& operator=(const IndexedWrite&) = delete;

    bool begin(QString* error);
    // Takes the keys of a record that goes out.
    bool unfile(qint64 id, QString* error);
    // Around a change of a record: before it, then after it, which files the keys that differ.
    bool changing(qint64 id, QString* error);
    bool changed(qint64 id, QString* error);
    // An appended record waits unfiled, read by every query, until the records waiting are
    // filed together at a quiet moment or when they have grown many.
    bool file(qint64 id, QString* error);
    // Files every record waiting.
    bool fileTail(QString* error);
    bool commit(QString* error);

private:
    bool keysOf(qint64 id, std::vector<qint64>* keys, QString* error);
    // Runs `change` (key and id bound) for each key.
    bool runKeys(const char* change, qint64 id, const std::vector<qint64>& keys, QString* error);

    RecordFile& m_file;
    bool m_active = false;
    bool m_nested = false;
    bool m_done = false;
    quint32 m_counter = 0;
    qint64 m_filed = 0;  // every record up to this id is filed
    qint64 m_filedBefore = 0;
    std::vector<qint64> m_before;
};

namespace index_detail {
// The change counter in the header of the file open on this connection.
quint32 changeCounter(sqlite3* db);
// The stamp of an index of these fields, filed up to the record `filed`. It holds while the
// header's user version is the file's change counter, which every indexed write sets.
QString stamp(const IndexFields& fields, qint64 filed);
// The fields of the file's index (and how far it is filed) when it is in step with the file,
// nothing otherwise. `kept`: the statement of kStampSql kept by the caller, which resets it;
// prepared here when null.
bool currentIndex(sqlite3* db, IndexFields* fields, sqlite3_stmt* kept = nullptr,
                  qint64* filed = nullptr);
inline constexpr char kStampSql[] =
    "SELECT value, (SELECT user_version FROM pragma_user_version) FROM bd_meta WHERE key=?";
}  // namespace index_detail

}  // namespace store
