/*
 * Tests a report grid, the text form of its layout, and the way its rows break into pages. Rows
 * and columns count from 1, and a range is given as row, column, row count and column count. Each
 * test builds its own grids, sets sizes, merges, formats or margins, and reads them back; the
 * paging tests build a Pagination from a grid whose page setup is already in place. The later
 * tests append rows whose texts come from a reader callback. FakeReader logs what was asked of it,
 * so those tests can check when the grid goes to its source as well as what it shows.
 */
#include "reports/core/Pagination.h"
#include "reports/core/Register.h"
#include "reports/core/ReportGrid.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QTest>

using reports::CellRange;
using reports::Pagination;
using reports::ReportGrid;

// Lets CellRange travel through the QVariant-based columns of QTest, so it has to stand before the
// first addColumn<CellRange> and QFETCH.
Q_DECLARE_METATYPE(CellRange)

class ReportGridTest : public QObject {
    Q_OBJECT

private slots:
    // QTest runs the private slots in the order declared here. A slot with the suffix _data runs
    // before the test of the same name and fills its table, so the two names must be changed
    // together.
    void mergesEndAtTheGridEdge_data();
    void mergesEndAtTheGridEdge();
    void formatsCoverTheirRangeOnly();
    void cellTextsSurviveRewritesAndGrowth();
    void layoutRoundTripsThroughItsText();
    void badLayoutTextChangesNothing_data();
    void badLayoutTextChangesNothing();
    void pagesBreakByHeightsAndMargins_data();
    void pagesBreakByHeightsAndMargins();
    void tallRowsAndNarrowPaperStillPaginate();
    void readRowsAreReadABlockAtATime();
    void readRowsShareHeightAndFormats();
    void readRowsPaginateAsHeldRows_data();
    void readRowsPaginateAsHeldRows();
    void readFailureLeavesEmptyTextsAndItsReason();

private:
    // Shared by the whole test object; its root() is the folder the layout file is written to.
    test::TestEnv m_env;
};

void ReportGridTest::mergesEndAtTheGridEdge_data() {
    QTest::addColumn<CellRange>("asked");
    QTest::addColumn<CellRange>("kept");
    QTest::newRow("inside") << CellRange{2, 1, 1, 11} << CellRange{2, 1, 1, 11};
    QTest::newRow("past column 13") << CellRange{1, 1, 1, 40} << CellRange{1, 1, 1, 13};
    // Only the part on the grid is kept: columns 12 to 16 are asked for and the grid ends at 13,
    // so two columns remain. In the next row, rows 3 to 11 shrink to rows 3 and 4 in the same way.
    QTest::newRow("from column 12 on") << CellRange{2, 12, 1, 5} << CellRange{2, 12, 1, 2};
    QTest::newRow("past the last row") << CellRange{3, 2, 9, 2} << CellRange{3, 2, 2, 2};
}

void ReportGridTest::mergesEndAtTheGridEdge() {
    QFETCH(CellRange, asked);
    QFETCH(CellRange, kept);
    ReportGrid grid;
    grid.setSize(4, 13);
    grid.merge(asked.row, asked.column, asked.rowCount, asked.columnCount);
    QCOMPARE(grid.merges().size(), size_t(1));
    QCOMPARE(grid.merges().front(), kept);
    // Asking at the far corner shows that the block covers its whole range and not just its first
    // cell. The check after it needs a block that starts right of column 1, as otherwise cell
    // (row, 1) lies inside the block; the first two data rows skip it.
    QCOMPARE(grid.blockAt(kept.lastRow(), kept.lastColumn()), kept);
    // A cell outside the block is its own block.
    if (kept.column > 1)
        QCOMPARE(grid.blockAt(kept.row, 1), (CellRange{kept.row, 1, 1, 1}));
}

