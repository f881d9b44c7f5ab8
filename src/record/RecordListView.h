#pragma once

#include <QAbstractItemView>

class QHeaderView;

namespace record {

// The record list. Only a user's click or key on a row reports a row as chosen: the focus
// arriving, a reload of the model or a highlight set by the program never does.
//
// Rows are all one height, so a row's place is its number times that height. Qt's table view
// keeps a place for every row instead and counts them all again after a row comes, which at a
// million records costs more than the rest of an add; this view is a table view's look and keys
// without that.
class RecordListView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit RecordListView(QWidget* parent = nullptr);

    // Highlights row r (record r + 1) and scrolls to it; a row outside the list clears the
    // highlight. Reports nothing.
    void showRow(int row);

    QHeaderView* horizontalHeader() const { return m_header; }
    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);
    int rowHeight() const { return m_rowHeight; }
    // The row at y in the viewport, or -1.
    int rowAt(int y) const;

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void reset() override;
    void doItemsLayout() override;

signals:
    void rowChosen(int row);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

protected slots:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    template <typename Handle>
    void asUser(Handle handle);
    int rowCount() const;
    void updateScrollRanges();
    void relayoutAll();

    QHeaderView* m_header = nullptr;
    int m_rowHeight = 0;
    bool m_inGeometries = false;
    QMetaObject::Connection m_rowsRemoved;
    bool m_userInput = false;
    int m_chosen = -1;
    // Since the last layout: the first of the rows only appended, or -1; and whether anything
    // else changed that needs every row painted again.
    int m_appendedFrom = -1;
    bool m_relayoutAll = false;
};

}  // namespace record
