#pragma once

#include "reports/core/ReportGrid.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>

namespace store {
class RecordStore;
}

namespace reports {

inline constexpr int kRegisterColumns = 13;

// The report-settings record ("bb").
struct ReportSettings {
    QString title;
    int titleSize = 0;
    QString unit;
    int unitSize = 0;
    QString titleFace;
    QString unitFace;
    QString tableFace;
    int tableSize = 0;
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;

    // Reads the current record of the current file, which must be "bb".
    static ReportSettings read(const store::RecordStore& store);
    // All twelve values in the file's field order.
    QVariantList values() const;
};

// The register's fixed rows and columns as built when the layout file is missing.
void buildDefaultLayout(ReportGrid& grid);
// Loads the layout file; one that does not load is replaced by the default layout, saved and
// loaded again.
void loadRegisterLayout(ReportGrid& grid, const QString& path);
// A date as the register lists it: 2003/09/05; empty for the empty date-time.
QString registerDate(const QDate& date);

// Builds the register of every record of the store's current file into the grid: layout,
// one row per record, the fixed rows' texts, the fonts of the report settings and the page
// set-up. The records' rows are read rows of the grid (read from that file when asked for);
// those of the first page are read here. Leaves "bb" current. Answers the number of records
// listed, or -1 when the first page's records could not be read (grid.readError() says why).
int buildRegister(ReportGrid& grid, store::RecordStore& store, const QString& layoutPath,
                  const QString& description, const QDate& today);

}  // namespace reports
