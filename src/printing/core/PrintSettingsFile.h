#pragma once

#include <QString>
#include <QVariantHash>

namespace store {
class RecordStore;
}

namespace printing {

inline const QString kPrintSettingsAlias = QStringLiteral("id");

// The one record of the print-settings file, as stored.
struct PrintSettingsRecord {
    QString x;               // 横坐标
    QString y;               // 纵坐标
    int firstPrintDone = 0;  // dyxz
    int orientation = 0;     // yy
    int printerKind = 0;     // 补发
};

// Makes the print-settings file current at its record.
bool selectPrintSettings(store::RecordStore& store);
// Reads the current record of the (current) print-settings file.
PrintSettingsRecord readPrintSettings(const store::RecordStore& store);
// Writes the named fields into the current record and leaves every other field as it is.
bool writePrintSettings(store::RecordStore& store, const QVariantHash& fields);

}  // namespace printing
