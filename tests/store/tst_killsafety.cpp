// A writer process killed at random moments never loses a write that had returned, and the
// file always opens and passes SQLite's integrity check.
#include "store/core/DataFiles.h"
#include "store/core/DataFolder.h"
#include "store/core/RecordStore.h"
#include "support/TestEnv.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <sqlite3.h>

#include <cstdio>

namespace {

const store::FieldList kFields = {{QStringLiteral("名"), store::FieldKind::Text, 20},
                                  {QStringLiteral("值"), store::FieldKind::Integer, 0}};

// Appends and modifies for ever, printing an acknowledgement after each write returns.
int runWriter(const QString& path) {
    store::RecordStore rs;
    if (!rs.open(path))
        return 2;
    for (int i = rs.recordCount() + 1;; ++i) {
        if (!rs.append({QStringLiteral("A%1").arg(i), 0}))
            return 3;
        std::printf("A %d\n", i);
        std::fflush(stdout);
        const int target = (i + 1) / 2;
        rs.go(target);
        if (!rs.modify({QVariant(), i}))
            return 4;
        std::printf("M %d %d\n", target, i);
        std::fflush(stdout);
    }
}

// Appends and deletes for ever: "A n" after record Dn was appended, "D n" after record Dn
// was deleted (every second step deletes the middle record).
int runDeleter(const QString& path, int start) {
    store::RecordStore rs;
    if (!rs.open(path))
        return 2;
    for (int i = start;; ++i) {
        if (!rs.append({QStringLiteral("D%1").arg(i), 0}))
            return 3;
        std::printf("A %d\n", i);
        std::fflush(stdout);
        if (i % 2 != 0)
            continue;
        rs.go((rs.recordCount() + 1) / 2);
        const QString name = rs.readText(QStringLiteral("名"));
        if (!rs.deleteCurrent())
            return 4;
        std::printf("D %s\n", qPrintable(name.mid(1)));
        std::fflush(stdout);
    }
}

// Copies the file over the target for ever, as the program does at its end.
int runCopier(const QString& from, const QString& to) {
    for (int i = 1;; ++i) {
        if (!store::copyFileAtomically(from, to))
            return 3;
        std::printf("C %d\n", i);
        std::fflush(stdout);
    }
}

// Opened for writing, as the program would: a hot journal left by the kill is rolled back.
bool integrityOk(const QString& path) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE,
                              nullptr) == SQLITE_OK;
    sqlite3_stmt* stmt = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
         sqlite3_step(stmt) == SQLITE_ROW &&
         qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok") == 0;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ok;
}

}  // namespace

class TestKillSafety : public QObject {
    Q_OBJECT
    test::TestEnv env;

private slots:
    void killedWriterLosesNothing() {
        const QString path = env.root() + QStringLiteral("/k.qh");
        store::RecordStore setup;
        QVERIFY(setup.create(path, kFields));

        // What the file must hold: record number -> (name, value), from acknowledged writes.
        QMap<int, QPair<QString, int>> expected;
        auto* random = QRandomGenerator::global();
        for (int round = 0; round < 25; ++round) {
            QProcess writer;
            writer.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--writer"), path});
            QVERIFY(writer.waitForStarted());
            QTest::qWait(static_cast<int>(random->bounded(30, 250)));
            writer.kill();
            QVERIFY(writer.waitForFinished());

            const QList<QByteArray> acks = writer.readAllStandardOutput().split('\n');
            // Before its first acknowledgement the writer may already be appending.
            QString inFlight =
                QStringLiteral("A %1").arg(expected.isEmpty() ? 1 : expected.lastKey() + 1);
            for (const QByteArray& line : acks) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 2 && parts[0] == "A") {
                    const int i = parts[1].toInt();
                    expected[i] = {QStringLiteral("A%1").arg(i), 0};
                    inFlight = QStringLiteral("M %1 %2").arg((i + 1) / 2).arg(i);
                } else if (parts.size() == 3 && parts[0] == "M") {
                    expected[parts[1].toInt()].second = parts[2].toInt();
                    inFlight = QStringLiteral("A %1").arg(parts[2].toInt() + 1);
                }
            }

