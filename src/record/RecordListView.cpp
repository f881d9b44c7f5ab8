#include "record/RecordListView.h"

#include <QApplication>
#include <QBitArray>
#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStaticText>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>

#include <algorithm>
#include <optional>
#include <utility>

namespace record {
namespace {

// Paints a cell as the standard delegate paints plain text, but keeps the laid-out text of the
// cells shown lately: laying text out is most of the cost of painting the list, and the same
// rows are painted again on every save and every scroll.
class ListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The option is const and carries no text yet, so a copy is filled in for the style calls
        // and helpers below.
        QStyleOptionViewItem cell = option;
        cell.text = index.data(Qt::DisplayRole).toString();
        if (!cell.text.isEmpty())
            cell.features |= QStyleOptionViewItem::HasDisplay;
        const QWidget* widget = cell.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();

        painter->save();
        // Keeps text and focus frame inside the cell; the restore at the end lifts the clip for
        // the next cell.
        painter->setClipRect(cell.rect);
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
        if (!cell.text.isEmpty())
            drawText(painter, cell, style);
        if (cell.state & QStyle::State_HasFocus)
            drawFocus(painter, cell, style);
        painter->restore();
    }

private:
    void drawText(QPainter* painter, const QStyleOptionViewItem& cell, const QStyle* style) const {
        // Picks the palette group from the state: disabled first, then inactive when the window
        // lacks activation, so a selection fades when another window is active.
        QPalette::ColorGroup group =
            cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->setPen(cell.palette.color(group, cell.state & QStyle::State_Selected
                                                      ? QPalette::HighlightedText
                                                      : QPalette::Text));
        const int margin =
            style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
        // The text is cut to this narrowed width, not to the cell's. With a margin of 3, a 100
        // pixel cell leaves 94 for text.
        const QRect area = cell.rect.adjusted(margin, 0, -margin, 0);
        const QStaticText& text = laidOut(cell, area.width());
        const QRect placed =
            QStyle::alignedRect(cell.direction, cell.displayAlignment, text.size().toSize(), area);
        // Only the vertical position comes from the aligned rectangle; the text starts at the left
        // of the area whatever the horizontal alignment.
        painter->drawStaticText(QPointF(area.x(), placed.top()), text);
    }

    void drawFocus(QPainter* painter, const QStyleOptionViewItem& cell, const QStyle* style) const {
        QStyleOptionFocusRect focus;
        // Copies just the base part shared by all style options, such as state, rectangle and
        // palette; the focus fields are set below.
        focus.QStyleOption::operator=(cell);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &cell, cell.widget);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup group =
            cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        focus.backgroundColor = cell.palette.color(
            group, cell.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, cell.widget);
    }

    // The text as the standard delegate shows it in `width`: cut with an ellipsis when too wide.
    const QStaticText& laidOut(const QStyleOptionViewItem& cell, int width) const {
        if (cell.font != m_font) {
            m_font = cell.font;
            m_laidOut.clear();
        }
        const Key key{cell.text, width};
        auto found = m_laidOut.constFind(key);
        if (found != m_laidOut.constEnd())
            return *found;
        // A few screens of names and dates; a list scrolled far starts afresh.
        if (m_laidOut.size() >= 4096)
            m_laidOut.clear();
        const auto prepared = [&cell](const QString& shown) {
            QStaticText text(shown);
            text.setTextFormat(Qt::PlainText);
            text.setPerformanceHint(QStaticText::AggressiveCaching);
            text.prepare(QTransform(), cell.font);
            return text;
        };
        // Measuring for the ellipsis lays the text out once more: a single line laid out with
        // room to spare is shown whole, as the measure would find; one ending in spaces is
        // measured.
        if (!cell.text.back().isSpace() && !cell.text.contains(u'\n')) {
            QStaticText whole = prepared(cell.text);
            if (whole.size().width() <= width - 1)
                return *m_laidOut.insert(key, whole);
        }
        const QFontMetrics metrics(cell.font);
        return *m_laidOut.insert(
            key, prepared(metrics.elidedText(cell.text, cell.textElideMode, width)));
    }

    using Key = std::pair<QString, int>;
    mutable QFont m_font;
    mutable QHash<Key, QStaticText> m_laidOut;
};

