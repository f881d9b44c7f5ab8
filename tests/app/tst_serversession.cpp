// A session at a desk on a shared server, from log-in to log-out: the entries go to the server's
// change log, whose chain the start check reads whole; an administrator hears of a break there
// and of nothing when it is whole.

#include "accounts/Accounts.h"
#include "accounts/core/Secrets.h"
#include "app/Audit.h"
#include "record/MainWindow.h"
#include "store/server/PgConnection.h"
#include "store/server/ServerData.h"
#include "store/server/ServerLog.h"
#include "support/ScriptedPlatform.h"
#include "support/TestEnv.h"
#include "support/TestServer.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using store::server::PgConnection;

namespace {

// One desk started on the server as main() starts it, with the seeded accounts hashed.
struct ServerDesk {
    explicit ServerDesk(const QString& connection)
        : context(store, platform, store::DataPaths(folder.filePath(QStringLiteral("data")))) {
        QDir().mkpath(context.paths.root());
        QString error;
        context.server = PgConnection::open(connection, &error);
        store::SeedOptions seed;
        seed.hashSecret = accounts::hashSecret;
        seed.now = platform.now();
        if (!context.server ||
            !store::server::openServerData(store, context.server, context.paths, seed, &error)) {
            qWarning("%s", qPrintable(error));
            return;
        }
        context.serverName = context.server->where();
        window = std::make_unique<record::MainWindow>(context);
    }

    // Logs in as the user with the initial password, works, and logs out.
    bool session(const QString& name, const std::function<void()>& work) {
        platform.onModal([name](QDialog& login) {
            auto* names = login.findChild<QComboBox*>(QStringLiteral("组合框1"));
            names->setCurrentIndex(names->findText(name));
            QTest::keyClicks(login.findChild<QLineEdit*>(QStringLiteral("编辑框2")),
                             QStringLiteral("pass"));
            QTest::mouseClick(login.findChild<QPushButton*>(QStringLiteral("按钮1")),
                              Qt::LeftButton);
            return login.result();
        });
        app::ChainCheck check(app::serverChainCheck(context.server));
        return accounts::runSession(context, *window, check, work);
    }

    QTemporaryDir folder;
    test::ScriptedPlatform platform;
    store::RecordStore store;
    app::Context context;
    std::unique_ptr<record::MainWindow> window;
};

}  // namespace

class ServerSessionTest : public QObject {
    Q_OBJECT
    test::TestEnv env;

private slots:
    void sessionLogsOnTheServer() {
        BIRTHDESK_SERVER_DATABASE(database);
        ServerDesk desk(database.connection());
        QVERIFY(desk.window);
        QVERIFY(desk.session(QStringLiteral("超级用户"), [] { QTest::qWait(200); }));
        // A whole chain: the administrator hears nothing.
        QCOMPARE(desk.platform.boxes().size(), 0);
        QString error;
        QList<store::LogEntry> entries;
        QVERIFY2(store::server::ServerLog::read(*desk.context.server, 1, 100, &entries, &error),
                 qPrintable(error));
        QStringList actions;
        for (const store::LogEntry& e : entries)
            actions << e.operatorName + u' ' + e.action + u' ' + e.host;
        QCOMPARE(actions.size(), 2);
        QVERIFY2(actions[0].startsWith(QStringLiteral("超级用户 登录 ")), qPrintable(actions[0]));
        QVERIFY2(actions[1].startsWith(QStringLiteral("超级用户 退出登录 ")),
                 qPrintable(actions[1]));
        QVERIFY(!QFileInfo::exists(desk.context.paths.log()));

        // An entry edited on the server: the next administrator's start names it.
        QVERIFY2(desk.context.server->run("UPDATE bd_log SET operator = 'x' WHERE seq = 1", &error),
                 qPrintable(error));
        desk.platform.answer(ui::Answer::Ok);
        QVERIFY(desk.session(QStringLiteral("超级用户"), [] {}));
        const auto boxes = desk.platform.takeBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("操作日志从第1条起已被改动、删除或调换了顺序，"
                                               "可能遭到篡改，请核查！（不影响继续工作）"));
    }
};

QTEST_MAIN(ServerSessionTest)
#include "tst_serversession.moc"