            QVERIFY2(integrityOk(path), "integrity check failed after a kill");
            store::RecordStore rs;
            QVERIFY2(rs.open(path), qPrintable(rs.lastError()));
            const int count = rs.recordCount();
            const int acked = expected.isEmpty() ? 0 : expected.lastKey();
            // Only the write in flight at the kill may or may not be there.
            QVERIFY2(
                count == acked || (count == acked + 1 && inFlight.startsWith('A')),
                qPrintable(QStringLiteral("%1 records, %2 acknowledged").arg(count).arg(acked)));
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                rs.go(it.key());
                QCOMPARE(rs.readText(QStringLiteral("名")), it.value().first);
                const int value = rs.readInt(QStringLiteral("值"));
                const bool inFlightHere =
                    inFlight == QStringLiteral("M %1 %2").arg(it.key()).arg(value);
                QVERIFY2(value == it.value().second || inFlightHere,
                         qPrintable(QStringLiteral("record %1 holds %2, expected %3")
                                        .arg(it.key())
                                        .arg(value)
                                        .arg(it.value().second)));
            }
            // Take over what the file holds, in-flight write included, for the next round.
            for (int n = 1; n <= count; ++n) {
                rs.go(n);
                expected[n] = {rs.readText(QStringLiteral("名")), rs.readInt(QStringLiteral("值"))};
            }
        }
        QVERIFY(!expected.isEmpty());
    }

    // A copy killed half-way leaves the target as it was and a temporary file that the next
    // start removes (a backup would pack it, and a restore would refuse the package).
    void killedCopyLeavesNoHalfFile() {
        const QString folder = env.root() + QStringLiteral("/copy");
        QVERIFY(QDir().mkpath(folder));
        const QString from = folder + QStringLiteral("/sj.qh");
        const QString to = folder + QStringLiteral("/sjback.qh");
        QByteArray bytes(24 << 20, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 131 % 251);
        {
            QFile f(from);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(bytes), bytes.size());
        }
        const QByteArray before("the last good copy");
        {
            QFile f(to);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        int leftBehind = 0;
        auto* random = QRandomGenerator::global();
        for (int round = 0; round < 12; ++round) {
            QProcess copier;
            copier.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--copier"), from, to});
            QVERIFY(copier.waitForStarted());
            QTest::qWait(static_cast<int>(random->bounded(20, 200)));
            copier.kill();
            QVERIFY(copier.waitForFinished());
            const bool copied = copier.readAllStandardOutput().contains("C ");
            QFile target(to);
            QVERIFY(target.open(QIODevice::ReadOnly));
            const QByteArray now = target.readAll();
            QVERIFY2(now == bytes || (now == before && !copied), "the target is half a copy");
            const QStringList others = QDir(folder).entryList(QDir::Files | QDir::Hidden);
            leftBehind += others.size() > 2 ? 1 : 0;
            store::removeLeftovers(folder);
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                     (QStringList{"sj.qh", "sjback.qh"}));
        }
        // Otherwise the kills all fell between copies and the test showed nothing.
        QVERIFY(leftBehind > 0);
    }

    // A delete is one write: after a kill the record is gone or there, never left marked.
    void killedDeleterLeavesNoHalfDelete() {
        const QString path = env.root() + QStringLiteral("/d.qh");
        store::RecordStore setup;
        QVERIFY(setup.create(path, kFields));
        QSet<int> expected;
        int next = 1;
        auto* random = QRandomGenerator::global();
        for (int round = 0; round < 25; ++round) {
            QProcess writer;
            writer.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--deleter"), path, QString::number(next)});
            QVERIFY(writer.waitForStarted());
            QTest::qWait(static_cast<int>(random->bounded(30, 250)));
            writer.kill();
            QVERIFY(writer.waitForFinished());
            bool deleteMayBeInFlight = false;
            for (const QByteArray& line : writer.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() != 2)
                    continue;
                const int n = parts[1].toInt();
                if (parts[0] == "A") {
                    expected.insert(n);
                    deleteMayBeInFlight = n % 2 == 0;
                } else if (parts[0] == "D") {
                    expected.remove(n);
                    deleteMayBeInFlight = false;
                }
            }
            QVERIFY2(integrityOk(path), "integrity check failed after a kill");
            store::RecordStore rs;
            QVERIFY2(rs.open(path), qPrintable(rs.lastError()));
            QSet<int> held;
            int marked = 0;
            int highest = next - 1;
            QVERIFY(rs.scan([&](int, const store::Record& r) {
                const int n = r.text(QStringLiteral("名")).mid(1).toInt();
                held.insert(n);
                highest = std::max(highest, n);
                marked += r.isDeleted() ? 1 : 0;
                return true;
            }));
            QCOMPARE(marked, 0);
            // Only the step in flight at the kill may differ: one more append, or one delete.
            const QSet<int> extra = held - expected;
            const QSet<int> missing = expected - held;
            QVERIFY2(extra.size() <= 1 && (extra.isEmpty() || *extra.begin() == highest),
                     "a record came back or appeared");
            QVERIFY2(missing.size() <= (deleteMayBeInFlight ? 1 : 0),
                     "an acknowledged record is gone");
            expected = held;
            next = highest + 1;
        }
    }
};

int main(int argc, char* argv[]) {
    if (argc == 4 && qstrcmp(argv[1], "--copier") == 0) {
        QCoreApplication app(argc, argv);
        return runCopier(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 3 && qstrcmp(argv[1], "--writer") == 0) {
        QCoreApplication app(argc, argv);
        return runWriter(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 4 && qstrcmp(argv[1], "--deleter") == 0) {
        QCoreApplication app(argc, argv);
        return runDeleter(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]).toInt());
    }
    QCoreApplication app(argc, argv);
    TestKillSafety test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killsafety.moc"