void ReportGridTest::formatsCoverTheirRangeOnly() {
    ReportGrid grid;
    grid.setSize(3, 4);
    grid.setAlignment(2, 2, 1, 10, reports::AlignRight);
    grid.setBorderStyle(1, 1, 2, 2, reports::kRuled);
    // Ranges may run off the 3 by 4 grid. This one asks for rows 3 to 7 and columns 4 to 8, and
    // only cell (3, 4) takes the size.
    grid.setFontSize(3, 4, 5, 5, 60);
    grid.setFontFace(2, 1, 2, 1, QStringLiteral("黑体"));
    grid.setAlignment(1, 1, 1, 1, 99);  // not an alignment code: ignored

    struct Expect {
        int row, column, alignment, border, size;
        const char* face;
    };
    // Cells picked on both sides of each range's edge. (2,2) lies in the alignment and the border
    // range, (2,4) only in the first, (2,1) in the border and the face range. (1,3) is touched by
    // none and shows the plain values: left, no border, 35, 宋体.
    const Expect cells[] = {
        {1, 1, reports::AlignLeft, reports::kRuled, 35, "宋体"},
        {2, 2, reports::AlignRight, reports::kRuled, 35, "宋体"},
        {2, 4, reports::AlignRight, 0, 35, "宋体"},
        {2, 1, reports::AlignLeft, reports::kRuled, 35, "黑体"},
        {3, 1, reports::AlignLeft, 0, 35, "黑体"},
        {3, 4, reports::AlignLeft, 0, 60, "宋体"},
        {1, 3, reports::AlignLeft, 0, 35, "宋体"},
    };
    for (const Expect& e : cells) {
        // QVERIFY2 prints this on failure; without it a failing line in the loop would not tell
        // which cell was wrong.
        const QByteArray where = QByteArray::number(e.row) + "," + QByteArray::number(e.column);
        QVERIFY2(grid.alignment(e.row, e.column) == e.alignment, where);
        QVERIFY2(grid.borderStyle(e.row, e.column) == e.border, where);
        QVERIFY2(grid.fontSize(e.row, e.column) == e.size, where);
        QVERIFY2(grid.fontFace(e.row, e.column) == QString::fromUtf8(e.face), where);
    }
    // Rows added later start plain, at the default height.
    grid.addRow();
    QCOMPARE(grid.rowCount(), 4);
    QCOMPARE(grid.rowHeight(4), ReportGrid::kDefaultRowHeight);
    QCOMPARE(grid.borderStyle(4, 1), 0);
}

void ReportGridTest::cellTextsSurviveRewritesAndGrowth() {
    ReportGrid grid;
    grid.setSize(1, 3);
    grid.setCellText(1, 1, QStringLiteral("出生医院"));
    grid.setCellText(1, 2, QStringLiteral("男"));
    // One text is replaced by a shorter one and its neighbour by a longer one, so a rewrite that
    // spilled over or left a tail behind would show in the checks below.
    grid.setCellText(1, 1, QStringLiteral("短"));
    grid.setCellText(1, 2, QStringLiteral("比原来长得多的文字"));
    grid.setCellText(9, 9, QStringLiteral("nowhere"));
    // Neither the text set at (9, 9) nor this reservation may add rows. The loop shows it: its
    // first addRow makes row 2, which must read "0", and its last makes row 1001, which must read
    // "999".
    grid.reserveRows(1000);
    for (int i = 0; i < 1000; ++i) {
        grid.addRow();
        grid.setCellText(grid.rowCount(), 3, QString::number(i));
    }
    QCOMPARE(grid.cellText(1, 1), QStringLiteral("短"));
    QCOMPARE(grid.cellText(1, 2), QStringLiteral("比原来长得多的文字"));
    QCOMPARE(grid.cellText(1, 3), QString());
    QCOMPARE(grid.cellText(2, 3), QStringLiteral("0"));
    QCOMPARE(grid.cellText(1001, 3), QStringLiteral("999"));
    QCOMPARE(grid.cellText(1002, 3), QString());
}

void ReportGridTest::layoutRoundTripsThroughItsText() {
    ReportGrid built;
    reports::buildDefaultLayout(built);
    QCOMPARE(built.totalWidth(), 2720);
    const QString path = m_env.root() + QStringLiteral("/layout.qh");
    QVERIFY(built.saveLayout(path));

    ReportGrid loaded;
    // The target starts with another size and a text of its own, so the checks below prove that
    // loading replaces the old grid instead of adding to it.
    loaded.setSize(7, 2);
    loaded.setCellText(1, 1, QStringLiteral("old"));
    QVERIFY(loaded.loadLayout(path));
    QCOMPARE(loaded.rowCount(), 4);
    QCOMPARE(loaded.columnCount(), 13);
    for (int r = 1; r <= 4; ++r)
        QCOMPARE(loaded.rowHeight(r), built.rowHeight(r));
    for (int c = 1; c <= 13; ++c)
        QCOMPARE(loaded.columnWidth(c), built.columnWidth(c));
    QCOMPARE(loaded.merges(), built.merges());
    QCOMPARE(loaded.cellText(1, 1), QString());
}

