#pragma once

#include "query/core/Pronunciation.h"
#include "store/core/QueryIndex.h"
#include "store/core/RecordStore.h"

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace store {
class DataPaths;
}

namespace query {

// One item of the two field lists.
struct QueryField {
    QString item;       // the list's text
    QString field;      // the record field it tests
    QString described;  // its name in the query description
    bool dateRange;     // a from–to range of dates instead of a text
    Strictness strictness;
};

inline constexpr int kFieldCount = 8;
// Item 0 to 7 of both lists.
const QueryField& queryField(int index);

// One condition as the window holds it.
struct QueryCondition {
    int field = 0;
    QString typed;  // the text box's content as typed
    QDate from;     // date range, both days whole
    QDate to;
};

// The text searched for: the typed text without any space (half- or full-width).
QString conditionText(const QString& typed);
// The condition's piece of the query description; the second condition's begins with "且".
QString describe(const QueryCondition& condition, bool second);
// The record test for the condition, on files with these fields.
store::Condition recordTest(const QueryCondition& condition, const store::FieldList& fields);
// The fields of the eight items in the current file's query index.
store::IndexFields indexFields(const store::FieldList& fields);
// The records of the current file that may meet the condition (ids ascending), read from its
// query index (a date range also from the stored texts of a file without one); nothing when
// they cannot be narrowed and every record must be tested.
std::optional<std::vector<qint64>> candidates(const store::RecordStore& store,
                                              const QueryCondition& condition);

// The query index keys (store/core/ReadingKeys.h) a text matching the pattern in field
// `position` is filed under.
std::vector<qint64> keysOf(const PronunciationMatcher& matcher, int position);

struct QueryOutcome {
    bool ok = false;
    QString error;        // the store's reason when not ok
    QString description;  // the query description when ok
};

// Rebuilds the result files from the main file "sj": condition 1 into cx, and with a second
// condition those of cx into cx1. Older result files are closed first. On success the last file
// made is open and current; on failure no result file is open and "sj" is current. The main
// file's query index is built first when it is missing or out of step, reporting progress.
QueryOutcome runQuery(store::RecordStore& store, const store::DataPaths& paths,
                      const QueryCondition& first, const std::optional<QueryCondition>& second,
                      const store::IndexProgress& progress = {});

}  // namespace query
