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
    QString paper;        // 纸张: A4, B4, A3 or 自定义; empty in files from before the choice
    int paperWidth = 0;   // 纸宽: the custom paper's width in mm, as it lies in landscape
    int paperHeight = 0;  // 纸高
};

// Makes the print-settings file current at its record. A file from before the paper choice
// gets the paper fields added (empty: A4).
bool selectPrintSettings(store::RecordStore& store);
// Reads the current record of the (current) print-settings file.
PrintSettingsRecord readPrintSettings(const store::RecordStore& store);
// Writes the named fields into the current record and leaves every other field as it is.
bool writePrintSettings(store::RecordStore& store, const QVariantHash& fields);

}  // namespace printing
