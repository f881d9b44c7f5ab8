/*
 * Serves a two-column table of names and birth dates from a record store, reading rows only when
 * data() asks for them. data() goes through row(), which finds the row's block in a cache or fills
 * it with readRows(). follow() and followElsewhere() turn a change in the store into the matching
 * Qt model signals and drop or patch the cached blocks it touched. Rows count from 0 and records
 * from 1, so row r is read as record r + 1.
 */
#include "record/RecordListModel.h"

#include "record/DateText.h"
#include "store/core/RecordStore.h"

#include <algorithm>

namespace record {
namespace {

constexpr int kBlockRows = 128;
// At 128 rows a block, this holds at most 4096 rows in memory.
constexpr size_t kBlocksKept = 32;

const QString kName = QStringLiteral("新生儿姓名");
const QString kBirth = QStringLiteral("出生时间");

}  // namespace

RecordListModel::RecordListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Only the address of the store is kept, so it must stay alive until clear() or a reset with
// another store.
void RecordListModel::reset(const store::RecordStore& store) {
    beginResetModel();
    m_store = &store;
    m_alias = store.currentAlias();
    m_count = store.recordCount();
    forget(0);
    endResetModel();
}

void RecordListModel::follow(const store::RecordStore& store, Change change, int row) {
    // An empty alias never counts as the same file, so the first call after clear() ends in
    // reset().
    const bool same = m_store == &store && !m_alias.isEmpty() &&
                      store.currentAlias().compare(m_alias, Qt::CaseInsensitive) == 0;
    const int count = store.recordCount();
    const bool inList = row >= 0 && row < m_count;
    if (same && change == Change::Modified && inList && count == m_count) {
        // Only that row is read again, not the block it is in.
        if (!rereadRow(row))
            forget(row);
        emit dataChanged(index(row, 0), index(row, 1));
    } else if (same && change == Change::Added && count > m_count) {
        // The block holding the old end takes the new rows that fall into it, read alone, so
        // an add does not read the whole block again.
        if (!extendBlock(m_count, count))
            forget(m_count);
        // m_count still holds the old count here: going from 300 to 302 announces rows 300 to 301.
        beginInsertRows({}, m_count, count - 1);
        m_count = count;
        endInsertRows();
    } else if (same && change == Change::Removed && inList && count == m_count - 1) {
        beginRemoveRows({}, row, row);
        m_count = count;
        // Every row from here on now shows the record after the one it showed.
        forget(row);
        endRemoveRows();
    } else {
        reset(store);
    }
}

void RecordListModel::followElsewhere(int count) {
    if (!m_store)
        return;
    // The cache goes before any signal is sent, so a view that reads during the signals gets no
    // old row.
    forget(0);
    if (count > m_count) {
        beginInsertRows({}, m_count, count - 1);
        m_count = count;
        endInsertRows();
    } else if (count < m_count) {
        beginRemoveRows({}, count, m_count - 1);
        m_count = count;
        endRemoveRows();
    }
    // With no rows left, index(-1, 1) would be invalid, hence the guard.
    if (m_count > 0)
        emit dataChanged(index(0, 0), index(m_count - 1, 1));
}

void RecordListModel::clear() {
    beginResetModel();
    m_store = nullptr;
    m_alias.clear();
    m_count = 0;
    forget(0);
    endResetModel();
}

// Works on whole blocks: row 300 lies in block 2, so everything from row 256 on is dropped. Both
// containers are trimmed together, since row() relies on m_readOrder naming exactly the blocks
// held.
void RecordListModel::forget(int fromRow) {
    const int first = fromRow / kBlockRows;
    for (auto it = m_blocks.lower_bound(first); it != m_blocks.end();)
        it = m_blocks.erase(it);
    m_readOrder.remove_if([first](int block) { return block >= first; });
}

bool RecordListModel::readRows(int first, int count, Block* block) const {
    int birth = -1;
    return m_store->scanRange(
        m_alias, first, count,
        [&](int, const store::Record& record) {
            // The field's number is looked up on the first record and reused for the rest of the
            // scan; -1 means not looked up yet.
            if (birth < 0) {
                birth = 0;
                for (int i = 1; i <= record.fieldCount() && birth == 0; ++i)
                    birth = record.fieldName(i) == kBirth ? i : 0;
            }
            const QDate date = record.date(birth);
            block->push_back(
                {record.text(kName),
                 date.isValid() ? date.year() * 10000 + date.month() * 100 + date.day() : 0});
            return true;
        },
        {kName, kBirth});
}

bool RecordListModel::extendBlock(int oldCount, int newCount) {
    const int number = oldCount / kBlockRows;
    const auto it = m_blocks.find(number);
    if (it == m_blocks.end())
        return true;  // not read yet: it is read whole when shown
    Block& block = it->second;
    // With 130 old rows, block 1 must hold exactly 2. A block left empty by a failed read does not
    // match and is given up.
    if (static_cast<int>(block.size()) != oldCount - number * kBlockRows)
        return false;
    const int end = std::min(newCount, (number + 1) * kBlockRows);
    Block added;
    if (!readRows(oldCount + 1, end - oldCount, &added) ||
        static_cast<int>(added.size()) != end - oldCount) {
        return false;
    }
    // Rows are gathered in a separate block first, so a failed read leaves the held one unchanged.
    block.insert(block.end(), std::make_move_iterator(added.begin()),
                 std::make_move_iterator(added.end()));
    return true;
}

bool RecordListModel::rereadRow(int r) {
    const auto it = m_blocks.find(r / kBlockRows);
    if (it == m_blocks.end())
        return true;  // not read yet: it is read whole when shown
    const size_t at = static_cast<size_t>(r % kBlockRows);
    Block read;
    if (at >= it->second.size() || !readRows(r + 1, 1, &read) || read.size() != 1)
        return false;
    it->second[at] = std::move(read.front());
    return true;
}

// The pointer is into the cache and lasts only until its block is changed or dropped, so use it at
// once.
const RecordListModel::Row* RecordListModel::row(int r) const {
    if (!m_store || r < 0 || r >= m_count)
        return nullptr;
    const int number = r / kBlockRows;
    auto it = m_blocks.find(number);
    if (it == m_blocks.end()) {
        // Returning before anything is cached lets a later call try again.
        if (!m_store->isOpen(m_alias))
            return nullptr;
        Block block;
        block.reserve(kBlockRows);
        const int first = number * kBlockRows + 1;
        // The last block may be short: with 300 rows, block 2 reads 44 records from record 257.
        const int count = std::min(kBlockRows, m_count - number * kBlockRows);
        // A failed read leaves the rows empty; the next change reads them again.
        if (!readRows(first, count, &block))
            block.clear();
        it = m_blocks.emplace(number, std::move(block)).first;
        m_readOrder.push_back(number);
        // Blocks leave in the order they were read, however recently they were used. The new one
        // is at the back, so `it` stays valid.
        if (m_readOrder.size() > kBlocksKept) {
            m_blocks.erase(m_readOrder.front());
            m_readOrder.pop_front();
        }
    }
    const size_t at = static_cast<size_t>(r % kBlockRows);
    return at < it->second.size() ? &it->second[at] : nullptr;
}

int RecordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_count;
}

int RecordListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const Row* shown = row(index.row());
    if (!shown)
        return {};
    if (index.column() == 0)
        return shown->name;
    // Unpacks the number built in readRows(): 20240305 gives 2024, 3 and 5, and 0 gives three
    // zeros.
    return listDate(shown->date / 10000, shown->date / 100 % 100, shown->date % 100);
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 0)
        return QStringLiteral("姓名");
    if (section == 1)
        return QStringLiteral("出生时间");
    return {};
}

}  // namespace record
