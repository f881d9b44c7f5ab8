/*
 * Keeps the form's shown record in step with a RecordStore, whose one current file and position
 * most of these calls move. noteShown() saves alias, id and origin, and checking, modifying and
 * deleting find their record from these, not from where the store stands. Writes go to "sj" first
 * and then to a copy in the results file. move(), goTo() and remove() shift only the store's
 * position, so noteShown() must follow before the next operation on the record.
 */
#include "record/core/RecordOperations.h"

#include "store/core/BirthFields.h"
#include "store/core/RecordStore.h"

#include <algorithm>

namespace record {
namespace {

const QString kSj = QStringLiteral("sj");

bool isResultsAlias(const QString& alias) {
    return alias.compare(QStringLiteral("cx"), Qt::CaseInsensitive) == 0 ||
           alias.compare(QStringLiteral("cx1"), Qt::CaseInsensitive) == 0;
}

// The value of a named field in a row of the current file's values; null when there is none.
QVariant* valueOf(QVariantList& values, const store::RecordStore& store, const QString& field) {
    // Values are matched to fields by position, so the file they were made for must be current.
    // The pointer goes into the caller's list and lasts only while that list isn't resized.
    const auto fields = store.fields();
    for (int i = 0; i < fields.size() && i < values.size(); ++i) {
        if (fields[i].name == field)
            return &values[i];
    }
    return nullptr;
}

}  // namespace

RecordOperations::RecordOperations(store::RecordStore& store) : m_store(store) {}

void RecordOperations::noteShown() {
    // Set before anything else, because showingCopy() below decides by it.
    m_alias = m_store.currentAlias();
    // A local file gives the id without reading the record; only a copy is read, for the id of
    // the record it was copied from.
    m_id = m_store.currentId();
    const store::Record* copy = showingCopy() ? m_store.current() : nullptr;
    m_origin = copy ? copy->origin() : 0;
}

bool RecordOperations::showingCopy() const {
    return isResultsAlias(m_alias);
}

bool RecordOperations::selectSource() {
    if (!m_store.select(kSj))
        return false;
    // With copy 3 of "cx" taken from record 57, this goes to 57; for a record shown from "sj" its
    // own id serves. An id of 0 means no record and fails.
    const qint64 id = showingCopy() ? m_origin : m_id;
    return id > 0 && m_store.goToId(id);
}

void RecordOperations::reselectShown() {
    if (showingCopy() && m_store.isOpen(m_alias))
        m_store.select(m_alias);
}

Outcome RecordOperations::checkChange(const Operator& who) {
    Outcome outcome;
    // The recorder's name is read from the record in "sj", not from the copy, so this has to
    // succeed first.
    if (!selectSource()) {
        outcome.kind = Outcome::Missing;
    } else if (!who.administrator && m_store.readText(store::birth::recordOperator) != who.name) {
        outcome.kind = Outcome::NotAllowed;
    }
    // A query copy keeps its results file current, so the list and the moves stay on it.
    reselectShown();
    return outcome;
}

Outcome RecordOperations::checkRemove(const Operator& who) {
    Outcome outcome = checkChange(who);
    // Runs only after checkChange() passes, so a missing record is still reported as Missing, and
    // even the operator who entered the record can be refused here.
    if (outcome.ok() && m_removeForAdministrators && !who.administrator) {
        outcome.kind = Outcome::NotAllowed;
        outcome.reason = QStringLiteral("多个工作站共用数据库服务器时，只有管理员可以删除记录");
    }
    return outcome;
}

Outcome RecordOperations::failed() {
    // The error is fetched before reselectShown() uses the store again, which could replace it.
    Outcome outcome{Outcome::Failed, m_store.lastError()};
    reselectShown();
    return outcome;
}

Outcome RecordOperations::add(QVariantList values, const Operator& who, store::LogEntry* entry) {
    m_store.select(kSj);
    m_store.last();
    if (QVariant* recorder = valueOf(values, m_store, store::birth::recordOperator))
        *recorder = who.name;
    // A null value also reads as empty text and gets the default.
    QVariant* health = valueOf(values, m_store, store::birth::health);
    if (health && health->toString().isEmpty())
        *health = QStringLiteral("差");
    if (!m_store.append(values, entry))
        return failed();
    noteShown();
    return {};
}

Outcome RecordOperations::modify(QVariantList values, const Operator& who, bool keepVoid,
                                 QString* copyError, store::LogEntry* entry) {
    const Outcome allowed = checkChange(who);
    if (!allowed.ok())
        return allowed;
    // For a copy, checkChange() went back to the results file, so the source is selected again.
    selectSource();
    if (QVariant* voided = valueOf(values, m_store, store::birth::voided); voided && keepVoid)
        *voided = true;
    // Compared before the write, while the store still holds the old value: stored no and new yes
    // logs voidRecord, the reverse unvoid. An unchanged or invalid value leaves the entry's action
    // alone.
    if (const QVariant* voided = valueOf(values, m_store, store::birth::voided);
        entry && voided && voided->isValid() &&
        voided->toBool() != m_store.readYes(store::birth::voided)) {
        entry->action =
            QString::fromUtf8(voided->toBool() ? store::action::voidRecord : store::action::unvoid);
    }
    if (!m_store.modify(values, entry))
        return failed();
    // Here m_id is the copy's own id in the results file. The copy is written without an entry, so
    // one change is logged once.
    if (showingCopy() && m_store.isOpen(m_alias) && m_store.select(m_alias) &&
        m_store.goToId(m_id)) {
        // The copy on show follows its record, so the results stay true.
        if (!m_store.modify(values) && copyError)
            *copyError = m_store.lastError();
    }
    return {};
}

Outcome RecordOperations::remove(const Operator& who, bool* resultsLeft, store::LogEntry* entry) {
    *resultsLeft = false;
    const Outcome allowed = checkRemove(who);
    if (!allowed.ok())
        return allowed;
    selectSource();
    if (!m_store.deleteCurrent(entry))
        return failed();
    if (showingCopy() && m_store.isOpen(m_alias) && m_store.select(m_alias) &&
        m_store.goToId(m_id)) {
        // The copy goes with its record; the results go on while any are left.
        *resultsLeft = m_store.deleteCurrent() && m_store.recordCount() > 0;
    }
    // Deleting one of three copies leaves two and stays in the results; deleting the last, or
    // failing to reach the copy, ends in "sj".
    if (!*resultsLeft)
        m_store.select(kSj);
    m_store.last();
    return {};
}

bool RecordOperations::move(Move to) {
    const int current = m_store.recordNumber();
    const int count = m_store.recordCount();
    int target = current;
    switch (to) {
        case Move::First:
            target = 1;
            break;
        case Move::Last:
            target = std::max(count, 1);
            break;
        case Move::Previous:
            target = current - 1;
            break;
        case Move::Next:
            target = current + 1;
            break;
    }
    // At record 5 of 5, Next gives 6 and is refused. An empty file still allows target 1.
    if (target == current || target < 1 || target > std::max(count, 1))
        return false;
    m_store.go(target);
    return true;
}

bool RecordOperations::goTo(int number) {
    if (number < 1 || number > m_store.recordCount() || number == m_store.recordNumber())
        return false;
    m_store.go(number);
    return true;
}

TemplateStart RecordOperations::readTemplate() {
    namespace birth = store::birth;
    TemplateStart start;
    if (!m_store.select(QStringLiteral("mr")))
        return start;
    // Anything but "男", even an empty field, gives false; the default true survives only when "mr"
    // can't be selected.
    start.male = m_store.readText(birth::sex) == QStringLiteral("男");
    start.province = m_store.readText(birth::province);
    start.city = m_store.readText(birth::city);
    start.county = m_store.readText(birth::county);
    start.township = m_store.readText(birth::township);
    start.placeCategory = m_store.readText(birth::placeCategory);
    start.deliveringInstitution = m_store.readText(birth::deliveringInstitution);
    return start;
}

void RecordOperations::backToShown(int remembered) {
    if (showingCopy() && m_store.isOpen(m_alias) && m_store.select(m_alias) &&
        m_store.goToId(m_id)) {
        return;
    }
    m_store.select(kSj);
    // An id from a results file could name a different record in "sj", so m_id is used only if the
    // shown record came from there. Otherwise the remembered record number decides.
    const bool inMain = m_alias.compare(kSj, Qt::CaseInsensitive) == 0 && m_id > 0;
    if (!(inMain && m_store.goToId(m_id)))
        m_store.go(remembered);
}

}  // namespace record
