#include "support/Journal.h"

#include <QFile>
#include <QFileInfo>

namespace test {

QByteArray hostileJournal(const QString& db, const QString& victim) {
    const quint32 pageSize = 4096;
    const auto be = [](quint32 v) {
        const char b[4] = {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff),
                           char(v & 0xff)};
        return QByteArray(b, 4);
    };
    const QByteArray magic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    // Header: magic, no page records, the database's size in pages, sector and page size.
    QByteArray j = magic + be(0) + be(0) + be(quint32(QFileInfo(db).size() / pageSize)) + be(512) +
                   be(pageSize);
    j.append(QByteArray(512 - j.size(), '\0'));
    // The super-journal record at the end: page number, name, length, check sum, magic.
    const QByteArray name = QFile::encodeName(victim);
    quint32 sum = 0;
    for (char c : name)
        sum += quint32(qint32(c));
    j += be(0x40000000 / pageSize + 1) + name + be(quint32(name.size())) + be(sum) + magic;
    return j;
}

}  // namespace test
