#include "record/RecordListModel.h"

#include "record/DateText.h"
#include "store/core/RecordStore.h"

namespace record {

RecordListModel::RecordListModel(QObject* parent) : QAbstractTableModel(parent) {}

bool RecordListModel::reload(const store::RecordStore& store) {
    beginResetModel();
    m_names.clear();
    m_dates.clear();
    const int count = store.recordCount();
    m_names.reserve(static_cast<size_t>(count));
    m_dates.reserve(static_cast<size_t>(count));
    const auto fields = store.fields();
    int namePosition = 0;
    int timePosition = 0;
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name == QStringLiteral("新生儿姓名"))
            namePosition = i + 1;
        if (fields[i].name == QStringLiteral("出生时间"))
            timePosition = i + 1;
    }
    const bool ok = store.scan(
        [&](int, const store::Record& record) {
            m_names.push_back(record.value(namePosition).toString());
            const QDate date = record.date(timePosition);
            m_dates.push_back(date.isValid() ? date.year() * 10000 + date.month() * 100 + date.day()
                                             : 0);
            return true;
        },
        {QStringLiteral("新生儿姓名"), QStringLiteral("出生时间")});
    endResetModel();
    return ok;
}

void RecordListModel::clear() {
    beginResetModel();
    m_names.clear();
    m_dates.clear();
    endResetModel();
}

int RecordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_names.size());
}

int RecordListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const size_t row = static_cast<size_t>(index.row());
    if (row >= m_names.size())
        return {};
    if (index.column() == 0)
        return m_names[row];
    const int date = m_dates[row];
    return listDate(date / 10000, date / 100 % 100, date % 100);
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
