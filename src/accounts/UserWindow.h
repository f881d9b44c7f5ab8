#pragma once

#include <QDialog>
#include <QString>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace app {
class Context;
}
namespace record {
class FieldEdit;
}

namespace accounts {

// Lists every account and lets an administrator add, change and delete them, keeping at least
// one administrator and one account. Secrets are never shown.
class UserWindow : public QDialog {
    Q_OBJECT
public:
    explicit UserWindow(app::Context& context, QWidget* parent = nullptr);
    // Makes the file that was current before the window opened current again.
    ~UserWindow() override;

    // The buttons' handlers.
    void add();     // 按钮1
    void change();  // 按钮5
    void remove();  // 按钮4
    void save();    // 按钮7
    void back();    // 按钮9

private:
    void fillList();
    void showPanel(const QString& saveCaption);
    void closePanel();
    int chosenRow() const;
    // The first of the panel's texts that does not fit its field, with the reason; empty if all
    // fit.
    QString misfit() const;
    void saveNew(const QString& type);
    void saveChange(const QString& type);
    void failure(const QString& message, const QString& reason, int flags);

    app::Context& m_context;
    QString m_previousAlias;
    qint64 m_changedId = 0;  // the account 修　改 opened
    QTreeWidget* m_list;
    QGroupBox* m_panel;
    record::FieldEdit* m_name;
    record::FieldEdit* m_password;
    record::FieldEdit* m_question;
    record::FieldEdit* m_answer;
    QRadioButton* m_administrator;
    QRadioButton* m_ordinary;
    QPushButton* m_save;
    QPushButton* m_back;
    QPushButton* m_add;
    QPushButton* m_change;
    QPushButton* m_remove;
    QPushButton* m_quit;
};

}  // namespace accounts
