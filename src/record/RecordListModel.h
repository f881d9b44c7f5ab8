#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <list>
#include <map>
#include <vector>

namespace store {
class RecordStore;
}

namespace record {

// The record list: row r is record r + 1 of the file it lists, with the child's name and the
// birth date. Only the rows on screen are read, a block at a time through the store, so a
// million records list at once; a save updates its own row.
class RecordListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // What happened to the listed file since the list last followed it.
    enum class Change {
        Any,       // anything: the list starts afresh from the store's current file
        Modified,  // the record of one row was saved
        Added,     // records were added at the end
        Removed,   // the record of one row was deleted and the rows after it moved up
    };

    explicit RecordListModel(QObject* parent = nullptr);

    // Lists the store's current file from now on. A change that does not fit what the list
    // holds (another file became current, a count that does not match) lists it afresh.
    void follow(const store::RecordStore& store, Change change = Change::Any, int row = -1);
    void clear();
    // Another desk changed the listed file, which now holds `count` records: rows come or go
    // at the end and every row is read again when the view next asks for it (only the rows on
    // screen), so the list keeps its place.
    void followElsewhere(int count);
    QString listedAlias() const { return m_alias; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Row {
        QString name;
        int date = 0;  // year * 10000 + month * 100 + day; 0 when none
    };
    using Block = std::vector<Row>;

    const Row* row(int r) const;
    // Appends records first .. first + count - 1 of the listed file to the block.
    bool readRows(int first, int count, Block* block) const;
    // Takes records added after oldCount into the block read that ends at oldCount; false when
    // that block must be read again.
    bool extendBlock(int oldCount, int newCount);
    // Reads row r again into its block when the block is held; false when that read fails.
    bool rereadRow(int r);
    void forget(int fromRow);
    void reset(const store::RecordStore& store);

    const store::RecordStore* m_store = nullptr;
    QString m_alias;  // the listed file
    int m_count = 0;
    // Blocks of rows read lately, by block number; the oldest is dropped beyond a few screens.
    mutable std::map<int, Block> m_blocks;
    mutable std::list<int> m_readOrder;
};

}  // namespace record
