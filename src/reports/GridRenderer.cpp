#include "reports/GridRenderer.h"

#include <QFont>
#include <QFontMetricsF>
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

// The fonts of one page with their metrics. Sizes are in 0.1 mm of paper and the metrics
// are taken without hinting and without a device, so that every device and zoom gets the same
// lines at the same places.
class Fonts {
public:
    struct Entry {
        QFont font;
        QFontMetricsF metrics{QFont()};
    };

    const Entry& get(const QString& face, int size) {
        const auto key = std::make_pair(face, size);
        auto it = m_fonts.find(key);
        if (it == m_fonts.end()) {
            Entry entry;
            // Faces named as on the original desk's systems fall back to the CJK fonts here.
            entry.font.setFamilies(
                {face, QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
            entry.font.setPixelSize(std::max(1, size));
            entry.font.setHintingPreference(QFont::PreferNoHinting);
            entry.metrics = QFontMetricsF(entry.font);
            it = m_fonts.emplace(key, entry).first;
        }
        return it->second;
    }

private:
    std::map<std::pair<QString, int>, Entry> m_fonts;  // stable addresses
};

// Breaks text into lines no wider than width, between any two characters.
QStringList wrapAnywhere(const QString& text, const QFontMetricsF& metrics, double width) {
    QStringList lines;
    QString line;
    double used = 0;
    for (int i = 0; i < text.size();) {
        const int step = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString ch = text.mid(i, step);
        const double advance = metrics.horizontalAdvance(ch);
        if (!line.isEmpty() && used + advance > width) {
            lines << line;
            line.clear();
            used = 0;
        }
        line += ch;
        used += advance;
        i += step;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// Writes a cell's text into room: on one line at its size when it fits; otherwise at the
// largest size down to half of it at which the text, wrapped, fits the cell's height;
// otherwise at half size, cut off at the cell's edge.
void paintCellText(QPainter& painter, Fonts& fonts, const QRectF& cell, const QRectF& room,
                   const QString& text, const QString& face, int size, int alignment) {
    const Fonts::Entry* font = &fonts.get(face, size);
    QStringList lines{text};
    bool clip = false;
    if (font->metrics.horizontalAdvance(text) > room.width()) {
        const int smallest = std::max(1, size / 2);
        for (int s = size; s >= smallest; --s) {
            font = &fonts.get(face, s);
            const int fit = std::max(1, int(cell.height() / (s * kLineSpacing)));
            lines = wrapAnywhere(text, font->metrics, room.width());
            if (lines.size() <= fit)
                break;
            if (s == smallest) {
                // Nothing fits: as much as the cell holds, the rest cut off.
                const QString rest = QStringList(lines.mid(fit - 1)).join(QString());
                lines = lines.mid(0, fit - 1);
                lines << rest;
                clip = true;
            }
        }
    }
    const double pitch = font->font.pixelSize() * kLineSpacing;
    const double ascent = font->metrics.ascent();
    const double descent = font->metrics.descent();
    double baseline =
        room.center().y() - pitch * lines.size() / 2 + (pitch - ascent - descent) / 2 + ascent;
    painter.setFont(font->font);
    if (clip) {
        painter.save();
        painter.setClipRect(cell, Qt::IntersectClip);
    }
    for (const QString& line : lines) {
        double x = room.left();
        if (alignment == AlignRight || alignment == AlignCentre) {
            const double free = room.width() - font->metrics.horizontalAdvance(line);
            x += alignment == AlignRight ? free : free / 2;
        }
        painter.drawText(QPointF(x, baseline), line);
        baseline += pitch;
    }
    if (clip)
        painter.restore();
}

}  // namespace

GridRenderer::GridRenderer(const ReportGrid& grid, const PageSetup& setup)
    : m_grid(grid), m_pages(grid, setup) {}

void GridRenderer::paintPage(QPainter& painter, int index, const QRectF& paper) const {
    if (index < 0 || index >= pageCount())
        return;
    const QSize paperSize = m_pages.setup().paperSize();
    painter.save();
    // From here on lengths are 0.1 mm of paper: preview and print make the same calls.
    const double unit = paper.width() / paperSize.width();
    painter.translate(paper.topLeft());
    painter.scale(unit, unit);

    const double k = m_pages.scale();
    const QRect content = m_pages.contentRect();
    const double left = content.left();
    const double top = content.top();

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

    QPen pen(Qt::black);
    pen.setWidthF(kRule);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    Fonts fonts;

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
            const int size = int(std::lround(m_grid.fontSize(block.row, block.column) * k));
            if (size < 1)
                continue;
            const QRectF room = cell.adjusted(kPadding * k, 0, -kPadding * k, 0);
            paintCellText(painter, fonts, cell, room, text,
                          m_grid.fontFace(block.row, block.column), size,
                          m_grid.alignment(block.row, block.column));
        }
    }

    if (m_pages.setup().options & PageNumbers) {
        const double bottom = top + content.height();
        const QRectF footer(left, bottom, content.width(), paperSize.height() - bottom);
        paintCellText(painter, fonts, footer, footer,
                      QStringLiteral("第 %1 页，共 %2 页").arg(index + 1).arg(pageCount()),
                      QStringLiteral("宋体"), kPageNumberSize, AlignCentre);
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