// A scroll bar that paints again only when what it shows changes. In a list of thousands of
// rows one row more moves neither the handle nor the arrows by a pixel, and painting the bar's
// whole height again, with what lies under it, was most of the painting after an add.
class ListScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    // A row added changes the range first and the value after it; only where the two leave
    // the bar once the change is over counts, so the look is compared when the events queued
    // now run, before the window is painted.
    void sliderChange(SliderChange change) override {
        if (change == SliderOrientationChange) {
            QScrollBar::sliderChange(change);
            return;
        }
        if (m_checkQueued)
            return;
        m_checkQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_checkQueued = false;
                if (look() != m_shown)
                    update();
            },
            Qt::QueuedConnection);
    }
    void paintEvent(QPaintEvent* event) override {
        m_shown = look();
        QScrollBar::paintEvent(event);
    }

private:
    // Everything the style draws the bar from: the handle's place and the arrows, which show
    // whether the value is at either end.
    struct Look {
        QRect handle;
        QStyle::State state;
        bool atMinimum = false;
        bool atMaximum = false;
        bool empty = false;
        friend bool operator==(const Look&, const Look&) = default;
    };
    Look look() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        this),
                option.state,
                option.sliderValue == option.minimum || option.sliderPosition == option.minimum,
                option.sliderValue == option.maximum || option.sliderPosition == option.maximum,
                option.minimum == option.maximum};
    }
    std::optional<Look> m_shown;
    bool m_checkQueued = false;
};

}  // namespace

RecordListView::RecordListView(QWidget* parent)
    : QAbstractItemView(parent),
      m_header(new QHeaderView(Qt::Horizontal, this)),
      m_rowHeight(fontMetrics().height() + 4) {
    m_header->setSectionsClickable(true);
    m_header->setHighlightSections(false);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(m_header, &QHeaderView::sectionCountChanged, this, &RecordListView::relayoutAll);
    setVerticalScrollBar(new ListScrollBar(Qt::Vertical, this));
    setItemDelegate(new ListDelegate(this));
    // By pixel, so that a row added at the end leaves the rows above it where they are.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Tab moves through the cells, as in Qt's table view.
    setTabKeyNavigation(true);
}

int RecordListView::columnWidth(int column) const {
    return m_header->sectionSize(column);
}

void RecordListView::setColumnWidth(int column, int width) {
    m_header->resizeSection(column, width);
}

int RecordListView::rowCount() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// Takes a viewport y and gives -1 above the first row or below the last. With rows of 20 and an
// offset of 30, y = 15 gives 45 / 20 = row 2.
int RecordListView::rowAt(int y) const {
    const int top = y + verticalOffset();
    // Needed because integer division rounds toward zero: -5 / 20 would otherwise name row 0.
    if (top < 0)
        return -1;
    const int row = top / m_rowHeight;
    return row < rowCount() ? row : -1;
}

void RecordListView::setModel(QAbstractItemModel* model) {
    // Cuts the link to the previous model, so its removals no longer cause layouts here.
    disconnect(m_rowsRemoved);
    QAbstractItemView::setModel(model);
    m_header->setModel(model);
    if (model)
        m_rowsRemoved =
            connect(model, &QAbstractItemModel::rowsRemoved, this, &RecordListView::relayoutAll);
    relayoutAll();
}

// Sets a flag and lets the base class schedule the layout, so several requests in a row end in one
// pass through doItemsLayout().
void RecordListView::relayoutAll() {
    m_relayoutAll = true;
    scheduleDelayedItemsLayout();
}

