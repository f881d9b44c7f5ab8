/*
 * Turns the records of the store's current file into a printable register with four fixed rows
 * above one row per record. The layout comes first, from its file or from built-in measures; then
 * the records are listed as read rows backed by a reader that remembers which file it belongs to.
 * Only after that is "bb" made current, and its settings supply the title, fonts and margins. The
 * order matters: the reader has to be made while the record file is still current, and later
 * format calls overwrite parts of earlier, wider ones.
 */
#include "reports/core/Register.h"

#include "store/core/RecordStore.h"
#include "store/core/Text.h"

#include <array>

namespace reports {
namespace {

struct Column {
    const char* field;
    const char* header;
    int width;
    bool date;
};

// The position in this table is the register's column, and the reader uses the same index. The
// widths add up to 2720, so on landscape A4 (2970 wide) the side margins may total 250 before the
// register is scaled down.
const std::array<Column, kRegisterColumns> kColumns{{
    {"出生编号", "编  号", 150, false},
    {"新生儿姓名", "姓  名", 140, false},
    {"性别", "性别", 50, false},
    {"出生医院", "出生地点", 320, false},
    {"出生时间", "出生时间", 200, true},
    {"签发日期", "发证日期", 200, true},
    {"出生证编号", "出生证号码", 200, false},
    {"母亲姓名", "母  亲", 140, false},
    {"母亲身份证号", "母亲身份证号", 340, false},
    {"父亲姓名", "父  亲", 140, false},
    {"父亲身份证号", "父亲身份证号", 340, false},
    {"家庭住址", "家庭住址", 360, false},
    {"备注", "备 注", 140, false},
}};

constexpr int kHeaderRow = 3;

// Reads the 13 cells of a run of records of the file current when it was made, straight from
// the stored UTF-8, without moving the file's current record.
class RegisterReader {
public:
    // Takes the alias and field positions now, because the store's current file changes later
    // while reads still go to this one. A position counts from 1; 0 stays for a field the file
    // does not have, and its column is left empty.
    explicit RegisterReader(const store::RecordStore& store)
        : m_store(&store), m_alias(store.currentAlias()) {
        const store::FieldList fields = store.fields();
        for (int c = 0; c < kRegisterColumns; ++c) {
            const QString name = QString::fromUtf8(kColumns[c].field);
            m_names << name;
            for (int i = 0; i < fields.size(); ++i) {
                if (fields[i].name == name) {
                    m_positions[c] = i + 1;
                    m_kinds[c] = fields[i].kind;
                }
            }
        }
    }

