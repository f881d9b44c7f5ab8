#pragma once

#include "store/core/ChangeLog.h"

#include <QDialog>
#include <QList>

#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QIODevice;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace app {
class Context;
}

namespace record {

// Tells an administrator that the change log's chain is broken (nothing when it is whole).
void reportChainCheck(app::Context& context, const std::optional<qint64>& firstBroken);

// Writes entries as CSV in UTF-8 with a byte-order mark, so that spreadsheet programs read the
// Chinese texts as they are. One line per entry; the changed fields in one column.
bool writeLogCsv(QIODevice& out, const QList<store::LogEntry>& entries);
QByteArray logCsvHeader();

// 操作日志: the change log for administrators, filtered and paged newest first.
class ChangeLogWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPageSize = 100;

    ChangeLogWindow(app::Context& context, QWidget* parent = nullptr);

    // Runs the filter from the first page on.
    void search();
    void nextPage();
    void previousPage();
    // Asks for a file and writes every entry that the filter finds.
    bool exportCsv();
    store::LogFilter filter() const;
    const QList<store::LogEntry>& page() const { return m_page; }
    int pageNumber() const { return static_cast<int>(m_starts.size()); }

private:
    void showPage(qint64 before);

    app::Context& m_context;
    QCheckBox* m_byDate;
    QDateEdit* m_from;
    QDateEdit* m_to;
    QComboBox* m_operator;
    QComboBox* m_action;
    QLineEdit* m_record;
    QTableWidget* m_table;
    QLabel* m_status;
    QPushButton* m_previous;
    QPushButton* m_next;
    QList<store::LogEntry> m_page;
    QList<qint64> m_starts;  // the `before` of each page shown so far
    bool m_more = false;
};

// The history of one birth record, newest first, one changed field a row.
class RecordHistoryWindow : public QDialog {
    Q_OBJECT
public:
    RecordHistoryWindow(app::Context& context, qint64 recordId, const QString& title,
                        QWidget* parent = nullptr);
    QTableWidget* table() const { return m_table; }

private:
    QTableWidget* m_table;
};

}  // namespace record
