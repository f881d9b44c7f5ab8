#include "printing/core/PrintSettingsFile.h"

#include "store/core/RecordStore.h"

namespace printing {

bool selectPrintSettings(store::RecordStore& store) {
    if (!store.select(kPrintSettingsAlias))
        return false;
    // The file holds one record; never work past its end.
    if (store.pastEnd())
        store.first();
    return true;
}

PrintSettingsRecord readPrintSettings(const store::RecordStore& store) {
    PrintSettingsRecord r;
    r.x = store.readText(QStringLiteral("横坐标"));
    r.y = store.readText(QStringLiteral("纵坐标"));
    r.firstPrintDone = store.readInt(QStringLiteral("dyxz"));
    r.orientation = store.readInt(QStringLiteral("yy"));
    r.printerKind = store.readInt(QStringLiteral("补发"));
    return r;
}

bool writePrintSettings(store::RecordStore& store, const QVariantHash& fields) {
    if (store.currentAlias().toLower() != kPrintSettingsAlias || store.pastEnd())
        return false;
    QVariantList values(store.fieldCount());
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        bool known = false;
        for (int i = 1; i <= store.fieldCount(); ++i) {
            if (store.fieldName(i) == it.key()) {
                values[i - 1] = it.value();
                known = true;
            }
        }
        if (!known)
            return false;
    }
    return store.modify(values);
}

}  // namespace printing
