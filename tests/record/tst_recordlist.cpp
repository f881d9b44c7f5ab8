// The record list lays its rows out itself: its keys, clicks, scrolling and painting against Qt's
// own table view set up the same way, on the same rows.
#include "record/RecordListView.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {

// Rows made up on demand; more can be added at the end.
class Rows : public QAbstractTableModel {
public:
    explicit Rows(int count) : m_count(count) {}
    int rowCount(const QModelIndex& = {}) const override { return m_count; }
    int columnCount(const QModelIndex& = {}) const override { return 2; }
    // Text is worked out from the row number, so a million rows cost no storage. The day is row %
    // 28 + 1 and runs from 1 to 28: row 27 gives 28 and row 28 gives 1 again. Every other role
    // yields an invalid QVariant.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        return index.column() == 0 ? QStringLiteral("名%1").arg(index.row())
                                   : QStringLiteral("2024/01/%1").arg(index.row() % 28 + 1);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? QStringLiteral("姓名") : QStringLiteral("出生时间");
    }
    // The range given to beginInsertRows includes its last row, so adding 2 rows to 40 announces
    // 40 to 41. A count of 0 would put the last row before the first, so count must be at least 1.
    // The new count is set between the two calls, as attached views expect.
    void append(int count) {
        beginInsertRows({}, m_count, m_count + count - 1);
        m_count += count;
        endInsertRows();
    }

private:
    int m_count;
};

// The list and a table view with the same rows, size and settings, side by side in a window.
struct Pair {
    explicit Pair(int rows) : model(rows) {
        auto* layout = new QHBoxLayout(&window);
        ours = new record::RecordListView;
        table = new QTableView;
        table->setShowGrid(false);
        table->setWordWrap(false);
        table->setCornerButtonEnabled(false);
        // Scrolling by pixel makes the scroll bar's value a distance, which where() can compare
        // between the views; scrolling by item would count rows instead.
        table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        table->verticalHeader()->hide();
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // Taking the height from the list keeps both views' rows at the same offsets, so the list
        // must exist by now.
        table->verticalHeader()->setDefaultSectionSize(ours->rowHeight());
        table->horizontalHeader()->setHighlightSections(false);
        table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        for (QAbstractItemView* view :
             {static_cast<QAbstractItemView*>(ours), static_cast<QAbstractItemView*>(table)}) {
            // A view does not take ownership of its delegate, so the view is made its parent and
            // deletes it.
            view->setItemDelegate(new QStyledItemDelegate(view));
            view->setSelectionBehavior(QAbstractItemView::SelectRows);
            view->setSelectionMode(QAbstractItemView::SingleSelection);
            view->setEditTriggers(QAbstractItemView::NoEditTriggers);
            view->setModel(&model);
            // One fixed size for both gives page keys the same distance to cover and lets the
            // images be compared pixel by pixel.
            view->setFixedSize(139, 412);
            layout->addWidget(view);
        }
        // Widths are set after setModel, because the table's header has no columns before then.
        // Together they take 122 of the 139 pixels.
        ours->setColumnWidth(0, 50);
        ours->setColumnWidth(1, 72);
        table->setColumnWidth(0, 50);
        table->setColumnWidth(1, 72);
        window.show();
    }

    // Declared before the window so that it is destroyed after it: the views go first, while their
    // model still exists.
    Rows model;
    QWidget window;
    // Both views are created without a parent; adding them to the window's layout makes the window
    // their owner.
    record::RecordListView* ours;
    QTableView* table;
};

// Puts the whole state into one string, so a failed QCOMPARE prints both positions in full. With
// no current cell the row and column read -1.
QString where(const QAbstractItemView* view) {
    const QModelIndex current = view->currentIndex();
    return QStringLiteral("row %1 column %2 at %3, scrolled %4")
        .arg(current.row())
        .arg(current.column())
        .arg(view->visualRect(current).top())
        .arg(view->verticalScrollBar()->value());
}

}  // namespace

// The test runner pairs each slot with the _data slot of the same name and runs it once per row.
// Q_OBJECT in a source file needs the .moc include at the end.
class RecordListTest : public QObject {
    Q_OBJECT
private slots:
    void keysMoveAsInQtsTable_data();
    void keysMoveAsInQtsTable();
    void clicksAndPaintingAsInQtsTable_data();
    void clicksAndPaintingAsInQtsTable();
    void appendedRowsAtTheEndAsInQtsTable();
};

