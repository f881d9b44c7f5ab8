#pragma once

// The small wrappers over the SQLite C API that the store's files share.

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

namespace store::sqlite {

// Finalizes a statement when it goes out of scope.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    ~Stmt() { sqlite3_finalize(s); }
};

inline QString sqliteError(sqlite3* db) {
    return QStringLiteral("数据库错误：%1").arg(QString::fromUtf8(sqlite3_errmsg(db)));
}

inline bool exec(sqlite3* db, const char* sql, QString* error) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (error)
        *error = sqliteError(db);
    return false;
}

inline bool prepare(sqlite3* db, const QByteArray& sql, Stmt* stmt, QString* error) {
    if (sqlite3_prepare_v2(db, sql.constData(), static_cast<int>(sql.size()), &stmt->s, nullptr) ==
        SQLITE_OK) {
        return true;
    }
    if (error)
        *error = sqliteError(db);
    return false;
}

}  // namespace store::sqlite
