// The connection to a shared PostgreSQL server: values travel as parameters, secrets never
// reach a message, notifications reach other connections, and a lost server is reported.

#include "store/server/PgConnection.h"
#include "support/TestServer.h"

#include <QSignalSpy>
#include <QTest>

using store::server::Notification;
using store::server::PgConnection;
using store::server::PgListener;
using store::server::Transaction;

class tst_PgConnection : public QObject {
    Q_OBJECT

private slots:
    void describeShowsNoSecret_data();
    void describeShowsNoSecret();
    void refusedConnectionNamesNoSecret();
    void valuesTravelAsParameters();
    void transactionRollsBackUnlessCommitted();
    void notificationReachesOtherConnection();
    void lostServerIsReportedAndReconnects();
};

void tst_PgConnection::describeShowsNoSecret_data() {
    QTest::addColumn<QString>("conninfo");
    QTest::addColumn<QString>("expected");
    QTest::newRow("keywords") << "host=db.example port=5433 dbname=births user=desk1 "
                                 "password=Geheim7 sslmode=verify-full sslkey=/k/Geheim7.key"
                              << "db.example:5433，数据库 births";
    QTest::newRow("address") << "postgresql://desk1:Geheim7@db.example/births?sslmode=require"
                             << "db.example，数据库 births";
    QTest::newRow("socket") << "host=/run/pg dbname=births passfile=/home/a/Geheim7"
                            << "/run/pg，数据库 births";
    QTest::newRow("nothing") << ""
                             << "本机";
    // libpq's own parse error quotes the string.
    QTest::newRow("unparsable") << "host=db password='Geheim7"
                                << "连接设置无效";
}

void tst_PgConnection::describeShowsNoSecret() {
    QFETCH(QString, conninfo);
    QFETCH(QString, expected);
    const QString shown = PgConnection::describe(conninfo);
    QCOMPARE(shown, expected);
    QVERIFY(!shown.contains(QLatin1String("Geheim7")));
}

void tst_PgConnection::refusedConnectionNamesNoSecret() {
    const QTemporaryDir nowhere;
    QString error;
    const auto connection = PgConnection::open(
        QStringLiteral("host=%1 dbname=births user=desk1 password=Geheim7").arg(nowhere.path()),
        &error);
    QVERIFY(!connection);
    QVERIFY2(error.startsWith(
                 QStringLiteral("无法连接数据库服务器（%1，数据库 births）：").arg(nowhere.path())),
             qPrintable(error));
    QVERIFY(!error.contains(QLatin1String("Geheim7")));
}

void tst_PgConnection::valuesTravelAsParameters() {
    BIRTHDESK_SERVER_DATABASE(database);
    QString error;
    auto db = PgConnection::open(database.connection(), &error);
    QVERIFY2(db, qPrintable(error));
    QVERIFY2(db->run("CREATE TABLE t (id serial PRIMARY KEY, name text)", &error),
             qPrintable(error));
    const QByteArray hostile = "x'); DROP TABLE t; --\\ 张三 \"引号\"";
    QVERIFY2(db->exec("INSERT INTO t (name) VALUES ($1), ($2)", {hostile, std::nullopt}, &error),
             qPrintable(error));
    const auto rows = db->exec("SELECT name FROM t ORDER BY id", {}, &error);
    QVERIFY2(rows, qPrintable(error));
    QCOMPARE(rows->rows(), 2);
    QCOMPARE(rows->bytes(0, 0), QByteArrayView(hostile));
    QCOMPARE(rows->text(0, 0), QString::fromUtf8(hostile));
    QVERIFY(rows->isNull(1, 0));

    // A failing statement says why, in the desk's words, and the connection carries on.
    QVERIFY(!db->exec("SELECT no_such_column FROM t", {}, &error));
    QVERIFY2(error.startsWith(QStringLiteral("数据库服务器操作失败：")), qPrintable(error));
    QVERIFY(db->isOk());
    const auto count = db->exec("SELECT count(*) FROM t WHERE name = $1", {hostile}, &error);
    QVERIFY2(count, qPrintable(error));
    QCOMPARE(count->integer(0, 0), 1);
}

