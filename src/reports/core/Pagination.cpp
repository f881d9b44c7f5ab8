/*
 * Splits a grid's rows into pages, all within the constructor. The margins are fitted to the paper
 * first; the content area they leave gives the scale from its width and, through that scale, the
 * room per page in grid units. Pages are then filled from the top, held rows one by one and read
 * rows by calculation, since those share one height. Only heights and widths are asked of the
 * grid, so no record is read here.
 */
#include "reports/core/Pagination.h"

#include <algorithm>

namespace reports {
namespace {

// Margins that leave no paper are narrowed to keep this much of it.
constexpr int kMinContent = 200;

void fitMargins(int paper, int& first, int& second) {
    first = std::clamp(first, 0, paper);
    second = std::clamp(second, 0, paper);
    const int excess = first + second + kMinContent - paper;
    if (excess > 0) {
        const int cut = std::min(first, (excess + 1) / 2);
        first -= cut;
        second = std::max(0, second - (excess - cut));
    }
}

}  // namespace

Pagination::Pagination(const ReportGrid& grid, const PageSetup& setup) : m_setup(setup) {
    const QSize paper = setup.paperSize();
    int left = setup.leftMargin;
    int right = setup.rightMargin;
    int top = setup.topMargin;
    int bottom = setup.bottomMargin;
    fitMargins(paper.width(), left, right);
    fitMargins(paper.height(), top, bottom);
    m_content = QRect(left, top, paper.width() - left - right, paper.height() - top - bottom);

    const int width = grid.totalWidth();
    if (width > m_content.width())
        m_scale = double(m_content.width()) / width;
    // Rows are measured unscaled, so the paper height is divided by the scale: at 0.5 a page takes
    // twice the grid length.
    const double room = m_content.height() / m_scale;

    const bool repeat = (setup.options & RepeatHeaderRow) && setup.headerRow >= 1 &&
                        setup.headerRow <= grid.rowCount();
    const int rows = grid.rowCount();
    const int held = rows - grid.readRowCount();
    int row = 1;
    // Runs at least once, so a grid without rows still gets one page, with firstRow 1 and lastRow
    // 0.
    do {
        Page page;
        double used = 0;
        // The header row is repeated only after it has gone by on an earlier page, and its height
        // comes off the room first.
        if (repeat && !m_pages.empty() && setup.headerRow < row) {
            page.headerRow = setup.headerRow;
            used = grid.rowHeight(setup.headerRow);
        }
        page.firstRow = row;
        // The page's first row is taken even when it is higher than the room; otherwise the loop
        // would never get past it.
        while (row <= rows && (row == page.firstRow || used + grid.rowHeight(row) <= room)) {
            used += grid.rowHeight(row);
            ++row;
            if (row > held && row <= rows) {
                // Read rows share one height: as many as fit, counted at once (and exactly as
                // adding them one by one would).
                const double height = grid.rowHeight(row);
                const qint64 left = rows - row + 1;
                // With a room of 1900, 320 used and read rows of 60, 26 more fit. The clamp gives
                // 0 when a high first row has already overrun the room, and the two loops below
                // correct rounding in the division.
                qint64 fit =
                    height > 0 ? std::clamp<qint64>(qint64((room - used) / height), 0, left) : left;
                while (fit > 0 && used + double(fit) * height > room)
                    --fit;
                while (fit < left && used + double(fit + 1) * height <= room)
                    ++fit;
                used += double(fit) * height;
                row += int(fit);
                break;
            }
        }
        page.lastRow = row - 1;
        m_pages.push_back(page);
    } while (row <= rows);
}

}  // namespace reports