void ReportGridTest::badLayoutTextChangesNothing_data() {
    QTest::addColumn<QByteArray>("text");
    // A valid first line, so that the rows built on it are refused for what follows it and not for
    // the header.
    const QByteArray head = "birthdesk-report-layout 1\n";
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("foreign header") << QByteArray("size 4 13\n");
    QTest::newRow("no size") << head + "heights 100\n";
    QTest::newRow("too few heights") << head + "size 2 2\nheights 100\n";
    QTest::newRow("negative width") << head + "size 1 2\nwidths 100 -5\n";
    QTest::newRow("word for a number") << head + "size 1 2\nwidths 100 wide\n";
    // The merge starts in row 3 of a grid of two rows, so no part of it is on the grid. A merge
    // that only ends past the edge is a different case, covered for merge() above.
    QTest::newRow("merge off the grid") << head + "size 2 2\nmerge 3 1 1 2\n";
    QTest::newRow("unknown line") << head + "size 2 2\ncolour red\n";
    QTest::newRow("too many columns") << head + "size 2 100000\n";
    // The length is given because the first byte is zero: read as a C string, this would be empty
    // and repeat the first row of the table.
    QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff", 4);
}

void ReportGridTest::badLayoutTextChangesNothing() {
    QFETCH(QByteArray, text);
    ReportGrid grid;
    reports::buildDefaultLayout(grid);
    // A text and the default layout stand in the grid before the load. Several of the bad texts
    // carry a good size line before the bad one, so a loader that applied lines as it read them
    // would leave 1 or 2 rows here instead of 4.
    grid.setCellText(1, 1, QStringLiteral("kept"));
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    QVERIFY(!grid.loadLayout(buffer));
    QCOMPARE(grid.rowCount(), 4);
    QCOMPARE(grid.totalWidth(), 2720);
    QCOMPARE(grid.merges().size(), size_t(5));
    QCOMPARE(grid.cellText(1, 1), QStringLiteral("kept"));
}

void ReportGridTest::pagesBreakByHeightsAndMargins_data() {
    // A4 landscape is 2100 tall; the fixed rows take 320, the header row 100, data rows 60.
    QTest::addColumn<int>("top");
    // Worked through for the default margins: 2100 - 80 - 150 = 1870. The first page has (1870 -
    // 320) / 60 = 25 whole rows after the 4 fixed ones, so it ends at row 29. A following page has
    // (1870 - 100) / 60 = 29, so it ends at row 58, and the last 10 of the 64 rows end at row 68.
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("dataRows");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<QList<int>>("firstRows");
    QTest::addColumn<QList<int>>("lastRows");
    // Room 1870: 25 data rows under the fixed rows, 29 under a repeated header.
    QTest::newRow("default margins")
        << 80 << 150 << 64 << true << QList<int>{1, 30, 59} << QList<int>{29, 58, 68};
    // Without the header again a following page holds 31 data rows.
    QTest::newRow("no repeat") << 80 << 150 << 64 << false << QList<int>{1, 30, 61}
                               << QList<int>{29, 60, 68};
    // Room 1100: exactly 13 rows fill the first page, then 16 per page.
    QTest::newRow("wide margins") << 500 << 500 << 40 << true << QList<int>{1, 18, 34}
                                  << QList<int>{17, 33, 44};
    // Without data rows there is still one page, holding the four fixed rows.
    QTest::newRow("no records") << 80 << 150 << 0 << true << QList<int>{1} << QList<int>{4};
}

