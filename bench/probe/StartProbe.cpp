// Built into a copy of the program for the start-up benchmark (never into birthdesk itself):
// prints the monotonic clock at the moments the benchmark measures, on standard output.
//   BIRTHDESK_PROBE=login  "login <ns>" at the first paint of the login window, then 退出.
//   BIRTHDESK_PROBE=main   also logs in with the initial password: "enter <ns>" when 进入 is
//                          clicked, "main <ns>" at the first paint of the record list with its
//                          rows, then the program ends as after its event loop.
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

qint64 now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void say(const char* what, qint64 when) {
    std::printf("%s %lld\n", what, static_cast<long long>(when));
    std::fflush(stdout);
}

class Probe : public QObject {
public:
    explicit Probe(bool logIn) : m_logIn(logIn) {}

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Paint || !object->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(object);
        const QWidget* window = widget->window();
        if (!m_loginSeen && window->inherits("accounts::LoginWindow")) {
            m_loginSeen = true;
            say("login", now());
            QWidget* login = const_cast<QWidget*>(window);
            QTimer::singleShot(0, login, [this, login] { leaveLogin(login); });
        } else if (m_entered && !m_mainSeen && window->inherits("record::MainWindow") &&
                   widget->parentWidget() &&
                   widget->parentWidget()->objectName() == QStringLiteral("超级列表框1")) {
            // The list's viewport: its rows are painted now.
            m_mainSeen = true;
            say("main", now());
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        }
        return false;
    }

private:
    void leaveLogin(QWidget* login) {
        if (!m_logIn) {
            login->findChild<QPushButton*>(QStringLiteral("按钮3"))->click();
            return;
        }
        login->findChild<QLineEdit*>(QStringLiteral("编辑框2"))
            ->setText(qEnvironmentVariable("BIRTHDESK_INITIAL_PASSWORD", QStringLiteral("pass")));
        m_entered = true;
        say("enter", now());
        login->findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
    }

    bool m_logIn;
    bool m_loginSeen = false;
    bool m_entered = false;
    bool m_mainSeen = false;
};

void installProbe() {
    const QByteArray mode = qgetenv("BIRTHDESK_PROBE");
    if (mode != "login" && mode != "main")
        return;
    auto* probe = new Probe(mode == "main");
    probe->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(probe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
