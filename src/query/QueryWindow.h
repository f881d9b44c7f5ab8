#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace app {
class Context;
}
namespace record {
class MainWindow;
}

namespace query {

struct QueryCondition;

// The query window: one condition, or two that must both hold; a found set is browsed in the
// main window.
class QueryWindow : public QDialog {
    Q_OBJECT
public:
    QueryWindow(app::Context& context, record::MainWindow& mainWindow);

    // The click on 按钮8.
    void RunQuery();
    // Validates condition n (1 or 2) and keeps its text without spaces; false after telling why.
    bool CheckConditionText(int n);
    // Condition n's text as last checked.
    QString conditionText(int n) const { return m_conditionText[n - 1]; }

protected:
    void done(int result) override;

private:
    struct Condition {
        QComboBox* field = nullptr;
        QLineEdit* text = nullptr;
        QLabel* from = nullptr;
        QDateEdit* fromDate = nullptr;
        QLabel* to = nullptr;
        QDateEdit* toDate = nullptr;
    };

    void fieldChosen(int n);
    QueryCondition condition(int n) const;

    app::Context& m_context;
    record::MainWindow& m_main;
    Condition m_conditions[2];
    QCheckBox* m_both = nullptr;
    QString m_conditionText[2];
};

}  // namespace query