void ReportGridTest::pagesBreakByHeightsAndMargins() {
    QFETCH(int, top);
    QFETCH(int, bottom);
    QFETCH(int, dataRows);
    QFETCH(bool, repeat);
    QFETCH(QList<int>, firstRows);
    QFETCH(QList<int>, lastRows);
    ReportGrid grid;
    reports::buildDefaultLayout(grid);
    grid.addRows(dataRows);
    reports::PageSetup page;
    page.orientation = 2;
    page.topMargin = top;
    page.bottomMargin = bottom;
    page.leftMargin = 75;
    page.rightMargin = 50;
    // The header row stays set to 3 in both cases; the option alone decides whether it is
    // repeated.
    page.options = repeat ? reports::RepeatHeaderRow : 0;
    page.headerRow = 3;
    grid.setPageSetup(page);

    const Pagination pages(grid);
    // The paper leaves 2970 - 75 - 50 = 2845 for a grid 2720 wide. It fits, so the grid is neither
    // shrunk nor stretched and the heights in the table hold as they are.
    QCOMPARE(pages.scale(), 1.0);
    QList<int> firsts, lasts;
    for (int i = 0; i < pages.pageCount(); ++i) {
        firsts << pages.page(i).firstRow;
        lasts << pages.page(i).lastRow;
        // The first page reports 0 even with repeating on, because row 3 is already among its own
        // rows.
        QCOMPARE(pages.page(i).headerRow, (repeat && i > 0) ? 3 : 0);
    }
    QCOMPARE(firsts, firstRows);
    QCOMPARE(lasts, lastRows);
}

void ReportGridTest::tallRowsAndNarrowPaperStillPaginate() {
    ReportGrid grid;
    grid.setSize(3, 2);
    // Sets columns 1 and 2 to 3000 each, which makes the total of 6000 that the scale is checked
    // against.
    grid.setColumnWidth(1, 2, 3000);  // twice the width of portrait A4 inside the margins
    grid.setRowHeight(2, 1, 9000);
    reports::PageSetup page;
    page.topMargin = 3000;  // margins past the paper keep some paper to print on
    page.bottomMargin = 3000;
    grid.setPageSetup(page);
    const Pagination pages(grid);
    QVERIFY(pages.contentRect().height() > 0);
    QVERIFY(pages.contentRect().bottom() < page.paperSize().height());
    QCOMPARE(pages.scale(), pages.contentRect().width() / 6000.0);
    // Every row lands on some page, the over-tall one alone.
    QVERIFY(pages.pageCount() >= 2);
    QCOMPARE(pages.page(0).firstRow, 1);
    QCOMPARE(pages.page(pages.pageCount() - 1).lastRow, 3);
    // With the first page starting at row 1 and the last ending at row 3, pages that follow on
    // without a gap or overlap hold each row exactly once.
    for (int i = 1; i < pages.pageCount(); ++i) {
        QCOMPARE(pages.page(i).firstRow, pages.page(i - 1).lastRow + 1);
    }
}

namespace {

// Read rows whose cell (n, c) reads "n:c"; every read asked for is noted as first and count.
struct FakeReader {
    // A pointer, so that copies of the reader write to the same log. The vector belongs to the
    // test and must outlive the reads.
    std::vector<std::pair<int, int>>* reads;
    int columns;
    // Numbers n count read rows from 1, not grid rows. The vector must arrive sized for count
    // rows, as cells are written by index, row after row: with 13 columns and first = 1, cell
    // "2:3" goes to 1 * 13 + 2 = 15.
    bool operator()(int first, int count, std::vector<QString>* cells, QString*) const {
        reads->emplace_back(first, count);
        for (int n = first; n < first + count; ++n) {
            for (int c = 1; c <= columns; ++c) {
                (*cells)[size_t(n - first) * size_t(columns) + size_t(c - 1)] =
                    QStringLiteral("%1:%2").arg(n).arg(c);
            }
        }
        return true;
    }
};

}  // namespace