    // Fills cells in steps of 13, one step per record, so they line up with the grid's rows only
    // when the grid has 13 columns. The vector must already have its full size: nothing is
    // appended, and cells past its end are skipped.
    bool operator()(int first, int count, std::vector<QString>* cells, QString* error) const {
        size_t cell = 0;
        return m_store->scanRange(
            m_alias, first, count,
            [&](int, const store::Record& record) {
                // The cell index advances together with the column, also on continue, so a missing
                // field does not shift the texts after it.
                for (int c = 0; c < kRegisterColumns; ++c, ++cell) {
                    const int position = m_positions[c];
                    if (position == 0 || cell >= cells->size())
                        continue;
                    QString& text = (*cells)[cell];
                    if (m_kinds[c] == store::FieldKind::Text) {
                        const QByteArrayView utf8 = record.utf8(position);
                        text = QString::fromUtf8(utf8.data(), utf8.size());
                    } else if (m_kinds[c] == store::FieldKind::DateTime) {
                        // Dates without a local date-time: that would cost a time-zone
                        // conversion.
                        text = registerDate(record.date(position));
                    } else {
                        text = record.value(position).toString();
                    }
                }
                return true;
            },
            m_names, error);
    }

private:
    // Not owned. The grid keeps this reader for as long as it lists the rows, so the store must
    // live at least that long.
    const store::RecordStore* m_store;
    QString m_alias;
    QStringList m_names;
    std::array<int, kRegisterColumns> m_positions{};
    std::array<store::FieldKind, kRegisterColumns> m_kinds{};
};
constexpr int kSummaryRow = 4;

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

ReportSettings ReportSettings::read(const store::RecordStore& store) {
    ReportSettings s;
    s.title = store.readText(text("标题"));
    s.titleSize = store.readInt(text("标题字号"));
    s.unit = store.readText(text("单位"));
    s.unitSize = store.readInt(text("单位字号"));
    s.titleFace = store.readText(text("标题字体"));
    s.unitFace = store.readText(text("单位字体"));
    s.tableFace = store.readText(text("报表字体"));
    s.tableSize = store.readInt(text("报表字号"));
    s.top = store.readInt(text("上边距"));
    s.bottom = store.readInt(text("下边距"));
    s.left = store.readInt(text("左边距"));
    s.right = store.readInt(text("右边距"));
    return s;
}

// Margins run top, bottom, left, right here, unlike PageSetup's left, top, right, bottom.
QVariantList ReportSettings::values() const {
    return {title,     titleSize, unit, unitSize, titleFace, unitFace,
            tableFace, tableSize, top,  bottom,   left,      right};
}

// The size is set first because it resets everything else, and because heights, widths and merges
// outside the grid are ignored or cut. Rows 2 and 4 are split after column 11: a long text on the
// left, a short one in the merged columns 12 and 13.
void buildDefaultLayout(ReportGrid& grid) {
    grid.setSize(4, kRegisterColumns);
    const int heights[] = {100, 60, 100, 60};
    for (int row = 1; row <= 4; ++row)
        grid.setRowHeight(row, 1, heights[row - 1]);
    for (int c = 0; c < kRegisterColumns; ++c)
        grid.setColumnWidth(c + 1, 1, kColumns[c].width);
    grid.merge(1, 1, 1, 13);
    grid.merge(2, 1, 1, 11);
    grid.merge(2, 12, 1, 2);
    grid.merge(4, 1, 1, 11);
    grid.merge(4, 12, 1, 2);
}

void loadRegisterLayout(ReportGrid& grid, const QString& path) {
    if (grid.loadLayout(path))
        return;
    buildDefaultLayout(grid);
    // Whether the save and the second load work changes nothing: the default stays built.
    if (grid.saveLayout(path))
        grid.loadLayout(path);
}

// Limiting the year to 1900 to 9999 keeps it at four digits, which the fixed ten characters rely
// on. For 5 September 2003 the year's divisions give 2, 0, 0, 3, and month and day get their
// leading zeros: 2003/09/05.
QString registerDate(const QDate& date) {
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    if (!date.isValid() || y < 1900 || y > 9999)
        return {};
    // By hand: this runs twice for every listed record.
    const char text[] = {char('0' + y / 1000),
                         char('0' + y / 100 % 10),
                         char('0' + y / 10 % 10),
                         char('0' + y % 10),
                         '/',
                         char('0' + m / 10),
                         char('0' + m % 10),
                         '/',
                         char('0' + d / 10),
                         char('0' + d % 10)};
    // The array has no closing zero, so its length of 10 is passed along.
    return QString::fromLatin1(text, sizeof text);
}

int buildRegister(ReportGrid& grid, store::RecordStore& store, const QString& layoutPath,
                  const QString& description, const QDate& today) {
    loadRegisterLayout(grid, layoutPath);
    // Taken before the read rows are added, so it is the row of the first record: 5 with the
    // default layout.
    const int firstDataRow = grid.rowCount() + 1;

    // The records are read when their page is painted or printed; here they are only counted.
    const int count = store.recordCount();
    // Must come before "bb" is selected below, since the reader notes the file that is current
    // now.
    grid.addReadRows(count, RegisterReader(store));
    // The first page's records are read now: records that cannot be read give no register.
    if (count > 0 && (grid.cellText(firstDataRow, 1), !grid.readError().isEmpty()))
        return -1;

    // Without records the first data row lies past the grid's end, and these two calls change
    // nothing.
    grid.setAlignment(firstDataRow, 1, count, kRegisterColumns, AlignLeft);
    grid.setBorderStyle(firstDataRow, 1, count, kRegisterColumns, kRuled);
    grid.setBorderStyle(kHeaderRow, 1, 1, kRegisterColumns, kRuled);
    grid.setCellText(kSummaryRow, 1, QStringLiteral("    ") + description);

    // The settings are read from the current record of the current file, so both are set here.
    store.select(QStringLiteral("bb"));
    store.first();
    const ReportSettings settings = ReportSettings::read(store);
    const int lastRow = grid.rowCount();

    grid.setCellText(1, 1, settings.title);
    grid.setFontSize(1, 1, 1, 1, settings.titleSize);
    grid.setAlignment(1, 1, 1, 1, AlignCentre);
    grid.setFontFace(1, 1, 1, 1, settings.titleFace);

    // Covers every row below the title, fixed and listed. It has to come before the unit's own
    // font, which replaces part of it in row 2.
    grid.setFontSize(2, 1, lastRow - 1, kRegisterColumns, settings.tableSize);
    grid.setFontFace(2, 1, lastRow - 1, kRegisterColumns, settings.tableFace);

    grid.setCellText(2, 1, QStringLiteral("单位：") + settings.unit);
    grid.setAlignment(2, 1, 1, 1, AlignLeft);
    grid.setFontFace(2, 1, 1, 1, settings.unitFace);
    // The size reaches column 12 and so also the print date, while the face above is set for
    // column 1 only: the date is shown in the table's face at the unit's size.
    grid.setFontSize(2, 1, 1, 12, settings.unitSize);

    grid.setAlignment(kHeaderRow, 1, 1, kRegisterColumns, AlignCentre);
    for (int c = 0; c < kRegisterColumns; ++c) {
        grid.setCellText(kHeaderRow, c + 1, text(kColumns[c].header));
    }

    // A merged block starts at its first cell, so the summary is set in column 1 and the count in
    // column 12.
    grid.setAlignment(kSummaryRow, 1, 1, 9, AlignLeft);
    grid.setAlignment(kSummaryRow, 12, 1, 1, AlignRight);
    grid.setCellText(
        kSummaryRow, 12,
        QStringLiteral("     共：") + QString::number(count) + QStringLiteral("人     "));

    grid.setCellText(2, 12, QStringLiteral("打印日期:") + store::formatDate(today));
    grid.setAlignment(2, 12, 1, 1, AlignRight);

    // The header row only takes effect together with its option flag; following pages then start
    // with row 3, the column captions.
    PageSetup page = grid.pageSetup();
    page.leftMargin = settings.left;
    page.topMargin = settings.top;
    page.rightMargin = settings.right;
    page.bottomMargin = settings.bottom;
    page.orientation = 2;
    page.paper = 1;
    page.options = PageNumbers | RepeatHeaderRow;
    page.headerRow = kHeaderRow;
    grid.setPageSetup(page);
    return count;
}

}  // namespace reports
