/*
 * Builds the query dialog and takes a query from the typed conditions to results browsed in the
 * main window. Choosing a field switches that condition between a text box and a pair of dates.
 * The run button checks the conditions, passes them to runQuery and, when that succeeds, lets
 * ShowQueryResults decide: the dialog closes if records were found and stays open for new
 * conditions if not. A failed run puts the main window back on all records before anything else
 * can be browsed.
 */
#include "query/QueryWindow.h"

#include "app/Context.h"
#include "query/ResultsMode.h"
#include "query/core/Query.h"
#include "record/MainWindow.h"
#include "ui/Platform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace query {
namespace {

// The parent owns the new widget and deletes it. Positions are pixels inside the parent with no
// layout behind them, which works because the window's size is fixed.
template <typename W>
W* place(QWidget* parent, const QString& name, int left, int top, int width, int height) {
    auto* widget = new W(parent);
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* label(QWidget* parent, const QString& name, const QString& text, int left, int top,
              int width, int height) {
    auto* l = place<QLabel>(parent, name, left, top, width, height);
    l->setText(text);
    return l;
}

// Shown while the main file's query index is built (once for a file written without it).
class IndexProgressWindow : public QWidget {
public:
    explicit IndexProgressWindow(QWidget* parent)
        : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint) {
        setObjectName(QStringLiteral("IndexProgressWindow"));
        // Events are processed while the index is built; being modal keeps clicks from reaching
        // the query window and the main window meanwhile.
        setWindowModality(Qt::ApplicationModal);
        auto* text = new QLabel(QStringLiteral("正在整理查询索引，请稍候……"), this);
        m_bar = new QProgressBar(this);
        m_bar->setRange(0, 1000);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(text);
        layout->addWidget(m_bar);
    }
    void setDone(qint64 done, qint64 total) {
        // Multiplying before dividing keeps the fraction: 250 of 4000 gives 62 thousandths, where
        // dividing first would give 0. The product is formed in 64 bits, and a total of 0 shows an
        // empty bar.
        m_bar->setValue(total > 0 ? static_cast<int>(done * 1000 / total) : 0);
    }

private:
    QProgressBar* m_bar = nullptr;
};

}  // namespace

QueryWindow::QueryWindow(app::Context& context, record::MainWindow& mainWindow)
    : QDialog(&mainWindow), m_context(context), m_main(mainWindow) {
    setObjectName(QStringLiteral("QueryWindow"));
    setWindowTitle(QStringLiteral("查询"));
    setFixedSize(338, 260);
    // A fixed place, not centred over the main window.
    move(50, 50);

    // Both conditions share one layout; the second lies 2 pixels to the right and lower by 95
    // (field row) and 96 (date row).
    struct Names {
        const char16_t* field;
        const char16_t* equals;
        const char16_t* text;
        const char16_t* from;
        const char16_t* fromDate;
        const char16_t* to;
        const char16_t* toDate;
        int dx;
        int dy;
        int dyRange;
    };
    // With the offsets added, the second field box lies at 40, 112 and its date row has its top at
    // 150.
    const Names names[2] = {
        {u"组合框1", u"透明标签45", u"查询1", u"透明标签47", u"日期框1", u"透明标签46", u"日期框2",
         0, 0, 0},
        {u"组合框2", u"透明标签1", u"查询2", u"透明标签2", u"日期框3", u"透明标签3", u"日期框4", 2,
         95, 96},
    };
    const QDate today = context.platform.today();
    for (int i = 0; i < 2; ++i) {
        const Names& n = names[i];
        const auto s = [](const char16_t* text) { return QString::fromUtf16(text); };
        Condition& c = m_conditions[i];
        c.field = place<QComboBox>(this, s(n.field), 38 + n.dx, 17 + n.dy, 108, 20);
        for (int f = 0; f < kFieldCount; ++f)
            c.field->addItem(queryField(f).item);
        label(this, s(n.equals), QStringLiteral("等于"), 152 + n.dx, 15 + n.dy, 25, 24);
        c.text = place<QLineEdit>(this, s(n.text), 182 + n.dx, 19 + n.dy, 108, 18);
        c.from = label(this, s(n.from), QStringLiteral("从"), 22 + n.dx, 54 + n.dyRange, 16, 24);
        c.fromDate = place<QDateEdit>(this, s(n.fromDate), 38 + n.dx, 54 + n.dyRange, 108, 24);
        c.to = label(this, s(n.to), QStringLiteral("至"), 156 + n.dx, 54 + n.dyRange, 16, 24);
        c.toDate = place<QDateEdit>(this, s(n.toDate), 182 + n.dx, 54 + n.dyRange, 108, 24);
        for (QDateEdit* box : {c.fromDate, c.toDate}) {
            box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
            box->setCalendarPopup(true);
            // Both ends start at today, so an untouched range covers that single day.
            box->setDate(today);
        }
        // Both conditions start in text form.
        for (QWidget* w : std::initializer_list<QWidget*>{c.from, c.fromDate, c.to, c.toDate}) {
            w->hide();
        }
        // Connected only after the box is filled: adding the first item already changes the
        // current index, and fieldChosen would then meet widgets that do not exist yet.
        connect(c.field, &QComboBox::currentIndexChanged, this, [this, i] { fieldChosen(i + 1); });
    }
    m_both = place<QCheckBox>(this, QStringLiteral("选择框1"), 143, 88, 50, 18);
    m_both->setText(QStringLiteral("而且"));

    auto* run = place<QPushButton>(this, QStringLiteral("按钮8"), 73, 192, 82, 24);
    run->setText(QStringLiteral("开始查询(&S)"));
    run->setDefault(true);
    connect(run, &QPushButton::clicked, this, &QueryWindow::RunQuery);
    auto* giveUp = place<QPushButton>(this, QStringLiteral("按钮6"), 177, 192, 82, 24);
    giveUp->setText(QStringLiteral("放弃退出(&X)"));
    // Otherwise this button would become the default while it has the focus, and Enter would give
    // up instead of running the query.
    giveUp->setAutoDefault(false);
    connect(giveUp, &QPushButton::clicked, this, &QDialog::reject);

    // Item 0 is a text field, in step with the date boxes hidden above.
    m_conditions[0].field->setCurrentIndex(0);
    m_conditions[0].text->setFocus(Qt::OtherFocusReason);
}