void RecordListTest::keysMoveAsInQtsTable_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<QKeyCombination>>("keys");
    using K = QKeyCombination;
    const K down(Qt::Key_Down), up(Qt::Key_Up), pageDown(Qt::Key_PageDown), pageUp(Qt::Key_PageUp);
    const K tab(Qt::Key_Tab), backtab(Qt::ShiftModifier, Qt::Key_Backtab);
    const K home(Qt::Key_Home), end(Qt::Key_End), left(Qt::Key_Left), right(Qt::Key_Right);
    const K first(Qt::ControlModifier, Qt::Key_Home), last(Qt::ControlModifier, Qt::Key_End);
    QTest::newRow("down and up past the top") << 300 << 2 << QList<K>{down, down, up, up, up, up};
    QTest::newRow("pages down to the end and back")
        << 60 << 0 << QList<K>{pageDown, pageDown, pageDown, pageDown, pageUp, pageUp, pageUp};
    // From row 150 this goes to column 1, back to column 0, to row 299 column 1, up to 298, to row
    // 0 column 0, then down to row 1.
    QTest::newRow("home and end stay in the row, with control they go to the ends")
        << 300 << 150 << QList<K>{end, home, last, up, first, down};
    // The tabs go from (28,0) through (28,1), (29,0), (29,1) and (0,0) to (0,1); the backtabs
    // return through (0,0) to (29,1).
    QTest::newRow("tab goes round from the last cell to the first")
        << 30 << 28 << QList<K>{tab, tab, tab, tab, tab, backtab, backtab};
    QTest::newRow("backtab goes round from the first cell to the last")
        << 30 << 0 << QList<K>{backtab, backtab, up, left, right, right};
    // Only the first key moves, from row 1 to row 2. The other two must leave the cell alone and
    // report nothing.
    QTest::newRow("down past the end of a short list") << 3 << 1 << QList<K>{down, down, down};
    QTest::newRow("a million rows")
        << 1000000 << 999990 << QList<K>{pageDown, down, pageUp, first, last, up};
}

// Every key moves the current cell and scrolls exactly as Qt's table view does, and a key that
// moves to another row reports it once.
void RecordListTest::keysMoveAsInQtsTable() {
    QFETCH(int, rows);
    QFETCH(int, start);
    QFETCH(QList<QKeyCombination>, keys);
    Pair pair(rows);
    QVERIFY(QTest::qWaitForWindowExposed(&pair.window));
    pair.ours->showRow(start);
    pair.table->setCurrentIndex(pair.model.index(start, 0));
    pair.table->scrollTo(pair.model.index(start, 0));
    QCOMPARE(where(pair.ours), where(pair.table));
    // Created after the starting row is set, so that only changes made by the keys are counted.
    QSignalSpy chosen(pair.ours, &record::RecordListView::rowChosen);
    for (const QKeyCombination key : keys) {
        const int before = pair.ours->currentIndex().row();
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(pair.ours),
                                        static_cast<QAbstractItemView*>(pair.table)}) {
            // Only one widget can hold the focus, so it is handed over before each key.
            view->setFocus();
            QTest::keyClick(view, key.key(), key.keyboardModifiers());
        }
        QCOMPARE(where(pair.ours), where(pair.table));
        const int after = pair.ours->currentIndex().row();
        if (after != before) {
            QCOMPARE(chosen.size(), 1);
            QCOMPARE(chosen.takeFirst().value(0).toInt(), after);
        }
        // Taking the signal above leaves the spy empty for the next key. This also catches a
        // report from a key that only changed the column or did not move.
        QCOMPARE(chosen.size(), 0);
    }
}

void RecordListTest::clicksAndPaintingAsInQtsTable_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("scroll");  // the scroll bar's value; -1: the end
    QTest::newRow("top") << 50 << 0;
    QTest::newRow("a row cut at the top") << 50 << 31;
    QTest::newRow("the end") << 50 << -1;
    QTest::newRow("fewer rows than room") << 4 << 0;
    QTest::newRow("the end of a million rows") << 1000000 << -1;
}

