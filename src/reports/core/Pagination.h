#pragma once

#include "reports/core/ReportGrid.h"

#include <QRect>

#include <vector>

namespace reports {

// Where a grid's rows break into pages: rows are never split, every page holds at least one
// row, and pages after the header row start with it again when the page set-up asks for it.
// Everything is in 0.1 mm; a grid wider than the space between the margins is scaled down.
class Pagination {
public:
    struct Page {
        int headerRow = 0;  // repeated above the rows, 0 for none
        int firstRow = 1;
        int lastRow = 0;  // below firstRow for a page without rows
    };

    explicit Pagination(const ReportGrid& grid) : Pagination(grid, grid.pageSetup()) {}
    Pagination(const ReportGrid& grid, const PageSetup& setup);

    int pageCount() const { return static_cast<int>(m_pages.size()); }
    // Page from 0.
    const Page& page(int index) const { return m_pages.at(static_cast<size_t>(index)); }
    // The area inside the margins, on the paper.
    QRect contentRect() const { return m_content; }
    const PageSetup& setup() const { return m_setup; }
    // Grid lengths times this give paper lengths (1 unless the grid is too wide).
    double scale() const { return m_scale; }

private:
    PageSetup m_setup;
    QRect m_content;
    double m_scale = 1.0;
    std::vector<Page> m_pages;
};

}  // namespace reports