// Puts condition n (1 or 2) into the form its field needs: item 1, 出生时间, hides the text box and
// shows the date row. An index of -1, no item chosen, counts as text form and must not reach
// queryField, which throws for it.
void QueryWindow::fieldChosen(int n) {
    Condition& c = m_conditions[n - 1];
    const bool range =
        c.field->currentIndex() >= 0 && queryField(c.field->currentIndex()).dateRange;
    c.text->setVisible(!range);
    c.from->setVisible(range);
    c.fromDate->setVisible(range);
    c.to->setVisible(range);
    c.toDate->setVisible(range);
    if (!range)
        c.text->setFocus(Qt::OtherFocusReason);
}

bool QueryWindow::CheckConditionText(int n) {
    const Condition& c = m_conditions[n - 1];
    // The boxes that fieldChosen shows tell which form applies. isVisibleTo(this) gives the right
    // answer even while the dialog itself is hidden, when isVisible() would be false.
    if (c.text->text().isEmpty()) {
        // A date range needs no text.
        if (c.fromDate->isVisibleTo(this))
            return true;
        m_context.platform.messageBox(QStringLiteral("查询内容不能为空，请重新输入！"),
                                      ui::MbIconInformation, QStringLiteral("提示！"));
        c.text->setFocus(Qt::OtherFocusReason);
        return false;
    }
    m_conditionText[n - 1] = query::conditionText(c.text->text());
    return true;
}

// Takes the text and the dates whatever the form; the query code uses the one its field calls for.
// The text goes out as typed because the description shows it that way, and spaces are removed
// later for the search.
QueryCondition QueryWindow::condition(int n) const {
    const Condition& c = m_conditions[n - 1];
    return {c.field->currentIndex(), c.text->text(), c.fromDate->date(), c.toDate->date()};
}

void QueryWindow::RunQuery() {
    // Both conditions are checked before any result file is made.
    const bool both = m_both->isChecked();
    // The second condition is checked only after the first has passed, so one click brings up at
    // most one of these messages.
    if (!CheckConditionText(1) || (both && !CheckConditionText(2)))
        return;

    // Left empty, it tells runQuery to stop after the first condition.
    std::optional<QueryCondition> second;
    if (both)
        second = condition(2);
    std::unique_ptr<IndexProgressWindow> progress;
    const QueryOutcome outcome = runQuery(
        m_context.store, m_context.paths, condition(1), second, [&](qint64 done, qint64 total) {
            // Made at the first report, so a run that reports no progress shows no window.
            if (!progress) {
                progress = std::make_unique<IndexProgressWindow>(this);
                progress->show();
            }
            progress->setDone(done, total);
            // runQuery holds this thread, so the bar can repaint only if events are processed
            // here.
            m_context.platform.processEvents();
        });
    // Gone before a message box can appear. Deleting it also takes it out of its parent's
    // children, so the dialog does not delete it again.
    progress.reset();
    if (!outcome.ok) {
        m_context.platform.messageBox(
            QStringLiteral("查询失败！原因为“") + outcome.error + QStringLiteral("”。"),
            ui::MbIconError, QStringLiteral("错误！"));
        // runQuery has closed the earlier result files too, so the main window must not stay in
        // results mode.
        if (m_main.inResults())
            m_main.setResultsMode(false);
        showAllRecords(m_context, m_main);
        return;
    }
    // Set before the results are shown; if nothing was found, showAllRecords replaces it with
    // 全部记录.
    m_context.globals.queryDescription = outcome.description;
    if (ShowQueryResults(m_context, m_main))
        accept();
}

// accept() and reject() both end here, and Escape arrives by way of reject(). Only a rejection
// writes the hint, as ShowQueryResults has set it for an accepted query. The count is the current
// file's: 3 found records give 符合条件有3条！
void QueryWindow::done(int result) {
    if (result == QDialog::Rejected) {
        const int count = m_context.store.recordCount();
        // Giving up while results are browsed keeps the results' own count text.
        m_main.setHint(m_main.inResults() ? QStringLiteral("符合条件有%1条！").arg(count)
                                          : QStringLiteral("共有%1条记录！").arg(count));
    }
    QDialog::done(result);
}

}  // namespace query
