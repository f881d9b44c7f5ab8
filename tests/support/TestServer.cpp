/*
 * Gives a test its own PostgreSQL database: the constructor connects to the server named by the
 * environment and creates it, the destructor connects again and drops it. m_name is set only after
 * CREATE DATABASE succeeds, so it tells isValid() and the destructor alike whether there is one.
 */
#include "support/TestServer.h"

#include "store/server/PgConnection.h"

#include <QUuid>

namespace test {

QString serverConnection() {
    return qEnvironmentVariable("BIRTHDESK_TEST_DATABASE");
}

bool serverRequired() {
    return qEnvironmentVariable("BIRTHDESK_REQUIRE_TEST_DATABASE") == QLatin1String("1");
}

ServerDatabase::ServerDatabase() {
    auto admin = store::server::PgConnection::open(serverConnection(), &m_error);
    if (!admin)
        return;
    // A generated name of letters and digits only: nothing outside reaches the statement.
    const QString name =
        QStringLiteral("bd_") + QUuid::createUuid().toString(QUuid::Id128).left(20);
    if (admin->run(QStringLiteral("CREATE DATABASE %1").arg(name).toUtf8().constData(), &m_error))
        m_name = name;
}

ServerDatabase::~ServerDatabase() {
    if (m_name.isEmpty())
        return;
    QString error;
    // Connects through the run's own string because PostgreSQL refuses to drop the database a
    // session is in; FORCE ends sessions the test left open.
    if (auto admin = store::server::PgConnection::open(serverConnection(), &error)) {
        (void)admin->run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)")
                             .arg(m_name)
                             .toUtf8()
                             .constData(),
                         &error);
    }
}

QString ServerDatabase::connection() const {
    // A keyword given twice takes its last value.
    return serverConnection() + QStringLiteral(" dbname=") + m_name;
}

}  // namespace test
