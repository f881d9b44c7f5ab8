/*
 * Wraps a libpq connection and its results in owning objects and turns libpq's failures into
 * messages for the user. Statements go through PgConnection::exec, which run, notify and
 * Transaction build on, and failure() words their errors according to whether the connection still
 * stands. Notifications take another path: listen subscribes, the socket turns readable, and
 * PgListener has takeNotifications drain libpq's queue before it emits them as signals. A
 * subscription belongs to the server session, so it has to be made again after reconnect.
 */
#include "store/server/PgConnection.h"

#include <QSocketNotifier>
#include <QStringList>

#include <libpq-fe.h>

#include <utility>

namespace store::server {

namespace {

// libpq ends its messages with a line break, which would spoil the sentence they are put into.
QString libpqText(const char* message) {
    return QString::fromUtf8(message).trimmed();
}

// The server's notices (and libpq's word on a connection it lost) would go to standard error;
// what matters reaches the caller as an error.
void dropNotice(void*, const char*) {}

}  // namespace

PgResult::~PgResult() {
    PQclear(m_result);
}

PgResult& PgResult::operator=(PgResult&& other) noexcept {
    // Without this check, assigning a result to itself would free it and then keep the dangling
    // pointer.
    if (this != &other) {
        PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

int PgResult::rows() const {
    return m_result ? PQntuples(m_result) : 0;
}

int PgResult::columns() const {
    return m_result ? PQnfields(m_result) : 0;
}

bool PgResult::isNull(int row, int column) const {
    return PQgetisnull(m_result, row, column) != 0;
}

// SQL NULL comes out as an empty value here, the same as an empty string; isNull() tells them
// apart.
QByteArrayView PgResult::bytes(int row, int column) const {
    return QByteArrayView(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

QString PgResult::text(int row, int column) const {
    const QByteArrayView value = bytes(row, column);
    return QString::fromUtf8(value.data(), value.size());
}

// The value arrives as text and is parsed here. NULL, or text that is not a number, gives 0.
qint64 PgResult::integer(int row, int column) const {
    return bytes(row, column).toLongLong();
}

// libpq gives the count as text, empty for a command that has none, such as BEGIN; that reads as
// 0.
qint64 PgResult::affected() const {
    return m_result ? QByteArrayView(PQcmdTuples(m_result)).toLongLong() : 0;
}

// m_where is built from the member, not from the parameter, which has been moved from by then.
// This relies on m_conninfo being declared before m_where.
PgConnection::PgConnection(pg_conn* conn, QString conninfo)
    : m_conninfo(std::move(conninfo)), m_where(describe(m_conninfo)), m_conn(conn) {}

PgConnection::~PgConnection() {
    PQfinish(m_conn);
}

std::unique_ptr<PgConnection> PgConnection::open(const QString& conninfo, QString* error) {
    // Must stay alive until the connection is made: the values array points into it.
    const QByteArray info = conninfo.toUtf8();
    // libpq's word on a string it cannot parse quotes the string, which may hold a secret.
    char* parseError = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(info.constData(), &parseError);
    PQfreemem(parseError);
    if (!parsed) {
        if (error)
            *error = QStringLiteral("无法连接数据库服务器：连接设置无效");
        return nullptr;
    }
    // Parsed only to learn whether the string is valid; libpq parses it again when connecting.
    PQconninfoFree(parsed);
    // Defaults first: whatever the string names itself wins over them.
    const char* keys[] = {"connect_timeout", "fallback_application_name", "client_encoding",
                          "dbname", nullptr};
    const char* values[] = {"10", "birthdesk", "UTF8", info.constData(), nullptr};
    // The final 1 lets libpq expand dbname as a whole connection string, so info may carry host,
    // port and the rest.
    pg_conn* conn = PQconnectdbParams(keys, values, 1);
    if (!conn) {
        if (error)
            *error = QStringLiteral("无法连接数据库服务器：内存不足");
        return nullptr;
    }
    // A failed attempt still returns an object that holds the reason, so the message is read
    // before PQfinish frees it.
    if (PQstatus(conn) != CONNECTION_OK) {
        if (error) {
            *error = QStringLiteral("无法连接数据库服务器（%1）：%2")
                         .arg(describe(conninfo), libpqText(PQerrorMessage(conn)));
        }
        PQfinish(conn);
        return nullptr;
    }
    PQsetNoticeProcessor(conn, dropNotice, nullptr);
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<PgConnection>(new PgConnection(conn, conninfo));
}

// Picks out three settings and ignores the others: "host=db1 port=5432 dbname=desk user=u" gives
// "db1:5432，数据库 desk". hostaddr stands in only when no host is named, and with neither the text
// says this machine.
QString PgConnection::describe(const QString& conninfo) {
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &parseError);
    if (!options) {
        // The parser's message quotes the string, which may hold a secret.
        PQfreemem(parseError);
        return QStringLiteral("连接设置无效");
    }
    QString host, port, dbname;
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        const QByteArrayView key(option->keyword);
        if (key == "host" || (key == "hostaddr" && host.isEmpty()))
            host = QString::fromUtf8(option->val);
        else if (key == "port")
            port = QString::fromUtf8(option->val);
        else if (key == "dbname")
            dbname = QString::fromUtf8(option->val);
    }
    PQconninfoFree(options);
    QStringList parts;
    parts << (host.isEmpty() ? QStringLiteral("本机") : host);
    if (!port.isEmpty())
        parts.last() += QLatin1Char(':') + port;
    if (!dbname.isEmpty())
        parts << QStringLiteral("数据库 %1").arg(dbname);
    return parts.join(QStringLiteral("，"));
}

// When the connection is gone, its own message replaces the statement's, as that is the real
// cause.
QString PgConnection::failure(const char* what) const {
    if (PQstatus(m_conn) != CONNECTION_OK) {
        return QStringLiteral("与数据库服务器（%1）的连接已断开：%2")
            .arg(m_where, libpqText(PQerrorMessage(m_conn)));
    }
    return QStringLiteral("数据库服务器操作失败：%1").arg(libpqText(what));
}

std::optional<PgResult> PgConnection::exec(const char* sql, const std::vector<Param>& params,
                                           QString* error) {
    // These pointers borrow from params, which must stay unchanged until PQexecParams returns.
    std::vector<const char*> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    lengths.reserve(params.size());
    for (const Param& param : params) {
        values.push_back(param ? param->constData() : nullptr);
        lengths.push_back(param ? static_cast<int>(param->size()) : 0);
    }
    // No types are given, so the server infers them. The last 0 asks for text results, which
    // PgResult's readers depend on.
    PgResult result(PQexecParams(m_conn, sql, static_cast<int>(params.size()), nullptr,
                                 values.data(), lengths.data(), nullptr, 0));
    // libpq returns no result at all when it runs out of memory or cannot send the statement.
    const ExecStatusType status = result.get() ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    if (error) {
        *error =
            failure(result.get() ? PQresultErrorMessage(result.get()) : PQerrorMessage(m_conn));
    }
    return std::nullopt;
}

bool PgConnection::run(const char* sql, QString* error) {
    return exec(sql, {}, error).has_value();
}

// Reports what libpq last saw without asking the server, so a dead connection may look fine until
// the next call fails.
bool PgConnection::isOk() const {
    return PQstatus(m_conn) == CONNECTION_OK;
}

// Starts a new server session: open transactions, session locks and LISTEN subscriptions are lost,
// and the socket and server pid may change.
bool PgConnection::reconnect(QString* error) {
    PQreset(m_conn);
    if (isOk())
        return true;
    if (error) {
        *error = QStringLiteral("无法连接数据库服务器（%1）：%2")
                     .arg(m_where, libpqText(PQerrorMessage(m_conn)));
    }
    return false;
}

// Comparing this with Notification::senderPid tells a desk's own notifications from those of
// others.
int PgConnection::serverPid() const {
    return PQbackendPID(m_conn);
}

bool PgConnection::listen(const QString& channel, QString* error) {
    // LISTEN takes no parameters; the name is quoted as an identifier by the server's rules.
    char* quoted = PQescapeIdentifier(m_conn, channel.toUtf8().constData(),
                                      static_cast<size_t>(channel.toUtf8().size()));
    if (!quoted) {
        if (error)
            *error = failure(PQerrorMessage(m_conn));
        return false;
    }
    // Quoting also keeps the case of the name, so it matches the name notify() passes to
    // pg_notify, which is taken literally. The text is copied before quoted is freed.
    const QByteArray sql = QByteArrayLiteral("LISTEN ") + quoted;
    PQfreemem(quoted);
    return run(sql.constData(), error);
}

// The NOTIFY command takes no parameters, but the function does. Inside a transaction the
// notification goes out only on commit.
bool PgConnection::notify(const QString& channel, const QString& payload, QString* error) {
    return exec("SELECT pg_notify($1, $2)", {channel.toUtf8(), payload.toUtf8()}, error)
        .has_value();
}

bool PgConnection::takeNotifications(std::vector<Notification>* out, QString* error) {
    if (!PQconsumeInput(m_conn)) {
        if (error)
            *error = failure(PQerrorMessage(m_conn));
        return false;
    }
    // Also yields notifications that libpq received while running other statements.
    while (PGnotify* note = PQnotifies(m_conn)) {
        out->push_back(
            {QString::fromUtf8(note->relname), QString::fromUtf8(note->extra), note->be_pid});
        PQfreemem(note);
    }
    return true;
}

int PgConnection::socket() const {
    return PQsocket(m_conn);
}

Transaction::~Transaction() {
    if (m_open)
        (void)m_connection.run("ROLLBACK", nullptr);
}

bool Transaction::begin(QString* error) {
    m_open = m_connection.run("BEGIN", error);
    return m_open;
}

bool Transaction::commit(QString* error) {
    if (!m_open)
        return false;
    // Cleared before COMMIT is sent, so the destructor sends no ROLLBACK whatever the answer.
    m_open = false;
    const std::optional<PgResult> result = m_connection.exec("COMMIT", {}, error);
    if (!result)
        return false;  // ended on the server as well, or with the connection
    // A transaction in which a statement failed answers COMMIT by rolling back.
    if (QByteArrayView(PQcmdStatus(result->get())) != "COMMIT") {
        if (error)
            *error = QStringLiteral("数据库服务器操作失败：事务已回滚");
        return false;
    }
    return true;
}

PgListener::PgListener(PgConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection) {
    // Without a socket no notifier is made and the listener stays silent.
    if (connection.socket() >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(connection.socket(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &PgListener::readSocket);
    }
}

// Defined here, where QSocketNotifier is a complete type; the header only declares it.
PgListener::~PgListener() = default;

void PgListener::readSocket() {
    std::vector<Notification> notes;
    QString error;
    const bool ok = m_connection.takeNotifications(&notes, &error);
    for (const Notification& note : notes)
        emit notified(note);
    if (!ok) {
        // A closed socket keeps reporting itself readable and would call this slot without end.
        // Nothing here enables the notifier again, so a restored connection needs a new listener.
        m_notifier->setEnabled(false);
        emit broken(error);
    }
}

}  // namespace store::server