void tst_PgConnection::transactionRollsBackUnlessCommitted() {
    BIRTHDESK_SERVER_DATABASE(database);
    QString error;
    auto db = PgConnection::open(database.connection(), &error);
    QVERIFY2(db, qPrintable(error));
    QVERIFY2(db->run("CREATE TABLE t (v int NOT NULL)", &error), qPrintable(error));
    {
        Transaction dropped(*db);
        QVERIFY(dropped.begin(&error));
        QVERIFY(db->exec("INSERT INTO t VALUES (1)", {}, &error));
    }
    {
        // A statement failed inside: the server answers COMMIT by rolling back, which is no
        // success.
        Transaction failed(*db);
        QVERIFY(failed.begin(&error));
        QVERIFY(db->exec("INSERT INTO t VALUES (2)", {}, &error));
        QVERIFY(!db->exec("INSERT INTO t VALUES (NULL)", {}, &error));
        QVERIFY(!failed.commit(&error));
    }
    {
        Transaction kept(*db);
        QVERIFY(kept.begin(&error));
        QVERIFY(db->exec("INSERT INTO t VALUES (3)", {}, &error));
        QVERIFY2(kept.commit(&error), qPrintable(error));
    }
    const auto rows = db->exec("SELECT string_agg(v::text, ',') FROM t", {}, &error);
    QVERIFY2(rows, qPrintable(error));
    QCOMPARE(rows->text(0, 0), QStringLiteral("3"));
}

void tst_PgConnection::notificationReachesOtherConnection() {
    BIRTHDESK_SERVER_DATABASE(database);
    QString error;
    auto listening = PgConnection::open(database.connection(), &error);
    QVERIFY2(listening, qPrintable(error));
    auto sending = PgConnection::open(database.connection(), &error);
    QVERIFY2(sending, qPrintable(error));
    QVERIFY2(listening->listen(QStringLiteral("出生 records"), &error), qPrintable(error));
    PgListener listener(*listening);
    QSignalSpy spy(&listener, &PgListener::notified);
    QVERIFY2(sending->notify(QStringLiteral("出生 records"), QStringLiteral("added 42"), &error),
             qPrintable(error));
    QVERIFY(spy.wait(5000));
    const auto note = spy.at(0).at(0).value<Notification>();
    QCOMPARE(note.channel, QStringLiteral("出生 records"));
    QCOMPARE(note.payload, QStringLiteral("added 42"));
    QCOMPARE(note.senderPid, sending->serverPid());
}

void tst_PgConnection::lostServerIsReportedAndReconnects() {
    BIRTHDESK_SERVER_DATABASE(database);
    QString error;
    auto desk = PgConnection::open(database.connection(), &error);
    QVERIFY2(desk, qPrintable(error));
    QVERIFY2(desk->listen(QStringLiteral("records"), &error), qPrintable(error));
    PgListener listener(*desk);
    QSignalSpy broken(&listener, &PgListener::broken);
    auto admin = PgConnection::open(database.connection(), &error);
    QVERIFY2(admin, qPrintable(error));
    QVERIFY2(admin->exec("SELECT pg_terminate_backend($1)", {QByteArray::number(desk->serverPid())},
                         &error),
             qPrintable(error));

    QVERIFY(broken.wait(5000));
    QVERIFY(!desk->exec("SELECT 1", {}, &error));
    QVERIFY(!desk->isOk());
    QVERIFY2(error.startsWith(QStringLiteral("与数据库服务器（")), qPrintable(error));

    QVERIFY2(desk->reconnect(&error), qPrintable(error));
    const auto rows = desk->exec("SELECT 41 + 1", {}, &error);
    QVERIFY2(rows, qPrintable(error));
    QCOMPARE(rows->integer(0, 0), 42);
}

QTEST_GUILESS_MAIN(tst_PgConnection)
#include "tst_pgconnection.moc"
