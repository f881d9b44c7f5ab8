#pragma once

#include <QTableView>

namespace record {

// The record list. Only a user's click or key on a row reports a row as chosen: the focus
// arriving, a reload of the model or a highlight set by the program never does. A table view:
// a tree view lays out an item for every row whenever rows come or go, which at a million
// records costs more than the save that added the row.
class RecordListView : public QTableView {
    Q_OBJECT
public:
    explicit RecordListView(QWidget* parent = nullptr);

    // Highlights row r (record r + 1) and scrolls to it; a row outside the list clears the
    // highlight. Reports nothing.
    void showRow(int row);

signals:
    void rowChosen(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool event(QEvent* event) override;

protected slots:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

public:
    void reset() override;
    void doItemsLayout() override;

private:
    template <typename Handle>
    void asUser(Handle handle);

    bool m_userInput = false;
    int m_chosen = -1;
    // Since the last layout: the first of the rows only appended, or -1; and whether anything
    // else changed that needs every row painted again.
    int m_appendedFrom = -1;
    bool m_relayoutAll = false;
};

}  // namespace record
