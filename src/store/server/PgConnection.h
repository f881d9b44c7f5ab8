#pragma once

// A connection to the PostgreSQL server that several desks share, over libpq.
//
// Every value reaches the server as a statement parameter, never spliced into SQL text. The
// connection string may name a password file or TLS settings as libpq takes them; it is never
// shown or logged, only the server's host, port and database are (describe()).

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;
class QSocketNotifier;

namespace store::server {

// A statement parameter in libpq's text form; nothing is SQL NULL.
using Param = std::optional<QByteArray>;

// The rows of one statement's result, freed with it.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result* result) : m_result(result) {}
    ~PgResult();
    PgResult(PgResult&& other) noexcept : m_result(std::exchange(other.m_result, nullptr)) {}
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    // The value in text form; valid while the result lives.
    QByteArrayView bytes(int row, int column) const;
    QString text(int row, int column) const;
    qint64 integer(int row, int column) const;
    // Rows an INSERT, UPDATE or DELETE touched.
    qint64 affected() const;
    pg_result* get() const { return m_result; }

private:
    pg_result* m_result = nullptr;
};

struct Notification {
    QString channel;
    QString payload;
    int senderPid = 0;  // server process of the connection that sent it
};

class PgConnection {
public:
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Connects with a libpq connection string (key=value form or a postgresql:// address).
    // Nothing, with the reason in Chinese in error, when the server cannot be reached.
    [[nodiscard]] static std::unique_ptr<PgConnection> open(const QString& conninfo,
                                                            QString* error);
    // The server's host, port and database named by a connection string, for messages: never
    // a user name, password, password file or key.
    static QString describe(const QString& conninfo);
    QString where() const { return m_where; }
    // A second connection to the same server with the same settings (to listen, or for a
    // thread of its own), without the caller ever holding the connection string.
    [[nodiscard]] std::unique_ptr<PgConnection> openAnother(QString* error) const {
        return open(m_conninfo, error);
    }

    // Runs one statement with its parameters ($1, $2, ...). Nothing, with the reason in error,
    // when it fails or the connection is gone.
    [[nodiscard]] std::optional<PgResult> exec(const char* sql, const std::vector<Param>& params,
                                               QString* error);
    // A statement without parameters whose rows are not wanted (BEGIN, COMMIT, DDL).
    [[nodiscard]] bool run(const char* sql, QString* error);

    // False once the connection to the server is lost.
    bool isOk() const;
    // Connects again with the same string after the server went away.
    [[nodiscard]] bool reconnect(QString* error);
    int serverPid() const;

    [[nodiscard]] bool listen(const QString& channel, QString* error);
    [[nodiscard]] bool notify(const QString& channel, const QString& payload, QString* error);
    // Reads what the server has sent and hands over the notifications received so far. False
    // when the connection broke.
    [[nodiscard]] bool takeNotifications(std::vector<Notification>* out, QString* error);
    // The socket to wait on for notifications; -1 without a connection.
    int socket() const;

    pg_conn* handle() const { return m_conn; }

private:
    PgConnection(pg_conn* conn, QString conninfo);
    QString failure(const char* what) const;
    QString m_conninfo;
    QString m_where;
    pg_conn* m_conn;
};

// Opens a transaction and rolls it back when it goes out of scope without commit().
class Transaction {
public:
    explicit Transaction(PgConnection& connection) : m_connection(connection) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    [[nodiscard]] bool begin(QString* error);
    [[nodiscard]] bool commit(QString* error);

private:
    PgConnection& m_connection;
    bool m_open = false;
};

// Reports a connection's notifications as they arrive, from the event loop.
class PgListener : public QObject {
    Q_OBJECT
public:
    // The connection must outlive the listener and is used for nothing else meanwhile.
    explicit PgListener(PgConnection& connection, QObject* parent = nullptr);
    ~PgListener() override;

signals:
    void notified(const store::server::Notification& notification);
    // The connection to the server was lost; no more notifications come.
    void broken(const QString& error);

private:
    void readSocket();
    PgConnection& m_connection;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace store::server