// Scrolled anywhere, a click chooses the row under the pointer, and the list looks as the table
// view does: header, rows, highlight, focus frame and scroll bar.
void RecordListTest::clicksAndPaintingAsInQtsTable() {
    QFETCH(int, rows);
    QFETCH(int, scroll);
    Pair pair(rows);
    QVERIFY(QTest::qWaitForWindowExposed(&pair.window));
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(pair.ours),
                                    static_cast<QAbstractItemView*>(pair.table)}) {
        QScrollBar* bar = view->verticalScrollBar();
        // Equal maxima are checked first, so that the same scroll value means the same position in
        // both views.
        QCOMPARE(bar->maximum(), pair.ours->verticalScrollBar()->maximum());
        bar->setValue(scroll < 0 ? bar->maximum() : scroll);
    }
    QSignalSpy chosen(pair.ours, &record::RecordListView::rowChosen);
    const int height = pair.ours->viewport()->height();
    for (const int y : {1, height / 3, height / 2 + 7, height - 2}) {
        const QPoint at(30, y);
        // Looked up before the click, since clicking a partly visible row can scroll the view and
        // put another row under the point.
        const QModelIndex ours = pair.ours->indexAt(at);
        QCOMPARE(ours, pair.table->indexAt(at));
        QCOMPARE(pair.ours->visualRect(ours), pair.table->visualRect(ours));
        const int before = pair.ours->currentIndex().row();
        QTest::mouseClick(pair.ours->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseClick(pair.table->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(where(pair.ours), where(pair.table));
        // A click below the last row, or on the row already current, must report nothing.
        if (ours.isValid() && ours.row() != before)
            QCOMPARE(chosen.takeFirst().value(0).toInt(), ours.row());
        QCOMPARE(chosen.size(), 0);
    }
    // Each with the keyboard focus in turn, as the focus frame shows it.
    pair.ours->setFocus();
    // Focus arrives only once the window is active, which can take several turns of the event
    // loop.
    QTRY_VERIFY(pair.ours->hasFocus());
    const QImage ours = pair.ours->grab().toImage();
    pair.table->setFocus();
    QTRY_VERIFY(pair.table->hasFocus());
    const QImage table = pair.table->grab().toImage();
    QCOMPARE(ours, table);
}

// Rows added while the list shows its end leave the rows on screen where they were, and what is
// on the screen afterwards is what the table view paints.
void RecordListTest::appendedRowsAtTheEndAsInQtsTable() {
    Pair pair(40);
    QVERIFY(QTest::qWaitForWindowExposed(&pair.window));
    // Neither shows a focus frame.
    pair.ours->setFocusPolicy(Qt::NoFocus);
    pair.table->setFocusPolicy(Qt::NoFocus);
    // Changing the focus policy does not take away focus the list already has.
    pair.ours->clearFocus();
    pair.ours->showRow(39);
    pair.table->setCurrentIndex(pair.model.index(39, 0));
    pair.table->scrollTo(pair.model.index(39, 0));
    // The list grows from 40 rows to 41, 43 and 46.
    for (int added = 1; added <= 3; ++added) {
        pair.model.append(added);
        QCoreApplication::processEvents();
        const int last = pair.model.rowCount() - 1;
        pair.ours->showRow(last);
        pair.table->setCurrentIndex(pair.model.index(last, 0));
        pair.table->scrollTo(pair.model.index(last, 0));
        QCoreApplication::processEvents();
        QCOMPARE(where(pair.ours), where(pair.table));
        // Reads the pixels really on the screen. Calling grab() would paint the widgets afresh and
        // hide anything left stale by scrolling.
        const QImage screen = pair.window.screen()->grabWindow(pair.window.winId()).toImage();
        const QPoint ours = pair.ours->viewport()->mapTo(&pair.window, QPoint());
        const QPoint table = pair.table->viewport()->mapTo(&pair.window, QPoint());
        const QSize size = pair.ours->viewport()->size();
        QCOMPARE(screen.copy(QRect(ours, size)), screen.copy(QRect(table, size)));
    }
}

QTEST_MAIN(RecordListTest)
#include "tst_recordlist.moc"
