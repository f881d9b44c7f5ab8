#pragma once

#include <QString>
#include <QVariantList>

namespace store {
class RecordStore;
struct LogEntry;
}  // namespace store

namespace record {

// The account at the desk, as the rights rule sees it.
struct Operator {
    QString name;
    bool administrator = false;
};

// How a record operation ended.
struct Outcome {
    enum Kind {
        Done,
        Missing,     // the record is no longer in the birth-record file
        NotAllowed,  // the operator may not change it
        Failed       // the store refused the write; reason says why
    };
    Kind kind = Done;
    QString reason;
    bool ok() const { return kind == Done; }
};

// What a new record starts from: the template's values.
struct TemplateStart {
    bool male = true;
    QString province, city, county, township;  // 省, 市, 县, 乡
    QString placeCategory;
    QString deliveringInstitution;
};

// The form's record operations, without widgets: which record the form shows, whether query
// results are browsed, and adding, modifying and deleting with the rights rule checked by each
// operation itself. A record shown from query results is a copy: a change reaches the record
// of the birth-record file it was taken from, and the copy follows.
class RecordOperations {
public:
    explicit RecordOperations(store::RecordStore& store);

    // Takes the store's current record as the one the form shows.
    void noteShown();
    QString shownAlias() const { return m_alias; }
    qint64 shownId() const { return m_id; }
    bool showingCopy() const;
    // The id in the birth-record file of the shown record (for a copy, of its original).
    qint64 sourceId() const { return showingCopy() ? m_origin : m_id; }

    // Query results are browsed instead of all records.
    bool resultsMode() const { return m_resultsMode; }
    void setResultsMode(bool on) { m_resultsMode = on; }

    // Selects the birth-record file at the shown record (or the one its copy came from).
    bool selectSource();
    // Selects the file the form browses again after a look at the birth-record file.
    void reselectShown();
    // Missing, NotAllowed, or Done when this operator may change the shown record: the
    // operator entered it or is an administrator. The shown file stays current.
    Outcome checkChange(const Operator& who);
    // As checkChange, for deleting: where deleting closes up every desk's numbers at once (a
    // shared server), only an administrator may.
    Outcome checkRemove(const Operator& who);
    void setRemoveForAdministratorsOnly(bool on) { m_removeForAdministrators = on; }

    // Appends a new record by this operator to the birth-record file and makes it the shown
    // record. An empty health state is stored as "差".
    // `entry`: the change-log entry written with the change (add, modify, remove); a modify
    // that voids or un-voids the record is logged as that.
    Outcome add(QVariantList values, const Operator& who, store::LogEntry* entry = nullptr);
    // Writes the shown record. A void record stays void when keepVoid. A copy that could not
    // follow is no failure of the save: copyError then says why.
    Outcome modify(QVariantList values, const Operator& who, bool keepVoid, QString* copyError,
                   store::LogEntry* entry = nullptr);
    // Deletes the shown record and its copy. Afterwards the current file is the one to browse:
    // the query results while any are left (resultsLeft), else the birth-record file.
    Outcome remove(const Operator& who, bool* resultsLeft, store::LogEntry* entry = nullptr);
    // The four moves through the browsed file; false at its edge, where nothing moves.
    enum class Move { First, Last, Previous, Next };
    bool move(Move to);
    // Goes to record `number` of the browsed file; false when there is none or it is the one
    // shown already.
    bool goTo(int number);

    // The template's values for a new record. The template file stays current: the save and
    // the undo of the new record select their file themselves.
    TemplateStart readTemplate();

    // Goes back to the shown record, or to record `remembered` of the birth-record file when
    // it is gone.
    void backToShown(int remembered);

private:
    Outcome failed();

    store::RecordStore& m_store;
    QString m_alias;
    qint64 m_id = 0;
    qint64 m_origin = 0;  // for a copy: the id of its record in the birth-record file
    bool m_resultsMode = false;
    bool m_removeForAdministrators = false;
};

}  // namespace record
