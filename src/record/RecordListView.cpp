#include "record/RecordListView.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStaticText>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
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
        QStyleOptionViewItem cell = option;
        cell.text = index.data(Qt::DisplayRole).toString();
        if (!cell.text.isEmpty())
            cell.features |= QStyleOptionViewItem::HasDisplay;
        const QWidget* widget = cell.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();

        painter->save();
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
        QPalette::ColorGroup group =
            cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->setPen(cell.palette.color(group, cell.state & QStyle::State_Selected
                                                      ? QPalette::HighlightedText
                                                      : QPalette::Text));
        const int margin =
            style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cell.widget) + 1;
        const QRect area = cell.rect.adjusted(margin, 0, -margin, 0);
        const QStaticText& text = laidOut(cell, area.width());
        const QRect placed =
            QStyle::alignedRect(cell.direction, cell.displayAlignment, text.size().toSize(), area);
        painter->drawStaticText(QPointF(area.x(), placed.top()), text);
    }

    void drawFocus(QPainter* painter, const QStyleOptionViewItem& cell, const QStyle* style) const {
        QStyleOptionFocusRect focus;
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
        const QFontMetrics metrics(cell.font);
        QStaticText text(metrics.elidedText(cell.text, cell.textElideMode, width));
        text.setTextFormat(Qt::PlainText);
        text.setPerformanceHint(QStaticText::AggressiveCaching);
        text.prepare(QTransform(), cell.font);
        return *m_laidOut.insert(key, text);
    }

    using Key = std::pair<QString, int>;
    mutable QFont m_font;
    mutable QHash<Key, QStaticText> m_laidOut;
};

}  // namespace

RecordListView::RecordListView(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new ListDelegate(this));
    // Looks as a plain list: no grid, no row numbers, rows of one height.
    setShowGrid(false);
    // By pixel, so that a row added at the end leaves the rows above it where they are.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void RecordListView::showRow(int row) {
    QItemSelectionModel* selection = selectionModel();
    if (!selection || !model())
        return;
    // Rows just added are laid out first, so that the scroll below moves over the rows as they
    // now are.
    executeDelayedItemsLayout();
    const QModelIndex index = model()->index(row, 0);
    if (!index.isValid()) {
        selection->clear();
        return;
    }
    selection->setCurrentIndex(index,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

// The row is reported once Qt has finished its own handling of the event, so that whatever
// the receiver does with the highlight is not undone by the rest of that handling.
template <typename Handle>
void RecordListView::asUser(Handle handle) {
    m_userInput = true;
    m_chosen = -1;
    handle();
    m_userInput = false;
    const int chosen = m_chosen;
    m_chosen = -1;
    if (chosen >= 0)
        emit rowChosen(chosen);
}

void RecordListView::mousePressEvent(QMouseEvent* event) {
    asUser([&] { QTableView::mousePressEvent(event); });
}

void RecordListView::mouseMoveEvent(QMouseEvent* event) {
    asUser([&] { QTableView::mouseMoveEvent(event); });
}

void RecordListView::keyPressEvent(QKeyEvent* event) {
    asUser([&] { QTableView::keyPressEvent(event); });
}

void RecordListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (m_userInput && current.isValid() && current.row() != previous.row())
        m_chosen = current.row();
}

bool RecordListView::event(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_relayoutAll = true;
    return QTableView::event(event);
}

void RecordListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    if (!parent.isValid() && model() && end == model()->rowCount() - 1)
        m_appendedFrom = m_appendedFrom < 0 ? start : std::min(m_appendedFrom, start);
    else
        m_relayoutAll = true;
    QTableView::rowsInserted(parent, start, end);
}

void RecordListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    m_relayoutAll = true;
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void RecordListView::reset() {
    m_relayoutAll = true;
    QTableView::reset();
}

// Qt paints every row on screen again after rows come, which is most of the cost of adding a
// record; rows appended at the end leave the rows above them as they were.
void RecordListView::doItemsLayout() {
    const int appendedFrom = m_appendedFrom;
    const bool all = m_relayoutAll;
    m_appendedFrom = -1;
    m_relayoutAll = false;
    if (all || appendedFrom < 0) {
        QTableView::doItemsLayout();
        return;
    }
    // The rows above stay where they were unless the new range moved the view.
    const int offset = verticalHeader()->offset();
    updateGeometries();
    if (verticalHeader()->offset() != offset) {
        viewport()->update();
        return;
    }
    const int top = std::max(0, rowViewportPosition(appendedFrom));
    if (top < viewport()->height())
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
}

}  // namespace record
