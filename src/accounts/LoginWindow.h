#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace app {
class Context;
}
namespace record {
class FieldEdit;
}

namespace accounts {

// Asks who is working before the main window shows; also changes an account's settings and
// lets a user who forgot the password set a new one after answering the hint question.
// Accepted after a successful login (the operator and user type are then set), rejected by 退出.
class LoginWindow : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Login, Settings, Recovery };

    explicit LoginWindow(app::Context& context, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    // The text of the status bar's one pane.
    QString statusText() const;

    // The three buttons, each acting by its current caption.
    void clickButton1();
    void clickButton2();
    void clickButton3();

protected:
    // The window has no close box and Escape does not leave it: only its buttons do.
    void reject() override {}
    void closeEvent(QCloseEvent* event) override;

private:
    void enter();
    void startSettings();
    void recover();
    void saveSettings();
    void back();
    void fillNames(int select);
    void showSettings(const QString& typedPassword, const QString& status, QLineEdit* focus);
    void showLogin();
    void setStatus(const QString& text);
    QString selectedName() const;
    bool goToFoundAccount();

    app::Context& m_context;
    Mode m_mode = Mode::Login;
    qint64 m_accountId = 0;  // the account 设置密码 found
    QComboBox* m_names;
    QLineEdit* m_password;
    QLabel* m_greeting;
    QGroupBox* m_settings;
    record::FieldEdit* m_newName;
    record::FieldEdit* m_newPassword;
    record::FieldEdit* m_question;
    record::FieldEdit* m_answer;
    QString m_verifiedPassword;  // the password 设置密码 was given, while settings are open
    QPushButton* m_button1;
    QPushButton* m_button2;
    QPushButton* m_button3;
    QLabel* m_status;
};

}  // namespace accounts
