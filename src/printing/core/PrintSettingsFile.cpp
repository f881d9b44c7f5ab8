/*
 * Makes the one-record print-settings file current, reads it into a struct and writes chosen
 * fields back. selectPrintSettings comes first, because reading and writing both work on the
 * store's current record. Only writing checks that the right file is current.
 */
#include "printing/core/PrintSettingsFile.h"

#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"

namespace printing {

bool selectPrintSettings(store::RecordStore& store) {
    if (!store.select(kPrintSettingsAlias))
        return false;
    // The file holds one record; never work past its end.
    if (store.pastEnd())
        store.first();
    const store::FieldList wanted = store::printSettingsFields();
    const store::FieldList have = store.fields();
    // Fields are added only when the existing ones are exactly the start of the wanted list, in
    // the same order; any other file is left as it is.
    if (have.size() < wanted.size() && wanted.mid(0, have.size()) == have) {
        // A file that cannot take them still prints on A4; saving a paper then fails visibly.
        const bool added = store.addFields(wanted.mid(have.size()));
        Q_UNUSED(added);
        return store.select(kPrintSettingsAlias);
    }
    return true;
}

PrintSettingsRecord readPrintSettings(const store::RecordStore& store) {
    PrintSettingsRecord r;
    r.x = store.readText(QStringLiteral("横坐标"));
    r.y = store.readText(QStringLiteral("纵坐标"));
    r.firstPrintDone = store.readInt(QStringLiteral("dyxz"));
    r.orientation = store.readInt(QStringLiteral("yy"));
    r.printerKind = store.readInt(QStringLiteral("补发"));
    r.paper = store.readText(QStringLiteral("纸张"));
    r.paperWidth = store.readInt(QStringLiteral("纸宽"));
    r.paperHeight = store.readInt(QStringLiteral("纸高"));
    return r;
}

bool writePrintSettings(store::RecordStore& store, const QVariantHash& fields) {
    if (store.currentAlias().toLower() != kPrintSettingsAlias || store.pastEnd())
        return false;
    // Fields that are not named stay invalid QVariants in the list passed to modify.
    QVariantList values(store.fieldCount());
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        bool known = false;
        for (int i = 1; i <= store.fieldCount(); ++i) {
            if (store.fieldName(i) == it.key()) {
                // Field numbers count from 1, the list from 0.
                values[i - 1] = it.value();
                known = true;
            }
        }
        // One unknown name stops everything before modify, so the known fields are not written
        // either.
        if (!known)
            return false;
    }
    return store.modify(values);
}

}  // namespace printing
