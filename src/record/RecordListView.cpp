#include "record/RecordListView.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

namespace record {

RecordListView::RecordListView(QWidget* parent) : QTableView(parent) {
    // Looks as a plain list: no grid, no row numbers, rows of one height.
    setShowGrid(false);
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

}  // namespace record