// Makes the row current and selected without emitting rowChosen, since m_userInput is not set
// here. A row outside the model, such as -1, clears both the selection and the current index.
void RecordListView::showRow(int row) {
    QItemSelectionModel* selection = selectionModel();
    if (!selection || !model())
        return;
    // Rows just added are laid out first, so that the scroll below moves over the rows as they
    // now are.
    executeDelayedItemsLayout();
    const QModelIndex index = model()->index(row, 0, rootIndex());
    if (!index.isValid()) {
        selection->clear();
        return;
    }
    selection->setCurrentIndex(index,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

// Gives viewport coordinates, and an empty rectangle for an index of another model or parent. With
// rows of 20 and an offset of 50, row 3 starts at y = 10.
QRect RecordListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return {};
    return QRect(m_header->sectionViewportPosition(index.column()),
                 index.row() * m_rowHeight - verticalOffset(),
                 m_header->sectionSize(index.column()), m_rowHeight);
}

QModelIndex RecordListView::indexAt(const QPoint& point) const {
    const int row = rowAt(point.y());
    const int column = m_header->logicalIndexAt(point.x());
    if (!model() || row < 0 || column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

void RecordListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.model() != model())
        return;
    // The ranges may not know yet of rows just added.
    updateScrollRanges();
    const int height = viewport()->height();
    const int top = index.row() * m_rowHeight;
    int value = verticalScrollBar()->value();
    switch (hint) {
        // Scrolls as little as needed. With rows of 20 in a viewport of 100 at value 0, row 7 ends
        // at 160, so the value becomes 60 and the row sits at the bottom edge.
        case EnsureVisible:
            if (top < value)
                value = top;
            else if (top + m_rowHeight > value + height)
                value = top + m_rowHeight - height;
            break;
        case PositionAtTop:
            value = top;
            break;
        case PositionAtBottom:
            value = top + m_rowHeight - height;
            break;
        case PositionAtCenter:
            value = top - (height - m_rowHeight) / 2;
            break;
    }
    // The scroll bar clamps the value to its range, so the centred and bottom cases may go below 0
    // or past the end.
    verticalScrollBar()->setValue(value);

    const int left = m_header->sectionPosition(index.column());
    const int width = m_header->sectionSize(index.column());
    int across = horizontalScrollBar()->value();
    if (left < across)
        across = left;
    else if (left + width > across + viewport()->width())
        across = std::min(left, left + width - viewport()->width());
    horizontalScrollBar()->setValue(across);
    update(index);
}

// Works out the target of a navigation key without changing the current index; the base class
// applies the result. Without a current cell any key leads to the first one, and an empty table
// gives an invalid index.
QModelIndex RecordListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int last = rowCount() - 1;
    const int right = m_header->count() - 1;
    if (last < 0 || right < 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, 0, rootIndex());
    int row = current.row();
    int column = current.column();
    switch (action) {
        case MoveUp:
            row = std::max(0, row - 1);
            break;
        case MoveDown:
            row = std::min(last, row + 1);
            break;
        case MoveLeft:
            column = std::max(0, column - 1);
            break;
        case MoveRight:
            column = std::min(right, column + 1);
            break;
        // Tab and Backtab go on to the next row's cells and round from the last to the first.
        case MovePrevious:
            if (--column < 0) {
                column = right;
                row = row == 0 ? last : row - 1;
            }
            break;
        case MoveNext:
            if (++column > right) {
                column = 0;
                row = row == last ? 0 : row + 1;
            }
            break;
        case MoveHome:
            column = 0;
            if (modifiers & Qt::ControlModifier)
                row = 0;
            break;
        case MoveEnd:
            column = right;
            if (modifiers & Qt::ControlModifier)
                row = last;
            break;
        case MovePageUp: {
            // Steps one viewport height from the row's bottom edge. With rows of 20 and a viewport
            // of 100, row 7 ends at 159 and 159 - 100 = 59 gives row 2. A position above the table
            // gives -1, taken as the first row.
            const int at = rowAt(visualRect(current).bottom() - viewport()->height());
            row = at < 0 ? 0 : at;
            break;
        }
        case MovePageDown: {
            // The reverse of paging up, measured from the top edge: row 2 starts at 40 and 40 +
            // 100 = 140 gives row 7. Past the end it takes the last row.
            const int at = rowAt(visualRect(current).top() + viewport()->height());
            row = at < 0 ? last : at;
            break;
        }
    }
    return model()->index(row, column, rootIndex());
}

int RecordListView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

int RecordListView::verticalOffset() const {
    return verticalScrollBar()->value();
}

bool RecordListView::isIndexHidden(const QModelIndex& index) const {
    return m_header->isSectionHidden(index.column());
}

// Turns the two corners into cells and selects the block between them. When either corner lies off
// the cells, the selection is left as it is.
void RecordListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
    const QRect area = rect.normalized();
    const QModelIndex topLeft = indexAt(area.topLeft());
    const QModelIndex bottomRight = indexAt(area.bottomRight());
    if (!selectionModel() || !topLeft.isValid() || !bottomRight.isValid())
        return;
    selectionModel()->select(QItemSelection(topLeft, bottomRight), flags);
}

QRegion RecordListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        const int left = m_header->sectionViewportPosition(range.left());
        const int right =
            m_header->sectionViewportPosition(range.right()) + m_header->sectionSize(range.right());
        const int top = range.top() * m_rowHeight - verticalOffset();
        const int bottom = (range.bottom() + 1) * m_rowHeight - verticalOffset();
        // A QRect built from two points includes both, hence the -1: row 0 with rows of 20 covers
        // pixels 0 to 19.
        const QRect area(QPoint(left, top), QPoint(right - 1, bottom - 1));
        if (shown.intersects(area))
            region += area & shown;
    }
    return region;
}