void ReportGridTest::readRowsAreReadABlockAtATime() {
    ReportGrid grid;
    grid.setSize(4, 13);
    grid.setCellText(4, 2, QStringLiteral("held"));
    std::vector<std::pair<int, int>> reads;
    // Grid row 4 + n shows read row n. Adding the rows only raises the row count; the log must
    // stay empty until a cell is asked for.
    grid.addReadRows(1000000, FakeReader{&reads, 13});
    QCOMPARE(grid.rowCount(), 1000004);
    QVERIFY(reads.empty());

    const int block = ReportGrid::kReadBlock;
    QCOMPARE(grid.cellText(4, 2), QStringLiteral("held"));
    QCOMPARE(grid.cellText(5, 1), QStringLiteral("1:1"));
    // The last row of the first block, so this must not cause a second read.
    QCOMPARE(grid.cellText(4 + block, 13), QStringLiteral("%1:13").arg(block));
    // A page straddling two blocks reads each once, however often its cells are asked for.
    QCOMPARE(grid.cellText(5 + block, 7), QStringLiteral("%1:7").arg(block + 1));
    // Goes back to the first block and then to the second again. A grid that kept only one block
    // would read both a second time, and the log would hold more than two entries.
    QCOMPARE(grid.cellText(6, 3), QStringLiteral("2:3"));
    QCOMPARE(grid.cellText(6 + block, 3), QStringLiteral("%1:3").arg(block + 2));
    const std::vector<std::pair<int, int>> twoBlocks{{1, block}, {block + 1, block}};
    QCOMPARE(reads, twoBlocks);

    // The last block holds what is left; nothing past the last row is read.
    QCOMPARE(grid.cellText(1000004, 13), QStringLiteral("1000000:13"));
    // Whole division gives the start of the last block and the remainder its length. With a block
    // of 300 that would be row 999901 and 100 rows. The formula needs a block size that does not
    // divide 1000000 evenly.
    QCOMPARE(reads.back(), std::make_pair(1000000 / block * block + 1, 1000000 % block));
    QCOMPARE(grid.cellText(1000005, 1), QString());
    QCOMPARE(reads.size(), size_t(3));
    QVERIFY(grid.readError().isEmpty());

    // Texts of read rows are not set, and a new size drops them.
    grid.setCellText(5, 1, QStringLiteral("x"));
    QCOMPARE(grid.cellText(5, 1), QStringLiteral("1:1"));
    // The size is the same as before, yet the read rows go, and with them the texts they supplied.
    grid.setSize(4, 13);
    QCOMPARE(grid.rowCount(), 4);
    QCOMPARE(grid.cellText(5, 1), QString());
}

void ReportGridTest::readRowsShareHeightAndFormats() {
    ReportGrid grid;
    grid.setSize(2, 3);
    std::vector<std::pair<int, int>> reads;
    grid.addReadRows(5000, FakeReader{&reads, 3});
    // A range over held and read rows: the held rows in it, and every read row.
    grid.setFontSize(2, 2, 3, 2, 44);
    grid.setBorderStyle(3, 1, 5000, 3, reports::kRuled);
    grid.setFontFace(1, 3, 5002, 1, QStringLiteral("黑体"));
    // A single read cell is enough to align column 2 in all read rows, while held row 2 stays
    // left-aligned.
    grid.setAlignment(4, 2, 1, 1, reports::AlignRight);
    // Covers held row 2 and the first read row, which gives all 5000 read rows the height 77.
    grid.setRowHeight(2, 2, 77);
    for (int row : {3, 4, 2500, 5002}) {
        QCOMPARE(grid.fontSize(row, 1), ReportGrid::kDefaultFontSize);
        QCOMPARE(grid.fontSize(row, 2), 44);
        QCOMPARE(grid.fontSize(row, 3), 44);
        QCOMPARE(grid.borderStyle(row, 2), reports::kRuled);
        QCOMPARE(grid.fontFace(row, 3), QStringLiteral("黑体"));
        QCOMPARE(grid.alignment(row, 2), int(reports::AlignRight));
        QCOMPARE(grid.rowHeight(row), 77);
    }
    QCOMPARE(grid.fontSize(1, 2), ReportGrid::kDefaultFontSize);
    QCOMPARE(grid.fontSize(2, 2), 44);
    QCOMPARE(grid.borderStyle(2, 2), 0);
    QCOMPARE(grid.fontFace(1, 3), QStringLiteral("黑体"));
    QCOMPARE(grid.alignment(2, 2), int(reports::AlignLeft));
    QCOMPARE(grid.rowHeight(1), ReportGrid::kDefaultRowHeight);
    QCOMPARE(grid.rowHeight(2), 77);
    QCOMPARE(grid.rowHeight(5003), 0);
    // Formats and heights are known without the reader, so none of the checks above may have
    // caused a read.
    QVERIFY(reads.empty());
}

