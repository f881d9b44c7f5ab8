#include "reports/GridRenderer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <map>

namespace reports {
namespace {

// Inner space between a cell's rule and its text, and the width of a rule (0.1 mm).
constexpr double kPadding = 5;
constexpr double kRule = 2;
constexpr int kPageNumberSize = 30;
constexpr double kLineSpacing = 1.3;

Qt::Alignment qtAlignment(int code) {
    const Qt::Alignment horizontal = code == AlignCentre  ? Qt::AlignHCenter
                                     : code == AlignRight ? Qt::AlignRight
                                                          : Qt::AlignLeft;
    return horizontal | Qt::AlignVCenter;
}

// A cheap upper estimate of the text's width in ems: CJK full width, the rest narrower.
double estimateEms(const QString& text) {
    double ems = 0;
    for (const QChar ch : text)
        ems += ch.unicode() >= 0x2e80 ? 1.0 : 0.62;
    return ems;
}

// The fonts of one page with their metrics on the painter's device.
class Fonts {
public:
    struct Entry {
        QFont font;
        double ascent = 0;
        double descent = 0;
    };
    explicit Fonts(QPaintDevice* device) : m_device(device) {}

    const Entry& get(const QString& face, int pixels) {
        const auto key = std::make_pair(face, pixels);
        auto it = m_fonts.find(key);
        if (it == m_fonts.end()) {
            Entry entry;
            // Faces named as on the original desk's systems fall back to the CJK fonts here.
            entry.font.setFamilies(
                {face, QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
            entry.font.setPixelSize(std::max(1, pixels));
            const QFontMetricsF metrics(entry.font, m_device);
            entry.ascent = metrics.ascent();
            entry.descent = metrics.descent();
            it = m_fonts.emplace(key, entry).first;
        }
        return it->second;
    }

private:
    QPaintDevice* m_device;
    std::map<std::pair<QString, int>, Entry> m_fonts;  // stable addresses
};

}  // namespace

GridRenderer::GridRenderer(const ReportGrid& grid, const PageSetup& setup)
    : m_grid(grid), m_pages(grid, setup) {}

void GridRenderer::paintPage(QPainter& painter, int index, const QRectF& paper) const {
    if (index < 0 || index >= pageCount())
        return;
    const QSize paperSize = m_pages.setup().paperSize();
    const double unit = paper.width() / paperSize.width();
    const double k = unit * m_pages.scale();
    const QRect content = m_pages.contentRect();
    const double left = paper.left() + content.left() * unit;
    const double top = paper.top() + content.top() * unit;

    const int columns = m_grid.columnCount();
    std::vector<double> x(static_cast<size_t>(columns) + 1, left);
    for (int c = 1; c <= columns; ++c)
        x[c] = x[c - 1] + m_grid.columnWidth(c) * k;

    const Pagination::Page& page = m_pages.page(index);
    std::vector<int> rows;
    if (page.headerRow)
        rows.push_back(page.headerRow);
    for (int r = page.firstRow; r <= page.lastRow; ++r)
        rows.push_back(r);
    std::vector<double> y(rows.size() + 1, top);
    for (size_t i = 0; i < rows.size(); ++i)
        y[i + 1] = y[i] + m_grid.rowHeight(rows[i]) * k;

    painter.save();
    QPen pen(Qt::black);
    pen.setWidthF(std::max(kRule * unit, 0.0));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    Fonts fonts(painter.device());

    for (size_t i = 0; i < rows.size(); ++i) {
        const int r = rows[i];
        for (int c = 1; c <= columns; ++c) {
            const CellRange block = m_grid.blockAt(r, c);
            if (c != block.column)
                continue;
            // A block spanning rows is drawn from its first row on this page.
            if (i > 0 && rows[i - 1] == r - 1 && block.row < r)
                continue;
            size_t end = i + 1;
            while (end < rows.size() && rows[end] == rows[end - 1] + 1 &&
                   rows[end] <= block.lastRow()) {
                ++end;
            }
            const QRectF cell(QPointF(x[block.column - 1], y[i]),
                              QPointF(x[block.lastColumn()], y[end]));
            if (cell.width() <= 0 || cell.height() <= 0)
                continue;
            if (m_grid.borderStyle(block.row, block.column) == kRuled)
                painter.drawRect(cell);

            const QString text = m_grid.cellText(block.row, block.column);
            if (text.isEmpty())
                continue;
            const int pixels = int(std::lround(m_grid.fontSize(block.row, block.column) * k));
            if (pixels < 1)
                continue;
            const QString face = m_grid.fontFace(block.row, block.column);
            const QRectF room = cell.adjusted(kPadding * k, 0, -kPadding * k, 0);
            int flags = int(qtAlignment(m_grid.alignment(block.row, block.column))) |
                        Qt::TextSingleLine | Qt::TextIncludeTrailingSpaces;
            const Fonts::Entry* font = &fonts.get(face, pixels);
            if (estimateEms(text) * pixels > room.width()) {
                // Too wide for its cell: wrap it when the row is tall enough, else shrink it,
                // rather than lose its end.
                const double wide =
                    QFontMetricsF(font->font, painter.device()).horizontalAdvance(text);
                const int lines = int(cell.height() / (pixels * kLineSpacing));
                if (wide > room.width()) {
                    if (lines >= 2 && wide <= room.width() * lines * 0.9) {
                        flags = (flags & ~Qt::TextSingleLine) | Qt::TextWrapAnywhere;
                    } else {
                        const double factor = std::max(0.5, room.width() / wide);
                        font = &fonts.get(face, std::max(1, int(pixels * factor)));
                    }
                }
            } else {
                flags |= Qt::TextDontClip;
            }
            painter.setFont(font->font);
            if ((flags & Qt::TextDontClip) && (flags & Qt::AlignLeft)) {
                // Most cells: one left-aligned line that fits; no layout pass needed.
                const double baseline = room.center().y() + (font->ascent - font->descent) / 2;
                painter.drawText(QPointF(room.left(), baseline), text);
            } else {
                painter.drawText(room, flags, text);
            }
        }
    }

    if (m_pages.setup().options & PageNumbers) {
        const int pixels = int(std::lround(kPageNumberSize * unit));
        painter.setFont(fonts.get(QStringLiteral("宋体"), std::max(1, pixels)).font);
        const double bottom = top + content.height() * unit;
        const QRectF footer(left, bottom, content.width() * unit, paper.bottom() - bottom);
        painter.drawText(footer, Qt::AlignCenter | Qt::TextDontClip,
                         QStringLiteral("第 %1 页，共 %2 页").arg(index + 1).arg(pageCount()));
    }
    painter.restore();
}

void GridRenderer::setUpPrinter(QPrinter& printer) const {
    const PageSetup& setup = m_pages.setup();
    printer.setFullPage(true);
    printer.setPageLayout(
        QPageLayout(QPageSize(setup.paper == 2 ? QPageSize::A3 : QPageSize::A4),
                    setup.orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait,
                    QMarginsF(), QPageLayout::Millimeter));
}

}  // namespace reports
