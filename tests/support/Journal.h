#pragma once

#include <QByteArray>
#include <QString>

namespace test {

// A hot SQLite journal for the database file `db` whose super-journal is `victim`: SQLite,
// when it rolls such a journal back, deletes the file it names.
QByteArray hostileJournal(const QString& db, const QString& victim);

}  // namespace test