void ReportGridTest::readRowsPaginateAsHeldRows_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("rowHeight");
    QTest::newRow("landscape") << 2 << ReportGrid::kDefaultRowHeight;
    // The grid is scaled down onto the narrower paper: the room is no whole number.
    QTest::newRow("portrait, scaled") << 1 << ReportGrid::kDefaultRowHeight;
    // With height 0 a page never fills up, and a row count worked out as room divided by height
    // would have nothing to divide by. The next case is the other extreme: 5000 against a room of
    // 1870, where a row must still be placed for paging to move on.
    QTest::newRow("rows of no height") << 2 << 0;
    QTest::newRow("rows taller than a page") << 2 << 5000;
}

// Read rows break into pages exactly where the same rows held by the grid would.
void ReportGridTest::readRowsPaginateAsHeldRows() {
    QFETCH(int, orientation);
    QFETCH(int, rowHeight);
    // Gives both grids the same layout and page setup, so they differ only in where the data rows
    // come from.
    const auto layout = [&](ReportGrid& grid, int held) {
        reports::buildDefaultLayout(grid);
        grid.addRows(held);
        reports::PageSetup page;
        page.orientation = orientation;
        page.topMargin = 80;
        page.bottomMargin = 150;
        page.leftMargin = 75;
        page.rightMargin = 50;
        page.options = reports::RepeatHeaderRow;
        page.headerRow = 3;
        grid.setPageSetup(page);
    };
    ReportGrid held;
    layout(held, 3001);
    ReportGrid read;
    layout(read, 0);
    std::vector<std::pair<int, int>> reads;
    // Added after the layout is built, because setting a size drops read rows.
    read.addReadRows(3001, FakeReader{&reads, 13});
    held.setRowHeight(5, 3001, rowHeight);
    read.setRowHeight(5, 3001, rowHeight);
    const Pagination a(held);
    const Pagination b(read);
    QCOMPARE(b.pageCount(), a.pageCount());
    // Guards against two equal but trivial results. Portrait at the default height has the fewest
    // pages of the tall cases, about 50; rows of no height may all share one page.
    QVERIFY(a.pageCount() > (rowHeight ? 40 : 0));
    for (int i = 0; i < a.pageCount(); ++i) {
        QCOMPARE(b.page(i).headerRow, a.page(i).headerRow);
        QCOMPARE(b.page(i).firstRow, a.page(i).firstRow);
        QCOMPARE(b.page(i).lastRow, a.page(i).lastRow);
    }
    QVERIFY(reads.empty());
}

void ReportGridTest::readFailureLeavesEmptyTextsAndItsReason() {
    ReportGrid grid;
    grid.setSize(1, 2);
    int calls = 0;
    // One held row comes first, so grid row r shows read row r - 1. The first block succeeds and
    // the next one fails after writing a cell, which must not be shown. The 2000 rows have to
    // exceed kReadBlock, or the failing block would not exist.
    grid.addReadRows(2000, [&](int first, int, std::vector<QString>* cells, QString* error) {
        ++calls;
        if (first > ReportGrid::kReadBlock) {
            (*cells)[0] = QStringLiteral("half written");
            *error = QStringLiteral("磁盘错误");
            return false;
        }
        std::fill(cells->begin(), cells->end(), QStringLiteral("ok"));
        return true;
    });
    QCOMPARE(grid.cellText(2, 1), QStringLiteral("ok"));
    QVERIFY(grid.readError().isEmpty());
    const int failing = 2 + ReportGrid::kReadBlock;
    QCOMPARE(grid.cellText(failing, 1), QString());
    QCOMPARE(grid.readError(), QStringLiteral("磁盘错误"));
    // The failed block is not read again for each of its cells.
    QCOMPARE(grid.cellText(failing + 1, 2), QString());
    // One good read and one failed one.
    QCOMPARE(calls, 2);
    // The reason stays once later blocks read well.
    QCOMPARE(grid.cellText(3, 1), QStringLiteral("ok"));
    QCOMPARE(grid.readError(), QStringLiteral("磁盘错误"));
}

// The test class is declared in this source file, so the moc output has to be included after it;
// without that the Q_OBJECT members would be undefined.
QTEST_MAIN(ReportGridTest)
#include "tst_reportgrid.moc"
