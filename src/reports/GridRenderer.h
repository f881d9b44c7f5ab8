#pragma once

#include "reports/core/Pagination.h"
#include "reports/core/ReportGrid.h"

#include <QRectF>

class QPainter;
class QPrinter;

namespace reports {

// Paints a grid page by page onto any QPainter: ruled cells, merged blocks, fonts and
// alignment, the header row again on following pages, page numbers in the bottom margin.
class GridRenderer {
public:
    explicit GridRenderer(const ReportGrid& grid) : GridRenderer(grid, grid.pageSetup()) {}
    GridRenderer(const ReportGrid& grid, const PageSetup& setup);

    const Pagination& pagination() const { return m_pages; }
    int pageCount() const { return m_pages.pageCount(); }

    // Paints page index (from 0) onto the paper, given as a rectangle in the painter's
    // coordinates; lengths follow from the paper's width. The page is laid out on the paper
    // alone (text too wide for its cell wraps the same way at any size), so a preview shows
    // exactly what prints.
    void paintPage(QPainter& painter, int index, const QRectF& paper) const;
    // Sets the printer's paper and orientation from the grid's page set-up.
    void setUpPrinter(QPrinter& printer) const;

private:
    const ReportGrid& m_grid;
    Pagination m_pages;
};

}  // namespace reports
