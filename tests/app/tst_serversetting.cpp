// The setting that names the shared database server: where it is read from, and what the real
// program does with it at start (the message of a server it cannot reach, never a secret, and no
// file written; the desk's own files when the setting is empty).

#include "app/Settings.h"
#include "support/TestEnv.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char* const kSecret = "Ge1mNis-Secret";

void put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The real program, started offscreen in a working folder of its own. A message box also
// goes to the error stream, which is how the test reads it.
class Program {
public:
    Program(const QString& home, const QString& database) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert(
            "BIRTHDESK_INSTANCE_NAME",
            QStringLiteral("serversetting-%1").arg(QCoreApplication::applicationPid()));
        environment.insert("BIRTHDESK_HOME", home);
        environment.insert("BIRTHDESK_DATABASE", database);
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(QDir::tempPath());
        m_process.start(BIRTHDESK_BINARY, {});
    }
    ~Program() {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString errors() {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }

private:
    QProcess m_process;
    QString m_errors;
};

}  // namespace

class ServerSettingTest : public QObject {
    Q_OBJECT
    test::TestEnv env;

private slots:
    void cleanup() { qunsetenv("BIRTHDESK_DATABASE"); }

    // The environment wins over the settings file beside the program, also when it is set
    // empty (this desk's own files); the file's last line of the setting counts.
    void whereTheSettingComesFrom_data() {
        QTest::addColumn<QByteArray>("environment");  // "-": unset
        QTest::addColumn<QByteArray>("file");         // "-": no file
        QTest::addColumn<QString>("connection");
        QTest::newRow("environment beats file")
            << QByteArray("host=a dbname=x") << QByteArray("BIRTHDESK_DATABASE=host=b\n")
            << "host=a dbname=x";
        QTest::newRow("empty environment: own files")
            << QByteArray("") << QByteArray("BIRTHDESK_DATABASE=host=b\n") << "";
        QTest::newRow("file") << QByteArray("-")
                              << QByteArray(
                                     "# shared server\n  BIRTHDESK_DATABASE = x\n"
                                     "BIRTHDESK_DATABASE=host=b port=5433 \n")
                              << "host=b port=5433";
        QTest::newRow("commented out")
            << QByteArray("-") << QByteArray("#BIRTHDESK_DATABASE=host=b\n") << "";
        QTest::newRow("nothing") << QByteArray("-") << QByteArray("-") << "";
    }
    void whereTheSettingComesFrom() {
        QFETCH(QByteArray, environment);
        QFETCH(QByteArray, file);
        QFETCH(QString, connection);
        QTemporaryDir program;
        if (file != "-")
            put(program.filePath("birthdesk.conf"), file);
        if (environment != "-")
            qputenv("BIRTHDESK_DATABASE", environment);
        const app::DatabaseSetting setting = app::databaseSetting(program.path());
        QCOMPARE(setting.connection, connection);
        QCOMPARE(setting.problem, QString());
    }

    // A server that cannot be reached, or a setting libpq cannot read: the program says so,
    // naming the server but never the password, and ends without writing anything.
    void unreachableServer_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("message");
        QTest::newRow("nobody listening")
            << QStringLiteral("host=127.0.0.1 port=1 dbname=births password=%1").arg(kSecret)
            << QStringLiteral("错误！ 无法连接数据库服务器（127.0.0.1:1，数据库 births）：");
        QTest::newRow("setting libpq cannot read")
            << QStringLiteral("host=127.0.0.1 password %1").arg(kSecret)
            << QStringLiteral("错误！ 无法连接数据库服务器：连接设置无效");
        QTest::newRow("address form")
            << QStringLiteral("postgresql://desk:%1@127.0.0.1:1/births").arg(kSecret)
            << QStringLiteral("错误！ 无法连接数据库服务器（127.0.0.1:1，数据库 births）：");
    }
    void unreachableServer() {
        QFETCH(QString, database);
        QFETCH(QString, message);
        const QString home = QDir(env.root()).filePath(QStringLiteral("unreachable"));
        QDir(home).removeRecursively();
        Program program(home, database);
        QTRY_VERIFY_WITH_TIMEOUT(program.errors().contains(message), 20000);
        QVERIFY2(!program.errors().contains(QLatin1String(kSecret)), qPrintable(program.errors()));
        QVERIFY2(!QFileInfo::exists(home), qPrintable(home));
    }

    // A password the server refuses: the message names the server and the server's reason,
    // never the password.
    void refusedPassword() {
        BIRTHDESK_SERVER_DATABASE(database);
        const QString home = QDir(env.root()).filePath(QStringLiteral("refused"));
        Program program(home, database.connection() +
                                  QStringLiteral(" passfile=/nonexistent "
                                                 "password=") +
                                  QLatin1String(kSecret));
        QTRY_VERIFY_WITH_TIMEOUT(
            program.errors().contains(QStringLiteral("错误！ 无法连接数据库服务器（")), 20000);
        QVERIFY2(program.errors().contains(database.name()), qPrintable(program.errors()));
        QVERIFY2(!program.errors().contains(QLatin1String(kSecret)), qPrintable(program.errors()));
        QVERIFY(!QFileInfo::exists(home));
    }

    // Empty: the desk's own record files, as before there was a server.
    void emptySettingUsesOwnFiles() {
        const QString home = QDir(env.root()).filePath(QStringLiteral("local"));
        Program program(home, QString());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home + QStringLiteral("/data/yh.qh")), 20000);
        QVERIFY(QFileInfo::exists(home + QStringLiteral("/data/sj.qh")));
        QVERIFY2(!program.errors().contains(QStringLiteral("错误！")),
                 qPrintable(program.errors()));
    }
};

QTEST_MAIN(ServerSettingTest)
#include "tst_serversetting.moc"