void RecordListView::initViewItemOption(QStyleOptionViewItem* option) const {
    QAbstractItemView::initViewItemOption(option);
    // Asks the style to extend the highlight over the whole item, not just its text.
    option->showDecorationSelected = true;
}

void RecordListView::updateGeometries() {
    if (m_inGeometries)
        return;
    m_inGeometries = true;
    int height = 0;
    if (!m_header->isHidden()) {
        height = std::max(m_header->minimumHeight(), m_header->sizeHint().height());
        height = std::min(height, m_header->maximumHeight());
    }
    // Setting them lays out the viewport and the bars again, even when they stay as they are.
    if (viewportMargins() != QMargins(0, height, 0, 0))
        setViewportMargins(0, height, 0, 0);
    const QRect area = viewport()->geometry();
    m_header->setGeometry(area.left(), area.top() - height, area.width(), height);
    updateScrollRanges();
    m_inGeometries = false;
    QAbstractItemView::updateGeometries();
}

// Must run after any change of row count, column width or viewport size. 100 rows of 20 in a
// viewport of 300 give a range of 0 to 1700; content that fits gives 0 to 0.
void RecordListView::updateScrollRanges() {
    const QSize size = viewport()->size();
    QScrollBar* down = verticalScrollBar();
    down->setPageStep(size.height());
    down->setSingleStep(m_rowHeight);
    down->setRange(0, std::max(0, rowCount() * m_rowHeight - size.height()));
    QScrollBar* across = horizontalScrollBar();
    across->setPageStep(size.width());
    across->setSingleStep(std::max(2, size.width() / 10));
    across->setRange(0, std::max(0, m_header->length() - size.width()));
    // A smaller range can move the scroll bar's value, so the header's offset is set again from
    // it.
    m_header->setOffset(across->value());
}

void RecordListView::scrollContentsBy(int dx, int dy) {
    // The header is a widget of its own and doesn't move with the viewport's pixels, so it gets
    // the new offset here.
    if (dx)
        m_header->setOffset(horizontalScrollBar()->value());
    // Moves the pixels already painted, leaving just the uncovered strip to paintEvent().
    viewport()->scroll(dx, dy);
}

// Paints the cells as Qt's table view does: the selection, the current cell's focus frame and
// the row's panel, then the delegate; each cell once however the region is cut.
void RecordListView::paintEvent(QPaintEvent* event) {
    const int rows = rowCount();
    const int columns = m_header->count();
    if (rows == 0 || columns == 0 || !itemDelegate())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    // The last pixels that hold cells, in viewport coordinates. With 10 rows of 20 and no offset,
    // bottom is 199.
    const int right = m_header->length() - m_header->offset() - 1;
    const int bottom = rows * m_rowHeight - verticalOffset() - 1;
    const int firstRow = std::max(0, rowAt(0));
    // rowAt() gives -1 when the rows end above the viewport's bottom edge, and then the last row
    // is the limit.
    const int lastRow = rowAt(viewport()->height()) < 0 ? rows - 1 : rowAt(viewport()->height());
    // One bit for each cell in view, counted from firstRow, so the array's size depends on the
    // viewport and not on the length of the list.
    QBitArray drawn((lastRow - firstRow + 1) * columns);
    const QModelIndex current = currentIndex();
    const bool focused = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    QItemSelectionModel* selection = selectionModel();

    for (QRect dirty : event->region()) {
        // Trimming to the cells makes a rectangle wholly beyond them invalid, and the check below
        // skips it.
        dirty.setBottom(std::min(dirty.bottom(), bottom));
        dirty.setRight(std::min(dirty.right(), right));
        if (!dirty.isValid())
            continue;
        // The loop runs over visual positions, the order on screen; each is turned into a logical
        // column before the model is asked.
        int left = m_header->visualIndexAt(dirty.left());
        int last = m_header->visualIndexAt(dirty.right());
        if (left < 0)
            left = 0;
        if (last < 0)
            last = columns - 1;
        const int top = rowAt(dirty.top());
        int end = rowAt(dirty.bottom());
        if (end < 0)
            end = rows - 1;
        if (top < 0 || top > end)
            continue;
        for (int row = std::max(top, firstRow); row <= std::min(end, lastRow); ++row) {
            for (int visual = left; visual <= last; ++visual) {
                // With firstRow 5 and 2 columns, row 6 at visual position 1 uses bit (6 - 5) * 2 +
                // 1 = 3.
                const int bit = (row - firstRow) * columns + visual;
                if (drawn.testBit(bit))
                    continue;
                drawn.setBit(bit);
                const int column = m_header->logicalIndex(visual);
                if (m_header->isSectionHidden(column))
                    continue;
                const QModelIndex index = model()->index(row, column, rootIndex());
                QStyleOptionViewItem cell = option;
                cell.rect = QRect(m_header->sectionViewportPosition(column),
                                  row * m_rowHeight - verticalOffset(),
                                  m_header->sectionSize(column), m_rowHeight);
                if (selection && selection->isSelected(index))
                    cell.state |= QStyle::State_Selected;
                // In an enabled view each item's own flag decides whether it is drawn as disabled;
                // a disabled view already has the right state in the copied option.
                if (option.state & QStyle::State_Enabled) {
                    if (model()->flags(index) & Qt::ItemIsEnabled) {
                        cell.palette.setCurrentColorGroup(QPalette::Normal);
                    } else {
                        cell.state &= ~QStyle::State_Enabled;
                        cell.palette.setCurrentColorGroup(QPalette::Disabled);
                    }
                }
                if (focused && index == current)
                    cell.state |= QStyle::State_HasFocus;
                // The row's panel is drawn cell by cell and goes first, because the delegate
                // paints over it.
                style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
                itemDelegateForIndex(index)->paint(&painter, cell, index);
            }
        }
    }
}

