#pragma once

#include <QString>
#include <QTest>

#include <memory>

namespace test {

// The PostgreSQL server of this test run (BIRTHDESK_TEST_DATABASE, a libpq connection string
// that scripts/test.sh exports); empty when none was given.
QString serverConnection();
// True when the run must have a server (BIRTHDESK_REQUIRE_TEST_DATABASE=1): a missing one then
// fails the test instead of skipping it.
bool serverRequired();

// A database of its own on the test server for one test, dropped at the end, so tests run in
// parallel without seeing each other's tables.
class ServerDatabase {
public:
    ServerDatabase();
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;
    bool isValid() const { return !m_name.isEmpty(); }
    // Why the database could not be made.
    QString error() const { return m_error; }
    // The run's connection string naming this database.
    QString connection() const;
    QString name() const { return m_name; }

private:
    QString m_name;
    QString m_error;
};

}  // namespace test

// Skips the test when the run has no server, unless one is required.
#define BIRTHDESK_SKIP_WITHOUT_SERVER()                                                          \
    if (test::serverConnection().isEmpty()) {                                                    \
        QVERIFY2(!test::serverRequired(), "BIRTHDESK_TEST_DATABASE is not set");                 \
        QSKIP("no PostgreSQL test server (scripts/pg-test-server.sh, BIRTHDESK_TEST_DATABASE)"); \
    }

// Declares `database` (a test::ServerDatabase) or skips the test when the run has no server,
// unless one is required.
#define BIRTHDESK_SERVER_DATABASE(database) \
    BIRTHDESK_SKIP_WITHOUT_SERVER()         \
    test::ServerDatabase database;          \
    QVERIFY2(database.isValid(), qPrintable(database.error()))

// As BIRTHDESK_SERVER_DATABASE, into a std::unique_ptr<test::ServerDatabase> that outlives the
// test function (a test case's database, made in initTestCase).
#define BIRTHDESK_SERVER_DATABASE_IN(holder)           \
    BIRTHDESK_SKIP_WITHOUT_SERVER()                    \
    holder = std::make_unique<test::ServerDatabase>(); \
    QVERIFY2(holder->isValid(), qPrintable(holder->error()))
