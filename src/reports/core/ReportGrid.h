#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QIODevice;

namespace reports {

// Alignment codes of a cell.
enum Alignment : int { AlignLeft = 4, AlignCentre = 5, AlignRight = 6 };
// Border style of a ruled cell: lines on all four sides.
inline constexpr int kRuled = 58;

// Flags of PageSetup::options.
enum PageOption : int { PageNumbers = 1, RepeatHeaderRow = 4 };

// How the grid goes onto paper. All lengths are 0.1 mm. The first seven members are the
// classic page set-up codes, in this order.
struct PageSetup {
    int orientation = 1;  // 1 portrait, 2 landscape
    int paper = 1;        // 1 A4, 2 A3
    int leftMargin = 100;
    int topMargin = 100;
    int rightMargin = 100;
    int bottomMargin = 100;
    int options = 0;    // PageOption flags
    int headerRow = 0;  // the row repeated at the top of following pages, 0 for none

    // The paper's size in 0.1 mm, turned for the orientation.
    QSize paperSize() const;
    bool operator==(const PageSetup&) const = default;
};

// A block of cells, from 1.
struct CellRange {
    int row = 0;
    int column = 0;
    int rowCount = 1;
    int columnCount = 1;
    int lastRow() const { return row + rowCount - 1; }
    int lastColumn() const { return column + columnCount - 1; }
    bool contains(int r, int c) const {
        return r >= row && r <= lastRow() && c >= column && c <= lastColumn();
    }
    bool operator==(const CellRange&) const = default;
};

// Reads the texts of rows first .. first + count - 1 of a grid's read rows (counted from 1 among
// them), columnCount() texts a row, row after row, into cells. False with the reason when they
// cannot be read.
using RowReader =
    std::function<bool(int first, int count, std::vector<QString>* cells, QString* error)>;

// A grid of text cells with row heights, column widths, merges and per-cell formats: the
// register is built in one and painted from it. Rows and columns count from 1; lengths and
// font sizes (character height) are 0.1 mm. Ranges reaching past the grid end at its edge.
//
// After the rows it holds, a grid may list read rows: their texts are read when asked for, a
// block at a time, so a register of a million records costs what its pages on screen cost.
// They all share one height and one format per column: a height or format set on any of them
// is set on all of them, and their texts are not set, only read.
class ReportGrid {
public:
    static constexpr int kDefaultRowHeight = 60;
    static constexpr int kDefaultColumnWidth = 100;
    static constexpr int kDefaultFontSize = 35;
    static constexpr int kMaxColumns = 256;
    static constexpr int kMaxLength = 30000;

    ReportGrid();

    static constexpr int kReadBlock = 512;

    // Empties the grid and gives it this size with default heights, widths and formats.
    void setSize(int rows, int columns);
    int rowCount() const { return m_rows + m_readRows; }
    int columnCount() const { return m_columns; }
    // Appends empty rows of the default height at the end (before any read rows).
    void addRow() { addRows(1); }
    void addRows(int count);
    // Lists count read rows after the rows the grid holds, of the default height and format;
    // nothing is read yet.
    void addReadRows(int count, RowReader reader);
    int readRowCount() const { return m_readRows; }
    // Why a read of read rows failed (their texts are then empty); empty when none has.
    QString readError() const { return m_readError; }
    // Makes room for this many rows, so a long run of addRow does not reallocate.
    void reserveRows(int rows);

    void setRowHeight(int first, int count, int height);
    void setColumnWidth(int first, int count, int width);
    int rowHeight(int row) const;
    int columnWidth(int column) const;
    int totalWidth() const;

    // Merges the block; merges it overlaps are dropped.
    void merge(int row, int column, int rowCount, int columnCount);
    const std::vector<CellRange>& merges() const { return m_merges; }
    // The merged block holding the cell, or the cell alone.
    CellRange blockAt(int row, int column) const;

    void setCellText(int row, int column, const QString& text);
    QString cellText(int row, int column) const;

    void setAlignment(int row, int column, int rowCount, int columnCount, int code);
    void setBorderStyle(int row, int column, int rowCount, int columnCount, int code);
    void setFontSize(int row, int column, int rowCount, int columnCount, int size);
    void setFontFace(int row, int column, int rowCount, int columnCount, const QString& face);
    int alignment(int row, int column) const;
    int borderStyle(int row, int column) const;
    int fontSize(int row, int column) const;
    QString fontFace(int row, int column) const;

    PageSetup pageSetup() const { return m_page; }
    void setPageSetup(const PageSetup& page) { m_page = page; }

    // The layout (size, heights, widths, merges) in the layout file's text form.
    bool saveLayout(QIODevice& device) const;
    // Replaces the grid by the layout read; on any fault the grid stays as it was.
    bool loadLayout(QIODevice& device);
    // Writes through a temporary file, so a failed save leaves the old file whole.
    bool saveLayout(const QString& path) const;
    bool loadLayout(const QString& path);

private:
    struct Format {
        quint8 alignment = AlignLeft;
        quint8 border = 0;
        quint16 fontSize = kDefaultFontSize;
        quint16 face = 0;  // index into m_faces
    };
    struct Span {
        quint32 offset = 0;
        quint32 length = 0;
    };

    bool clip(int& row, int& column, int& rowCount, int& columnCount) const;
    size_t index(int row, int column) const {
        return static_cast<size_t>(row - 1) * static_cast<size_t>(m_columns) +
               static_cast<size_t>(column - 1);
    }
    bool valid(int row, int column) const {
        return row >= 1 && row <= rowCount() && column >= 1 && column <= m_columns;
    }
    // The format of a cell, held or shared by the read rows.
    const Format& format(int row, int column) const {
        return row > m_rows ? m_readFormats[static_cast<size_t>(column - 1)]
                            : m_formats[index(row, column)];
    }
    // The text of a read row's cell, reading its block when it is not at hand.
    QString readText(int row, int column) const;
    template <typename Fn>
    void forEach(int row, int column, int rowCount, int columnCount, Fn fn);

    int m_rows = 0;
    int m_columns = 0;
    std::vector<int> m_heights;
    std::vector<int> m_widths;
    std::vector<CellRange> m_merges;
    // Cell texts live in one buffer; a cell is a span of it. Rewriting a cell leaves the old
    // characters behind until the grid is emptied, which suits a grid filled once per run.
    QString m_text;
    std::vector<Span> m_spans;
    std::vector<Format> m_formats;
    QStringList m_faces;
    PageSetup m_page;

    // The read rows follow the m_rows held ones.
    struct Block {
        int first = 0;  // among the read rows, from 1; 0 for none
        std::vector<QString> cells;
    };
    int m_readRows = 0;
    int m_readHeight = kDefaultRowHeight;
    std::vector<Format> m_readFormats;
    RowReader m_reader;
    // The blocks read last: a page may straddle two.
    mutable Block m_blocks[2];
    mutable int m_lastBlock = 0;
    mutable QString m_readError;
};

}  // namespace reports