// The row is reported once Qt has finished its own handling of the event, so that whatever
// the receiver does with the highlight is not undone by the rest of that handling.
template <typename Handle>
void RecordListView::asUser(Handle handle) {
    // While this is set, currentChanged() notes the row in m_chosen instead of reporting it at
    // once.
    m_userInput = true;
    m_chosen = -1;
    handle();
    m_userInput = false;
    // The row is copied and the members are reset before the signal, so a receiver that changes
    // the current row or causes another event finds a fresh state.
    const int chosen = m_chosen;
    m_chosen = -1;
    if (chosen >= 0)
        emit rowChosen(chosen);
}

void RecordListView::mousePressEvent(QMouseEvent* event) {
    asUser([&] { QAbstractItemView::mousePressEvent(event); });
}

// Dragging with a button held can change the current row too, so moves are reported like presses.
void RecordListView::mouseMoveEvent(QMouseEvent* event) {
    asUser([&] { QAbstractItemView::mouseMoveEvent(event); });
}

void RecordListView::keyPressEvent(QKeyEvent* event) {
    asUser([&] { QAbstractItemView::keyPressEvent(event); });
}

void RecordListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    // Moving between the columns of one row isn't reported. If the row changes more than once in
    // an event, the last one wins.
    if (m_userInput && current.isValid() && current.row() != previous.row())
        m_chosen = current.row();
}

void RecordListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    // Appends before the next layout are merged by their lowest start: rows 100 to 101 and then
    // 102 to 103 leave 100. An insertion elsewhere shifts rows already painted and so needs a full
    // layout.
    if (!parent.isValid() && model() && end == model()->rowCount() - 1)
        m_appendedFrom = m_appendedFrom < 0 ? start : std::min(m_appendedFrom, start);
    else
        m_relayoutAll = true;
    QAbstractItemView::rowsInserted(parent, start, end);
    scheduleDelayedItemsLayout();
}

void RecordListView::reset() {
    QAbstractItemView::reset();
    relayoutAll();
}

// Rows appended at the end leave the rows above them as they were: only the new ones are
// painted.
void RecordListView::doItemsLayout() {
    // Both requests are taken and cleared before the work starts, so one made during the layout is
    // kept for the next pass.
    const int appendedFrom = m_appendedFrom;
    const bool all = m_relayoutAll;
    m_appendedFrom = -1;
    m_relayoutAll = false;
    // A layout that was asked for without an append also takes the full path.
    if (all || appendedFrom < 0) {
        QAbstractItemView::doItemsLayout();
        return;
    }
    const int offset = verticalOffset();
    updateGeometries();
    // If the new ranges moved the scroll position, the rows above have shifted as well and the
    // whole viewport is repainted.
    if (verticalOffset() != offset) {
        viewport()->update();
        return;
    }
    // Row 100 with rows of 20 and an offset of 1900 starts at y = 100, so a viewport of 300
    // repaints its lower 200 pixels. Rows added below the viewport repaint nothing.
    const int top = std::max(0, appendedFrom * m_rowHeight - offset);
    if (top < viewport()->height())
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
}

}  // namespace record
