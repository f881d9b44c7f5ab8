#pragma once

#include <QString>
#include <QVariantList>

namespace bench {

// One generated birth record (48 values in field order), the same for the same index.
QVariantList birthRecord(int index);

// Writes a new birth-record file at path holding count generated records (ten years of a large
// maternity hospital), in one transaction. Replaces an existing file.
bool generateBirthRecords(const QString& path, int count);

// A complete data folder (the five files seeded as on first start) whose "sj" holds count
// generated records.
bool generateDataFolder(const QString& dataRoot, int count);

}  // namespace bench
