#pragma once

#include "exchange/core/Spreadsheet.h"

#include <QString>

class QIODevice;

// The workbook export: one .xlsx sheet with a bold, frozen header row of field names under an
// autofilter and one row per record. Texts stay text cells, so identity numbers keep every
// digit; date-times are date cells, integers numbers, yes/no 是/否.
namespace exchange {

// Writes every record of the record file at sourcePath to `out`, one record at a time, in the
// workbook library's constant-memory mode. False, with the reason, when the file cannot be
// read or any write fails.
bool WriteWorkbook(const QString& sourcePath, QIODevice& out, const ExportProgress& progress,
                   QString* error);

}  // namespace exchange
