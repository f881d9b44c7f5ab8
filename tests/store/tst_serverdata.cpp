// The program's data on a shared server: desks starting at once on an empty server seed it
// once; the register layout is the server's; the print settings stay each desk's own file.

#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "store/server/PgConnection.h"
#include "store/server/ServerData.h"
#include "support/TestEnv.h"
#include "support/TestServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

using store::RecordStore;
using store::server::PgConnection;

namespace {

struct Started {
    bool ok = false;
    QString error;
    int births = 0;
    int accounts = 0;
};

// One desk's start on the server, in a data folder of its own.
Started start(const QString& connection, const QString& root) {
    Started out;
    QDir().mkpath(root);
    auto link = std::shared_ptr<PgConnection>(PgConnection::open(connection, &out.error));
    if (!link)
        return out;
    RecordStore records;
    store::SeedOptions seed;
    seed.now = QDateTime(QDate(2026, 1, 2), QTime(3, 4));
    out.ok = store::server::openServerData(records, link, store::DataPaths(root), seed, &out.error);
    if (!out.ok)
        return out;
    out.accounts = records.recordCount();  // "yh" is left current
    (void)records.select(QStringLiteral("sj"));
    out.births = records.recordCount();
    return out;
}

}  // namespace

class ServerDataTest : public QObject {
    Q_OBJECT
    test::TestEnv env;

private slots:
    // Desks starting together on an empty server: every one opens, and the server holds one
    // seeding (two accounts, one demo record), however the starts interleave.
    void desksStartingTogetherSeedOnce() {
        for (int round = 0; round < 3; ++round) {
            BIRTHDESK_SERVER_DATABASE(database);
            constexpr int kDesks = 4;
            Started started[kDesks];
            std::atomic<int> ready = 0;
            std::vector<std::thread> desks;
            for (int i = 0; i < kDesks; ++i) {
                const QString root =
                    QDir(env.root())
                        .filePath(QStringLiteral("together-%1-%2/data").arg(round).arg(i));
                desks.emplace_back([&, i, root] {
                    ++ready;
                    while (ready < kDesks) {
                    }
                    started[i] = start(database.connection(), root);
                });
            }
            for (std::thread& desk : desks)
                desk.join();
            for (const Started& one : started) {
                QVERIFY2(one.ok, qPrintable(one.error));
                QCOMPARE(one.accounts, 2);
                QCOMPARE(one.births, 1);
            }
            // Started again later, a desk finds the same.
            const Started later =
                start(database.connection(),
                      QDir(env.root()).filePath(QStringLiteral("later-%1/data").arg(round)));
            QVERIFY2(later.ok, qPrintable(later.error));
            QCOMPARE(later.accounts, 2);
            QCOMPARE(later.births, 1);
        }
    }

    // The first desk's register layout goes to the server; the next desk gets it, replacing a
    // layout file of its own. The print settings are made in each desk's folder.
    void layoutIsShared() {
        BIRTHDESK_SERVER_DATABASE(database);
        const QString first = QDir(env.root()).filePath(QStringLiteral("layout-a/data"));
        const QString second = QDir(env.root()).filePath(QStringLiteral("layout-b/data"));
        QDir().mkpath(first);
        QDir().mkpath(second);
        const store::DataPaths a(first), b(second);
        QFile mine(a.layout());
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write(QByteArray("layout of desk A\0\1\2", 19));
        mine.close();
        QFile theirs(b.layout());
        QVERIFY(theirs.open(QIODevice::WriteOnly));
        theirs.write("layout of desk B");
        theirs.close();
        QVERIFY(start(database.connection(), first).ok);
        const Started second_ = start(database.connection(), second);
        QVERIFY2(second_.ok, qPrintable(second_.error));
        QVERIFY(theirs.open(QIODevice::ReadOnly));
        QCOMPARE(theirs.readAll(), QByteArray("layout of desk A\0\1\2", 19));
        QVERIFY(QFile::exists(b.file(QStringLiteral("id"))));
        QVERIFY(!QFile::exists(b.sj()));
    }
};

QTEST_MAIN(ServerDataTest)
#include "tst_serverdata.moc"
