#pragma once

#include <QString>
#include <QVariant>

#include <functional>

class QIODevice;

// The spreadsheet export: an HTML page in the spreadsheet program's own dialect, GBK, CR LF,
// one table row of field names and one row per record.
namespace exchange {

// Told after the head lines (0) and after each record's row, with the total of records.
using ExportProgress = std::function<void(int done, int total)>;

// Writes every record of the record file at sourcePath to `out`, one record at a time.
// False, with the reason, when the file cannot be read or any write fails.
bool WriteSpreadsheet(const QString& sourcePath, QIODevice& out, const ExportProgress& progress,
                      QString* error);

// A value as its cell shows it: dates in the program's date-time form, yes/no as 是/否,
// numbers in decimal; "&", "<", ">" and '"' as entities so that data never becomes markup.
QString cellText(const QVariant& value);

}  // namespace exchange
