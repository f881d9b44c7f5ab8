/*
 * Shows the change log as a filtered, paged table, exports it as CSV, and lists the history of one
 * record. Reads go through queryLog, which picks the server's log or the file and walks back by
 * sequence number: the last seq of one batch is the `before` of the next, and 0 starts at the
 * newest entry. ChangeLogWindow keeps in m_starts the `before` of the pages up to the one shown,
 * so going back drops the last value and queries again. The log table and the CSV take their cells
 * from the same function, in the order of the headings.
 */
#include "record/ChangeLogWindow.h"

#include "store/server/ServerLog.h"

#include "app/Context.h"
#include "store/core/RecordStore.h"
#include "store/core/Text.h"
#include "ui/Platform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

namespace record {
namespace {

// The change log this desk writes to: the server's when the desks share one, else the file.
bool queryLog(const app::Context& context, const store::LogFilter& filter, qint64 before, int limit,
              QList<store::LogEntry>* out, QString* error) {
    if (context.server)
        return store::server::ServerLog::query(*context.server, filter, before, limit, out, error);
    // Entries still waiting beside their records are shown with the rest; should they fail to
    // move, the window shows what the log holds.
    (void)context.store.settleLog();
    return store::ChangeLog::query(context.store.changeLogPath(), filter, before, limit, out,
                                   error);
}

// Supplies the choices of a filter box; the column is named as the log names it, here "operator"
// or "action". Waiting entries are moved first, as in queryLog, so that an operator whose entries
// all still wait can be chosen too.
QStringList distinctInLog(const app::Context& context, const char* column) {
    if (context.server)
        return store::server::ServerLog::distinct(*context.server, column);
    (void)context.store.settleLog();
    return store::ChangeLog::distinct(context.store.changeLogPath(), column);
}

}  // namespace

namespace {

// Headings of both the table and the CSV. columnsOf fills its cells by position, so a column
// added, dropped or moved here must change there in the same way.
const QStringList kColumns = {
    QStringLiteral("序号"),     QStringLiteral("时间"),       QStringLiteral("操作员"),
    QStringLiteral("账户类型"), QStringLiteral("计算机"),     QStringLiteral("操作"),
    QStringLiteral("出生编号"), QStringLiteral("出生证编号"), QStringLiteral("新生儿姓名"),
    QStringLiteral("记录号"),   QStringLiteral("说明"),       QStringLiteral("更改内容")};

QString timeText(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString changesText(const store::LogEntry& e) {
    QStringList parts;
    // The three-argument arg fills the markers in one pass, so a field value that itself contains
    // "%2" comes out unchanged.
    for (const store::FieldChange& c : e.changes)
        parts << QStringLiteral("%1：%2 → %3").arg(c.field, c.before, c.after);
    return parts.join(QStringLiteral("；"));
}

// The cells of one entry in the order of kColumns. A record id of 0 means that the entry concerns
// no record and gives an empty cell instead of a zero.
QStringList columnsOf(const store::LogEntry& e) {
    return {QString::number(e.seq),
            timeText(e.at),
            e.operatorName,
            e.accountType,
            e.host,
            e.action,
            e.birthNumber,
            e.certificateNumber,
            e.childName,
            e.recordId ? QString::number(e.recordId) : QString(),
            e.details,
            changesText(e)};
}

// Puts quotes around every cell, so commas and line breaks inside one do not split it, and doubles
// the quotes within: a"b becomes "a""b". A cell such as =1+1 becomes "'=1+1"; a text like -5 gets
// the apostrophe as well.
QByteArray csvLine(const QStringList& cells) {
    QStringList quoted;
    // The cell is taken by value because it is changed in place. The sign test has to come before
    // the quoting, after which the first character would be the quote.
    for (QString cell : cells) {
        // A leading sign would be read as a formula by a spreadsheet program.
        if (!cell.isEmpty() && QStringLiteral("=+-@").contains(cell.front()))
            cell.prepend(u'\'');
        quoted << u'"' + cell.replace(u'"', QStringLiteral("\"\"")) + u'"';
    }
    return quoted.join(u',').toUtf8() + "\r\n";
}

// Makes a read-only table without rows; the callers set the row count before they fill it. The
// name is UTF-8 and becomes the object name.
QTableWidget* makeTable(QWidget* parent, const QStringList& headers, const char* name) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setObjectName(QString::fromUtf8(name));
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// The row must exist already, as setItem does not add one. The table owns the items and deletes
// the one it replaces, so a page can be filled over the last one.
void fillRow(QTableWidget* table, int row, const QStringList& cells) {
    for (int column = 0; column < cells.size(); ++column)
        table->setItem(row, column, new QTableWidgetItem(cells[column]));
}

}  // namespace

// No value means that the chain is whole. A positive number is the sequence number of the first
// entry that does not fit; zero or less names no entry, so the text then speaks of the log as a
// whole.
void reportChainCheck(app::Context& context, const std::optional<qint64>& firstBroken) {
    if (!firstBroken)
        return;
    const QString text =
        *firstBroken > 0
            ? QStringLiteral(
                  "操作日志从第%1条起已被改动、删除或调换了顺序，可能遭到篡改，"
                  "请核查！（不影响继续工作）")
                  .arg(*firstBroken)
            : QStringLiteral(
                  "操作日志无法读取或已被改动，可能遭到篡改，请核查！（不影响继续工作）");
    context.platform.messageBox(text, ui::MbIconError, QStringLiteral("错误！"));
}

// The byte-order mark belongs at the very start of the file, so this is written once, ahead of the
// entries.
QByteArray logCsvHeader() {
    return QByteArray("\xEF\xBB\xBF") + csvLine(kColumns);
}

// Writes no heading, so it can be called batch after batch on the same device. It stops at the
// first line not taken in full; the lines before it stay in the device, and the caller has to
// discard them.
bool writeLogCsv(QIODevice& out, const QList<store::LogEntry>& entries) {
    for (const store::LogEntry& e : entries) {
        const QByteArray line = csvLine(columnsOf(e));
        if (out.write(line) != line.size())
            return false;
    }
    return true;
}

// The widgets come first and the search last, since filter() reads the boxes and showPage writes
// to the table, the page label and the paging buttons.
ChangeLogWindow::ChangeLogWindow(app::Context& context, QWidget* parent)
    : QDialog(parent), m_context(context) {
    setObjectName(QStringLiteral("ChangeLogWindow"));
    setWindowTitle(QStringLiteral("操作日志"));
    resize(960, 560);

    auto* filters = new QHBoxLayout;
    m_byDate = new QCheckBox(QStringLiteral("日期"), this);
    m_byDate->setObjectName(QStringLiteral("按日期"));
    // The month up to today is only a proposal: the dates count once the check box is ticked.
    const QDate today = context.platform.today();
    m_from = new QDateEdit(today.addMonths(-1), this);
    m_from->setObjectName(QStringLiteral("起始日期"));
    m_to = new QDateEdit(today, this);
    m_to->setObjectName(QStringLiteral("截止日期"));
    for (QDateEdit* edit : {m_from, m_to}) {
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setCalendarPopup(true);
    }
    m_operator = new QComboBox(this);
    m_operator->setObjectName(QStringLiteral("操作员"));
    m_operator->setEditable(true);
    m_action = new QComboBox(this);
    m_action->setObjectName(QStringLiteral("操作"));
    // The empty first choice stands for no restriction. The boxes are editable, so a typed text
    // that is not among the choices goes into the filter as well.
    m_operator->addItem(QString());
    m_operator->addItems(distinctInLog(context, "operator"));
    m_action->addItem(QString());
    m_action->addItems(distinctInLog(context, "action"));
    m_record = new QLineEdit(this);
    m_record->setObjectName(QStringLiteral("记录"));
    m_record->setPlaceholderText(QStringLiteral("出生编号或新生儿姓名"));
    auto* find = new QPushButton(QStringLiteral("查询(&Q)"), this);
    find->setObjectName(QStringLiteral("查询"));
    filters->addWidget(m_byDate);
    filters->addWidget(m_from);
    filters->addWidget(new QLabel(QStringLiteral("至"), this));
    filters->addWidget(m_to);
    filters->addWidget(new QLabel(QStringLiteral("操作员"), this));
    filters->addWidget(m_operator, 1);
    filters->addWidget(new QLabel(QStringLiteral("操作"), this));
    filters->addWidget(m_action, 1);
    filters->addWidget(new QLabel(QStringLiteral("记录"), this));
    filters->addWidget(m_record, 2);
    filters->addWidget(find);

    m_table = makeTable(this, kColumns, "日志列表");

    auto* buttons = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("页码"));
    m_previous = new QPushButton(QStringLiteral("上一页(&P)"), this);
    m_previous->setObjectName(QStringLiteral("上一页"));
    m_next = new QPushButton(QStringLiteral("下一页(&N)"), this);
    m_next->setObjectName(QStringLiteral("下一页"));
    auto* csv = new QPushButton(QStringLiteral("导出CSV(&E)"), this);
    csv->setObjectName(QStringLiteral("导出"));
    auto* close = new QPushButton(QStringLiteral("关闭(&C)"), this);
    close->setObjectName(QStringLiteral("关闭"));
    buttons->addWidget(m_status, 1);
    for (QPushButton* b : {m_previous, m_next, csv, close}) {
        // Push buttons in a dialog are auto-default and would take the Enter key when focused;
        // with that off, 查询 remains the default button.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    find->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    connect(find, &QPushButton::clicked, this, &ChangeLogWindow::search);
    connect(m_record, &QLineEdit::returnPressed, this, &ChangeLogWindow::search);
    connect(m_previous, &QPushButton::clicked, this, &ChangeLogWindow::previousPage);
    connect(m_next, &QPushButton::clicked, this, &ChangeLogWindow::nextPage);
    connect(csv, &QPushButton::clicked, this, &ChangeLogWindow::exportCsv);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    search();
}

// Collects the boxes into a filter. With the date box unticked, the dates keep the filter's own
// defaults; the texts are trimmed, so a box of spaces restricts nothing more than an empty one.
store::LogFilter ChangeLogWindow::filter() const {
    store::LogFilter f;
    if (m_byDate->isChecked()) {
        f.from = m_from->date();
        f.to = m_to->date();
    }
    f.operatorName = m_operator->currentText().trimmed();
    f.action = m_action->currentText().trimmed();
    f.record = m_record->text().trimmed();
    return f;
}

// Reads and shows the entries older than `before`. The caller must have brought m_starts up to
// date first, because the page number and the state of the previous button come from its size.
void ChangeLogWindow::showPage(qint64 before) {
    QString error;
    // One more than a page tells whether a next page exists.
    QList<store::LogEntry> rows;
    // With a page of 100 this asks for 101 entries: 101 rows mean that there is a next page, 100
    // or fewer that this is the last one.
    if (!queryLog(m_context, filter(), before, kPageSize + 1, &rows, &error)) {
        m_context.platform.messageBox(QStringLiteral("无法读取操作日志：") + error, ui::MbIconError,
                                      QStringLiteral("错误！"));
        // After a failure the page is empty, so the table is cleared and no next page is offered,
        // instead of the rows of the former query staying on view.
        rows.clear();
    }
    m_more = rows.size() > kPageSize;
    // The extra entry is not lost. If the query brought entries 500 to 400, the page shows 500 to
    // 401, and the next page starts before 401, with entry 400.
    if (m_more)
        rows.removeLast();
    m_page = rows;
    m_table->setRowCount(static_cast<int>(m_page.size()));
    for (int row = 0; row < m_page.size(); ++row)
        fillRow(m_table, row, columnsOf(m_page[row]));
    m_table->resizeColumnsToContents();
    m_status->setText(m_page.isEmpty() ? QStringLiteral("没有符合条件的记录")
                                       : QStringLiteral("第%1页").arg(m_starts.size()));
    m_previous->setEnabled(m_starts.size() > 1);
    m_next->setEnabled(m_more);
}

void ChangeLogWindow::search() {
    m_starts = {0};
    showPage(0);
}

// The last sequence number shown becomes the exclusive upper bound of the next page, so entries
// added to the log meanwhile do not shift the pages.
void ChangeLogWindow::nextPage() {
    if (!m_more || m_page.isEmpty())
        return;
    m_starts << m_page.last().seq;
    showPage(m_starts.last());
}

// The first value in m_starts must stay, as it is the start of page one. Dropping the last leaves
// the start of the page before.
void ChangeLogWindow::previousPage() {
    if (m_starts.size() <= 1)
        return;
    m_starts.removeLast();
    showPage(m_starts.last());
}

// Exports all the entries that the filter finds, not just the page shown. Returns true only when
// the file is in place; a cancelled file dialog gives false without a message.
bool ChangeLogWindow::exportCsv() {
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Save;
    request.title = QStringLiteral("请选择要保存CSV文件的位置：");
    request.filter = QStringLiteral("CSV文件(*.csv)|*.csv");
    request.defaultSuffix = QStringLiteral("csv");
    request.fileName = QStringLiteral("操作日志.csv");
    const QString name = m_context.platform.fileDialog(request);
    if (name.isEmpty())
        return false;
    // Written beside the target and renamed into place: a failed export leaves no file.
    QSaveFile out(name);
    bool ok = out.open(QIODevice::WriteOnly) && out.write(logCsvHeader()) > 0;
    // Read once before the loop: processEvents below lets the user change the boxes, and the
    // batches must all follow one filter.
    const store::LogFilter f = filter();
    qint64 before = 0;
    QString error;
    int written = 0;
    while (ok) {
        QList<store::LogEntry> rows;
        // Reads in batches of 2000. With 5000 matches they bring 2000, 2000 and 1000 entries, and
        // a fourth, empty batch ends the loop with ok still true. A failed read or write ends it
        // with ok false.
        ok = queryLog(m_context, f, before, 2000, &rows, &error) && writeLogCsv(out, rows);
        if (!ok || rows.isEmpty())
            break;
        written += static_cast<int>(rows.size());
        before = rows.last().seq;
        m_context.platform.processEvents();
    }
    // Only commit puts the file in its place, so it is tried only when the header and all batches
    // were written, and its own failure counts as a failed export.
    ok = ok && out.commit();
    if (!ok) {
        out.cancelWriting();
        m_context.platform.messageBox(
            QStringLiteral("导出失败！") + (error.isEmpty() ? QString() : error), ui::MbIconError,
            QStringLiteral("错误！"));
        return false;
    }
    m_context.platform.messageBox(QStringLiteral("导出成功！共%1条。").arg(written),
                                  ui::MbIconInformation, QStringLiteral("恭喜！"));
    return true;
}

// Reads the history once, here; the context is not kept, so later changes to the record do not
// appear in an open window.
RecordHistoryWindow::RecordHistoryWindow(app::Context& context, qint64 recordId,
                                         const QString& title, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("RecordHistoryWindow"));
    setWindowTitle(QStringLiteral("记录历史 - ") + title);
    resize(760, 460);
    m_table = makeTable(this,
                        {QStringLiteral("时间"), QStringLiteral("操作员"), QStringLiteral("操作"),
                         QStringLiteral("字段"), QStringLiteral("原值"), QStringLiteral("新值")},
                        "历史列表");
    auto* close = new QPushButton(QStringLiteral("关闭(&C)"), this);
    close->setObjectName(QStringLiteral("关闭"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table, 1);
    layout->addWidget(close, 0, Qt::AlignRight);

    store::LogFilter filter;
    filter.recordId = recordId;
    QList<store::LogEntry> entries;
    QString error;
    qint64 before = 0;
    QList<store::LogEntry> page;
    // A record's history is short; it is read whole, newest first.
    while (recordId > 0 && queryLog(context, filter, before, 500, &page, &error) &&
           !page.isEmpty()) {
        // Entries come newest first, so the last of the batch is the oldest, and the next batch
        // goes on before it.
        entries += page;
        before = page.last().seq;
    }
    int row = 0;
    for (const store::LogEntry& e : entries) {
        // These three cells are repeated in each row that the entry gives: an entry with three
        // changed fields takes three rows.
        const QStringList head = {timeText(e.at), e.operatorName, e.action};
        // An entry without changed fields still gets one row, with an empty field name and its
        // details in the fifth column.
        if (e.changes.isEmpty()) {
            m_table->setRowCount(row + 1);
            fillRow(m_table, row++, head + QStringList{QString(), e.details, QString()});
            continue;
        }
        for (const store::FieldChange& c : e.changes) {
            m_table->setRowCount(row + 1);
            fillRow(m_table, row++, head + QStringList{c.field, c.before, c.after});
        }
    }
    m_table->resizeColumnsToContents();
}

}  // namespace record
