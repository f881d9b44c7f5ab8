#pragma once

// What a record write puts into its change-log entry, the same for every kind of record table.

#include "store/core/RecordStore.h"

#include <vector>

namespace store {

// An add: the new record's identity and every value it holds. `checked`: the values in field
// order as written.
inline void describeAdded(LogEntry* entry, const Schema& schema, qint64 id,
                          const std::vector<QVariant>& checked) {
    if (entry->identify)
        entry->recordId = id;
    fillIdentity(entry, [&](const QString& field) {
        const int position = entry->identify ? schema.position(field) : 0;
        return position ? checked[static_cast<size_t>(position - 1)].toString() : QString();
    });
    for (int i = 0; i < static_cast<int>(schema.fields.size()); ++i) {
        const QString after = logText(schema.fields[i], checked[static_cast<size_t>(i)]);
        if (!after.isEmpty())
            entry->changes.append({schema.fields[i].name, QString(), after});
    }
}

// A modification: each field that changed, before and after, and the identity after the
// change, so the entry is found under the record's new name. `checked`: invalid where the
// stored value stays.
inline void describeModified(LogEntry* entry, const Schema& schema, const Record& before,
                             const std::vector<QVariant>& checked) {
    for (int i = 0; i < static_cast<int>(checked.size()); ++i) {
        const QVariant& value = checked[static_cast<size_t>(i)];
        if (!value.isValid())
            continue;
        const FieldDef& field = schema.fields[i];
        const QString was = logText(field, before.value(i + 1));
        const QString now = logText(field, value);
        if (was != now)
            entry->changes.append({field.name, was, now});
    }
    fillIdentity(entry, [&](const QString& name) {
        const int position = entry->identify ? schema.position(name) : 0;
        if (!position)
            return QString();
        const QVariant& value = checked[static_cast<size_t>(position - 1)];
        return value.isValid() ? value.toString() : before.text(name);
    });
    if (entry->identify)
        entry->recordId = before.id();
}

}  // namespace store
