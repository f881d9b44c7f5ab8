#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <vector>

namespace store {
class RecordStore;
}

namespace record {

// The record list: row r is record r + 1 of the current file, with the child's name and the
// birth date. Filled by one pass over the file, so 100,000 records load at once.
class RecordListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordListModel(QObject* parent = nullptr);

    // Rebuilds the rows from every record of the store's current file.
    bool reload(const store::RecordStore& store);
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<QString> m_names;
    std::vector<int> m_dates;  // year * 10000 + month * 100 + day
};

}  // namespace record
