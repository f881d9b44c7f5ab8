// Adding a row at the end of the record list at 1,000,000 rows (BIRTHDESK_BENCH_RECORDS sets
// another count), beside Qt's table view with the same rows: the row is added, highlighted and
// scrolled to, and the window painted. The table view also paints every row on screen again;
// what grows with the number of rows is its count of every row's place, which the list no longer
// keeps: compare each at 100,000 and at 1,000,000 rows.
#include "record/RecordListView.h"
#include "support/WidgetMain.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <benchmark/benchmark.h>

namespace {

int rowCount() {
    const int set = qEnvironmentVariableIntValue("BIRTHDESK_BENCH_RECORDS");
    return set > 0 ? set : 1000000;
}

class Rows : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& = {}) const override { return m_count; }
    int columnCount(const QModelIndex& = {}) const override { return 2; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        return index.column() == 0 ? QStringLiteral("名%1").arg(index.row() % 1000)
                                   : QStringLiteral("2024/01/%1").arg(index.row() % 28 + 1);
    }
    void append() {
        beginInsertRows({}, m_count, m_count);
        ++m_count;
        endInsertRows();
    }

private:
    int m_count = ::rowCount();
};

template <typename View, typename Show>
void appendRows(benchmark::State& state, View* view, Show show) {
    Rows rows;
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setModel(&rows);
    view->setColumnWidth(0, 50);
    view->setColumnWidth(1, 72);
    view->setGeometry(0, 0, 139, 412);
    view->show();
    show(view, rows.rowCount() - 1);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        rows.append();
        show(view, rows.rowCount() - 1);
        QCoreApplication::processEvents();
    }
    delete view;
}

void List_AppendRow(benchmark::State& state) {
    appendRows(state, new record::RecordListView,
               [](record::RecordListView* view, int row) { view->showRow(row); });
}
BENCHMARK(List_AppendRow)->Unit(benchmark::kMillisecond);

void QtTable_AppendRow(benchmark::State& state) {
    auto* table = new QTableView;
    table->setShowGrid(false);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
    appendRows(state, table, [](QTableView* view, int row) {
        const QModelIndex index = view->model()->index(row, 0);
        view->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->scrollTo(index);
    });
}
BENCHMARK(QtTable_AppendRow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::runWidgetBenchmarks(argc, argv);
}
