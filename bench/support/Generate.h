#pragma once

#include <QString>
#include <QVariantList>

struct sqlite3_stmt;

namespace bench {

// "INSERT INTO bd_records(f1 … f48) VALUES(? …)", the bare SQLite way to add a birth record.
QString insertSql();
// Binds the 48 values of a birth record to parameters 1 to 48 in the stored forms.
void bindRecord(sqlite3_stmt* stmt, const QVariantList& values);

// One generated birth record (48 values in field order), the same for the same index.
QVariantList birthRecord(int index);

// Writes a new birth-record file at path holding count generated records (ten years of a large
// maternity hospital), in one transaction. Replaces an existing file.
bool generateBirthRecords(const QString& path, int count);

// A complete data folder (the five files seeded as on first start) whose "sj" holds count
// generated records.
bool generateDataFolder(const QString& dataRoot, int count);

}  // namespace bench
