#pragma once

#include "store/core/RecordStore.h"

#include <QList>
#include <QVariant>
#include <QtGlobal>

namespace test {

// Stops the test program when a store step of a fixture fails: whatever follows would test
// nothing, so this is no place for a soft check.
inline void must(bool ok, const store::RecordStore& store) {
    if (!ok)
        qFatal("store step failed: %s", qPrintable(store.lastError()));
}

// Every record of the file under the alias, field by field, deleted ones included. The current
// file and its record stay as they were.
inline QList<QVariantList> rowsOf(store::RecordStore& store, const QString& alias) {
    store::KeepCurrentFile keep(store);
    QList<QVariantList> rows;
    must(store.select(alias), store);
    must(store.scan([&rows](int, const store::Record& r) {
        QVariantList row;
        for (int i = 1; i <= r.fieldCount(); ++i)
            row << r.value(i);
        rows << row;
        return true;
    }),
         store);
    return rows;
}

}  // namespace test
