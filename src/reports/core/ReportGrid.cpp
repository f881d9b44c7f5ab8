/*
 * Stores the register's cells, measures, merges and formats, and reads and writes the layout file.
 * Rows come in two kinds: held rows have a text span and a format for each cell, while read rows
 * after them have one height, one format per column and texts fetched through a RowReader into two
 * cached blocks. Range setters go through clip and forEach, which hide that split. Cells are
 * stored row by row, so the column count is fixed by setSize and rows can be appended without
 * moving anything.
 */
#include "reports/core/ReportGrid.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>

#include <algorithm>

namespace reports {
namespace {

// The first line of a layout, compared whole. A file with a different one is refused, so changing
// this text makes existing layout files fail to load.
const char kLayoutHeader[] = "birthdesk-report-layout 1";
// A layout holds the fixed rows only; anything bigger is not one of ours.
constexpr int kMaxLayoutRows = 1000;
// 1 MiB; the loader asks for one byte more, which is enough to notice a longer file.
constexpr qint64 kMaxLayoutBytes = 1 << 20;

// Takes the words from the given index on. No words left is a success with an empty list; on a
// false return the list may be partly filled.
bool parseNumbers(const QList<QByteArray>& words, int from, std::vector<int>* out) {
    out->clear();
    for (int i = from; i < words.size(); ++i) {
        bool ok = false;
        const int value = words[i].toInt(&ok);
        if (!ok)
            return false;
        out->push_back(value);
    }
    return true;
}

}  // namespace

// Codes other than 2 fall back to A4 and to portrait. A4 landscape is 2970 by 2100.
QSize PageSetup::paperSize() const {
    const QSize portrait = paper == 2 ? QSize(2970, 4200) : QSize(2100, 2970);
    return orientation == 2 ? portrait.transposed() : portrait;
}

// Entry 0 must exist from the start: new formats refer to it, and fontFace falls back on it for
// cells outside the grid.
ReportGrid::ReportGrid() : m_faces{QStringLiteral("宋体")} {}

// Everything goes back to defaults except the page set-up. The face list can be cut to its first
// entry only because all formats are reset with it. Negative sizes count as 0, and columns stop at
// 256.
void ReportGrid::setSize(int rows, int columns) {
    m_rows = std::max(rows, 0);
    m_columns = std::clamp(columns, 0, kMaxColumns);
    m_heights.assign(static_cast<size_t>(m_rows), kDefaultRowHeight);
    m_widths.assign(static_cast<size_t>(m_columns), kDefaultColumnWidth);
    m_merges.clear();
    m_text.clear();
    m_spans.assign(static_cast<size_t>(m_rows) * static_cast<size_t>(m_columns), Span());
    m_formats.assign(m_spans.size(), Format());
    m_faces = QStringList{QStringLiteral("宋体")};
    m_readRows = 0;
    m_readHeight = kDefaultRowHeight;
    m_readFormats.assign(static_cast<size_t>(m_columns), Format());
    m_reader = nullptr;
    for (Block& block : m_blocks)
        block = Block();
    m_readError.clear();
}

// Read rows move down by count, but the cached blocks stay valid because they are numbered among
// the read rows, not by grid row.
void ReportGrid::addRows(int count) {
    if (count <= 0)
        return;
    m_rows += count;
    m_heights.resize(static_cast<size_t>(m_rows), kDefaultRowHeight);
    m_spans.resize(static_cast<size_t>(m_rows) * static_cast<size_t>(m_columns));
    m_formats.resize(m_spans.size());
}

// Replaces read rows listed before rather than adding to them. The cached blocks and the error
// belong to the old reader and go with it.
void ReportGrid::addReadRows(int count, RowReader reader) {
    m_readRows = std::max(count, 0);
    m_reader = std::move(reader);
    for (Block& block : m_blocks)
        block = Block();
    m_readError.clear();
}

// Finds the block holding the row and serves the text from it. Read row 600 belongs to the block
// starting at (599 / 512) * 512 + 1 = 513, so with 13 columns its column 2 is cell 87 * 13 + 1 =
// 1132.
QString ReportGrid::readText(int row, int column) const {
    const int n = row - m_rows;
    const int first = (n - 1) / kReadBlock * kReadBlock + 1;
    const size_t cell =
        static_cast<size_t>(n - first) * static_cast<size_t>(m_columns) + size_t(column - 1);
    // An unused block has first 0, which never matches because block starts count from 1.
    for (int i = 0; i < 2; ++i) {
        if (m_blocks[i].first == first) {
            m_lastBlock = i;
            return m_blocks[i].cells[cell];
        }
    }
    // The block not used last is given up, so a page reaching over rows 512 and 513 keeps both of
    // its blocks instead of reading them in turn.
    m_lastBlock = 1 - m_lastBlock;
    Block& block = m_blocks[m_lastBlock];
    // The last block may be short: of 600 read rows the second block holds 88.
    const int count = std::min(kReadBlock, m_readRows - first + 1);
    const size_t size = static_cast<size_t>(count) * static_cast<size_t>(m_columns);
    block.first = first;
    block.cells.assign(size, QString());
    QString error;
    // The error stays set when later blocks succeed, until setSize or addReadRows clears it.
    if (!m_reader || !m_reader(first, count, &block.cells, &error)) {
        // Kept empty, so a failing block is not read again for every cell.
        m_readError = error.isEmpty() ? QStringLiteral("记录无法读取") : error;
        block.cells.assign(size, QString());
    }
    // The reader gets the vector itself and could change its length; this restores the size the
    // index below was worked out for.
    block.cells.resize(size);
    return block.cells[cell];
}

// The row count means held rows only. Nothing changes but capacity, and sizes stay as they are.
void ReportGrid::reserveRows(int rows) {
    if (rows <= m_rows)
        return;
    m_heights.reserve(static_cast<size_t>(rows));
    m_spans.reserve(static_cast<size_t>(rows) * static_cast<size_t>(m_columns));
    m_formats.reserve(m_spans.capacity());
    // Register cells average well under eight characters.
    m_text.reserve(m_text.size() + qsizetype(rows - m_rows) * m_columns * 8);
}

// A start outside the grid is refused, not moved inside; counts are cut at the far edge, and zero
// or negative counts give false. Comparing with the rows left avoids adding a large count to the
// start.
bool ReportGrid::clip(int& row, int& column, int& rowCount, int& columnCount) const {
    if (row < 1 || column < 1 || row > this->rowCount() || column > m_columns)
        return false;
    rowCount = std::min(rowCount, this->rowCount() - row + 1);
    columnCount = std::min(columnCount, m_columns - column + 1);
    return rowCount > 0 && columnCount > 0;
}

// Calls fn for each held cell of the range, then once per column for the shared formats if the
// range reaches the read rows. With 4 held rows and a million read ones, a range from row 2 to the
// end visits 3 rows of cells and one row of shared formats.
template <typename Fn>
void ReportGrid::forEach(int row, int column, int rowCount, int columnCount, Fn fn) {
    if (!clip(row, column, rowCount, columnCount))
        return;
    for (int r = row; r < row + rowCount && r <= m_rows; ++r) {
        const size_t first = index(r, column);
        for (int c = 0; c < columnCount; ++c)
            fn(m_formats[first + static_cast<size_t>(c)]);
    }
    if (row + rowCount - 1 > m_rows) {
        for (int c = column - 1; c < column - 1 + columnCount; ++c)
            fn(m_readFormats[static_cast<size_t>(c)]);
    }
}

void ReportGrid::setRowHeight(int first, int count, int height) {
    if (first < 1 || first > rowCount())
        return;
    count = std::min(count, rowCount() - first + 1);
    if (count <= 0)
        return;
    height = std::clamp(height, 0, kMaxLength);
    // With 4 held rows of 10 in all, first 3 and count 5 set rows 3 and 4 and then the one height
    // of all read rows, including those past row 7.
    const int held = std::max(0, std::min(count, m_rows - first + 1));
    std::fill_n(m_heights.begin() + (first - 1), held, height);
    if (first + count - 1 > m_rows)
        m_readHeight = height;
}

void ReportGrid::setColumnWidth(int first, int count, int width) {
    if (first < 1 || first > m_columns)
        return;
    count = std::min(count, m_columns - first + 1);
    if (count <= 0)
        return;
    std::fill_n(m_widths.begin() + (first - 1), count, std::clamp(width, 0, kMaxLength));
}

int ReportGrid::rowHeight(int row) const {
    if (row < 1 || row > rowCount())
        return 0;
    return row <= m_rows ? m_heights[static_cast<size_t>(row - 1)] : m_readHeight;
}

int ReportGrid::columnWidth(int column) const {
    return column >= 1 && column <= m_columns ? m_widths[static_cast<size_t>(column - 1)] : 0;
}

// At most 256 columns of 30000 make 7,680,000, well inside an int.
int ReportGrid::totalWidth() const {
    int sum = 0;
    for (int w : m_widths)
        sum += w;
    return sum;
}

// Dropping every merge that shares a cell with the new block keeps merges from overlapping, so
// blockAt can stop at its first hit. A one-cell block only drops, which is how a merge is undone.
void ReportGrid::merge(int row, int column, int rowCount, int columnCount) {
    if (!clip(row, column, rowCount, columnCount))
        return;
    const CellRange block{row, column, rowCount, columnCount};
    std::erase_if(m_merges, [&](const CellRange& m) {
        return m.row <= block.lastRow() && block.row <= m.lastRow() &&
               m.column <= block.lastColumn() && block.column <= m.lastColumn();
    });
    if (rowCount > 1 || columnCount > 1)
        m_merges.push_back(block);
}

CellRange ReportGrid::blockAt(int row, int column) const {
    for (const CellRange& m : m_merges) {
        if (m.contains(row, column))
            return m;
    }
    return {row, column, 1, 1};
}

// Each span has its own characters, so overwriting in place cannot touch another cell. The span
// shrinks with the text: after a text of 4 and then one of 2, a text of 3 goes to the end of the
// buffer. Read rows are ignored.
void ReportGrid::setCellText(int row, int column, const QString& text) {
    if (!valid(row, column) || row > m_rows)
        return;
    Span& span = m_spans[index(row, column)];
    if (text.size() <= static_cast<qsizetype>(span.length)) {
        // Fits where the old text was.
        std::copy(text.constBegin(), text.constEnd(), m_text.begin() + span.offset);
    } else {
        span.offset = static_cast<quint32>(m_text.size());
        m_text.append(text);
    }
    span.length = static_cast<quint32>(text.size());
}

// For a read row this may call the reader and replace a cached block, although the method is
// const.
QString ReportGrid::cellText(int row, int column) const {
    if (!valid(row, column))
        return {};
    if (row > m_rows)
        return readText(row, column);
    const Span span = m_spans[index(row, column)];
    return m_text.mid(span.offset, span.length);
}

void ReportGrid::setAlignment(int row, int column, int rowCount, int columnCount, int code) {
    if (code != AlignLeft && code != AlignCentre && code != AlignRight)
        return;
    forEach(row, column, rowCount, columnCount,
            [code](Format& f) { f.alignment = static_cast<quint8>(code); });
}

void ReportGrid::setBorderStyle(int row, int column, int rowCount, int columnCount, int code) {
    const auto value = static_cast<quint8>(std::clamp(code, 0, 255));
    forEach(row, column, rowCount, columnCount, [value](Format& f) { f.border = value; });
}

// A size of 0 or less becomes 1, as when the settings hold no size. The upper limit of 30000 fits
// the 16-bit field.
void ReportGrid::setFontSize(int row, int column, int rowCount, int columnCount, int size) {
    const auto value = static_cast<quint16>(std::clamp(size, 1, kMaxLength));
    forEach(row, column, rowCount, columnCount, [value](Format& f) { f.fontSize = value; });
}

// Formats store an index into the face list, so each face is kept once. The index has 16 bits;
// when the list is full, a new face is ignored and the cells keep theirs.
void ReportGrid::setFontFace(int row, int column, int rowCount, int columnCount,
                             const QString& face) {
    qsizetype i = m_faces.indexOf(face);
    if (i < 0) {
        if (m_faces.size() >= 0xffff)
            return;
        m_faces.append(face);
        i = m_faces.size() - 1;
    }
    const auto value = static_cast<quint16>(i);
    forEach(row, column, rowCount, columnCount, [value](Format& f) { f.face = value; });
}

int ReportGrid::alignment(int row, int column) const {
    return valid(row, column) ? int(format(row, column).alignment) : int(AlignLeft);
}

int ReportGrid::borderStyle(int row, int column) const {
    return valid(row, column) ? format(row, column).border : 0;
}

int ReportGrid::fontSize(int row, int column) const {
    return valid(row, column) ? format(row, column).fontSize : kDefaultFontSize;
}

QString ReportGrid::fontFace(int row, int column) const {
    return valid(row, column) ? m_faces.at(format(row, column).face) : m_faces.at(0);
}

// Writes held rows only, and no texts, formats or page set-up. The default register gives "size 4
// 13", "heights 100 60 100 60", a widths line and one merge line per block, such as "merge 1 1 1
// 13".
bool ReportGrid::saveLayout(QIODevice& device) const {
    QByteArray out = kLayoutHeader;
    out += "\nsize " + QByteArray::number(m_rows) + ' ' + QByteArray::number(m_columns) + '\n';
    out += "heights";
    for (int h : m_heights)
        out += ' ' + QByteArray::number(h);
    out += "\nwidths";
    for (int w : m_widths)
        out += ' ' + QByteArray::number(w);
    out += '\n';
    for (const CellRange& m : m_merges) {
        out += "merge " + QByteArray::number(m.row) + ' ' + QByteArray::number(m.column) + ' ' +
               QByteArray::number(m.rowCount) + ' ' + QByteArray::number(m.columnCount) + '\n';
    }
    return device.write(out) == out.size();
}

// Builds a separate grid and moves it over this one only at the end, so any false return leaves
// this grid untouched. The page set-up is carried over because the file has none.
bool ReportGrid::loadLayout(QIODevice& device) {
    const QByteArray data = device.read(kMaxLayoutBytes + 1);
    if (data.size() > kMaxLayoutBytes)
        return false;
    ReportGrid next;
    next.m_page = m_page;
    bool header = false;
    bool sized = false;
    std::vector<int> numbers;
    for (const QByteArray& rawLine : data.split('\n')) {
        // Also removes a carriage return and doubled spaces, so an edited file still splits into
        // clean words.
        const QByteArray line = rawLine.simplified();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (!header) {
            if (line != kLayoutHeader)
                return false;
            header = true;
            continue;
        }
        const QList<QByteArray> words = line.split(' ');
        if (!parseNumbers(words, 1, &numbers))
            return false;
        const QByteArray& key = words.front();
        if (key == "size") {
            // A second size line is refused because setSize would wipe the measures and merges
            // already read.
            if (sized || numbers.size() != 2 || numbers[0] < 0 || numbers[0] > kMaxLayoutRows ||
                numbers[1] < 1 || numbers[1] > kMaxColumns) {
                return false;
            }
            next.setSize(numbers[0], numbers[1]);
            sized = true;
        } else if (!sized) {
            // Size has to come first: the other lines are checked against its rows and columns.
            return false;
        } else if (key == "heights" || key == "widths") {
            const bool heights = key == "heights";
            if (numbers.size() != static_cast<size_t>(heights ? next.m_rows : next.m_columns)) {
                return false;
            }
            for (int v : numbers) {
                if (v < 0 || v > kMaxLength)
                    return false;
            }
            (heights ? next.m_heights : next.m_widths) = numbers;
        } else if (key == "merge") {
            // Only the first cell must lie inside the grid; counts reaching further are cut by
            // merge.
            if (numbers.size() != 4 || !next.valid(numbers[0], numbers[1]) || numbers[2] < 1 ||
                numbers[3] < 1) {
                return false;
            }
            next.merge(numbers[0], numbers[1], numbers[2], numbers[3]);
        } else {
            return false;
        }
    }
    // A file with just the header line ends here. Past this check the whole grid is replaced,
    // including its texts, formats and read rows.
    if (!sized)
        return false;
    *this = std::move(next);
    return true;
}

bool ReportGrid::saveLayout(const QString& path) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!saveLayout(static_cast<QIODevice&>(file))) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// A missing file simply fails to open and leaves the grid as it was, which the caller can answer
// with a default layout.
bool ReportGrid::loadLayout(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && loadLayout(static_cast<QIODevice&>(file));
}

}  // namespace reports
