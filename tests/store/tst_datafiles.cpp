/*
 * Drives store::openDataFiles against a throwaway data folder and checks what it leaves on disk
 * and in the open RecordStore. Each test starts from an absent folder, brings the files into some
 * state (fresh, used, missing, damaged, half seeded or without accounts), then opens them through
 * a new store and compares rows and file names. The clock and the hash are fixed by seed(), so
 * seeded dates, stored secrets and the names of files moved aside can be compared exactly. Helpers
 * that read rows also change the store's current alias, so checks on the alias left by opening
 * come before them.
 */
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/Records.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using store::DataPaths;
using store::RecordStore;

namespace {

// Fixed so that names of files moved aside are predictable: 2026-12-13 10:20:30 becomes the suffix
// ".bad-20261213102030".
const QDateTime kNow(QDate(2026, 12, 13), QTime(10, 20, 30));

store::SeedOptions seed() {
    store::SeedOptions options;
    options.hashSecret = [](const QString& secret) { return QStringLiteral("hashed:") + secret; };
    options.initialPassword = QStringLiteral("pass");
    options.now = kNow;
    return options;
}

// Prints the error text here because callers see just the bool, and a failed QVERIFY on it would
// not say why opening failed.
bool openAll(RecordStore& rs, const DataPaths& paths) {
    QString error;
    const bool ok = store::openDataFiles(rs, paths, seed(), &error);
    if (!ok)
        qWarning() << error;
    return ok;
}

QList<QVariantList> rows(RecordStore& rs, const QString& alias) {
    rs.select(alias);  // the callers look at the file afterwards
    return test::rowsOf(rs, alias);
}

// Returns void because QVERIFY leaves the function with a bare return when it fails. The file is
// closed, and so flushed, when f goes out of scope.
void damage(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("this is no longer a record file");
}

}  // namespace

class TestDataFiles : public QObject {
    Q_OBJECT
    test::TestEnv env;
    // Initialised from env, so it must stay declared after it: members are constructed in order of
    // declaration.
    DataPaths paths{env.dataRoot()};

private slots:
    // Qt Test runs this before every test function and again before every data row, so no row sees
    // files left by another.
    void init() { QDir(env.dataRoot()).removeRecursively(); }

    void firstStartSeedsEveryFile() {
        RecordStore rs;
        QVERIFY(openAll(rs, paths));
        // Has to precede the first rows() call, which would select another alias.
        QCOMPARE(rs.currentAlias(), QStringLiteral("yh"));
        QCOMPARE(rs.recordNumber(), 1);

        const auto sj = rows(rs, "sj");
        QCOMPARE(sj.size(), 1);
        QCOMPARE(sj[0], store::demoRecord(kNow.date()));
        QCOMPARE(sj[0][0].toString(), QStringLiteral("20030917"));
        QCOMPARE(sj[0][3].toDateTime(), QDateTime(QDate(2003, 12, 13), QTime(21, 3)));
        // This date comes from options.now, cut to midnight, whereas the birth time above is a
        // constant of the demo record.
        QCOMPARE(sj[0][37].toDateTime(), QDateTime(kNow.date(), QTime(0, 0)));
        // Describes "sj" because the rows() call above left that alias selected.
        QCOMPARE(rs.fields(), store::birthRecordFields());
        QCOMPARE(rs.fieldCount(), 48);

        QCOMPARE(rows(rs, "mr"), QList<QVariantList>({store::templateRow()}));
        QCOMPARE(rows(rs, "bb"), QList<QVariantList>({store::reportSettingsRow()}));
        QCOMPARE(rows(rs, "id"), QList<QVariantList>({store::printSettingsRow()}));

        const auto yh = rows(rs, "yh");
        QCOMPARE(yh.size(), 2);
        QCOMPARE(yh[0][0].toString(), QStringLiteral("超级用户"));
        QCOMPARE(yh[0][4].toString(), QStringLiteral("管理员"));
        QCOMPARE(yh[1][0].toString(), QStringLiteral("普通用户"));
        QCOMPARE(yh[1][4].toString(), QStringLiteral("普通用户"));
        for (const auto& account : yh) {
            QCOMPARE(account[2].toString(),
                     QStringLiteral("pass"));  // the hint question is no secret
            QCOMPARE(account[1].toString(), QStringLiteral("hashed:pass"));
            QCOMPARE(account[3].toString(), QStringLiteral("hashed:pass"));
        }
    }

    void secondStartKeepsEverything() {
        {
            RecordStore rs;
            QVERIFY(openAll(rs, paths));
            rs.select("sj");
            QVERIFY(rs.append({QStringLiteral("X1")}));
        }
        RecordStore rs;
        QVERIFY(openAll(rs, paths));
        QCOMPARE(rows(rs, "sj").size(), 2);
        // Nothing was moved aside, so the healthy files were taken as they were and not replaced.
        QCOMPARE(QDir(paths.root()).entryList({"*.bad-*"}), QStringList());
    }

    // Hashing a secret costs a noticeable part of a second: only a file being seeded needs it.
    void secretsHashedOnlyWhenSeeding() {
        int calls = 0;
        store::SeedOptions options = seed();
        options.hashSecret = [&calls](const QString& secret) {
            ++calls;
            return QStringLiteral("hashed:") + secret;
        };
        QString error;
        {
            RecordStore rs;
            QVERIFY2(store::openDataFiles(rs, paths, options, &error), qPrintable(error));
        }
        // Two accounts with two hashed columns each, 1 and 3, make four calls.
        QCOMPARE(calls, 4);
        calls = 0;
        RecordStore rs;
        QVERIFY2(store::openDataFiles(rs, paths, options, &error), qPrintable(error));
        QCOMPARE(calls, 0);
    }

    void missingBirthFileComesBackFromSafetyCopy() {
        {
            RecordStore rs;
            QVERIFY(openAll(rs, paths));
            rs.select("sj");
            rs.first();
            // remove() marks the record and pack() drops the marked ones. With the demo record
            // gone, its return would show that the file had been seeded instead of restored.
            QVERIFY(rs.remove() && rs.pack());
            QVERIFY(rs.append({QStringLiteral("K1")}));
            QVERIFY(rs.append({QStringLiteral("K2")}));
            // The store lets go of the file before it is copied, so the copy is taken from a file
            // no longer in use.
            rs.closeAll();
            QVERIFY(store::copyFileAtomically(paths.sj(), paths.safetyCopy()));
        }
        QVERIFY(QFile::remove(paths.sj()));
        RecordStore rs;
        QVERIFY(openAll(rs, paths));
        const auto sj = rows(rs, "sj");
        QCOMPARE(sj.size(), 2);  // the last shut-down's state, no demo record
        QCOMPARE(sj[0][0].toString(), QStringLiteral("K1"));
    }

    // The second column matters for "sj" alone, the one file here that has a safety copy to come
    // back from.
    void damagedFilesAreMovedAside_data() {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<bool>("withSafetyCopy");
        QTest::newRow("sj with safety copy") << "sj" << true;
        QTest::newRow("sj without safety copy") << "sj" << false;
        QTest::newRow("mr") << "mr" << false;
        QTest::newRow("yh") << "yh" << false;
    }

    void damagedFilesAreMovedAside() {
        QFETCH(QString, alias);
        QFETCH(bool, withSafetyCopy);
        {
            RecordStore rs;
            QVERIFY(openAll(rs, paths));
            rs.select("sj");
            QVERIFY(rs.append({QStringLiteral("SAFE")}));
            rs.select("yh");
            // A third account, so that finding two afterwards proves the file was seeded anew.
            QVERIFY(rs.append({QStringLiteral("新人")}));
            rs.closeAll();
            if (withSafetyCopy)
                QVERIFY(store::copyFileAtomically(paths.sj(), paths.safetyCopy()));
        }
        damage(paths.file(alias));

        RecordStore rs;
        QVERIFY(openAll(rs, paths));
        const QString aside = paths.file(alias) + ".bad-20261213102030";
        QFile kept(aside);
        QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(aside));
        QCOMPARE(kept.readAll(), QByteArray("this is no longer a record file"));

        if (alias == "sj") {
            const auto sj = rows(rs, "sj");
            // With the copy, the demo record and "SAFE" return, making 2; without it, a single new
            // demo record is seeded.
            QCOMPARE(sj.size(), withSafetyCopy ? 2 : 1);
            QCOMPARE(sj.last()[0].toString(), withSafetyCopy ? "SAFE" : "20030917");
        } else if (alias == "yh") {
            QCOMPARE(rows(rs, "yh").size(), 2);  // the two seeded accounts again
        } else {
            QCOMPARE(rows(rs, alias).size(), 1);
        }
        QCOMPARE(rows(rs, "sj").size() >= 1, true);
    }

    void damagedSafetyCopyIsKeptToo() {
        // init() removed the folder and no store has been opened yet to make it, so damage() would
        // have nowhere to write.
        QVERIFY(QDir().mkpath(paths.root()));
        damage(paths.sj());
        damage(paths.safetyCopy());
        RecordStore rs;
        QVERIFY(openAll(rs, paths));
        QCOMPARE(rows(rs, "sj").size(), 1);  // a fresh demo record
        // Both damaged versions are still there to be looked at.
        QCOMPARE(QDir(paths.root()).entryList({"sj.qh.bad-*"}).size(), 2);
        QVERIFY(QFile::exists(paths.safetyCopy()));
    }

    // Every setting differs from "pass", which column 2 holds in any case; otherwise the check
    // that no column equals the setting would fail.
    void seededAccountsCarryTheSettingOnlyHashed_data() {
        QTest::addColumn<QString>("setting");
        QTest::newRow("six characters") << "Kq7#x9";
        QTest::newRow("wider than an account field") << "Hospital2026";
        QTest::newRow("sixty-four characters") << QString(64, QLatin1Char('k'));
        QTest::newRow("Chinese") << "初始密码一二三四五";
    }
    void seededAccountsCarryTheSettingOnlyHashed() {
        QFETCH(QString, setting);
        store::SeedOptions options = seed();
        options.initialPassword = setting;
        RecordStore rs;
        QString error;
        QVERIFY2(store::openDataFiles(rs, paths, options, &error), qPrintable(error));
        const auto yh = rows(rs, "yh");
        QCOMPARE(yh.size(), 2);
        for (const auto& account : yh) {
            // The question is on screen in recovery and in the user list: never the setting.
            QCOMPARE(account[2].toString(), QStringLiteral("pass"));
            // The longest setting gives 7 + 64 = 71 characters, which must come back from the
            // field uncut.
            QCOMPARE(account[1].toString(), "hashed:" + setting);
            QCOMPARE(account[3].toString(), "hashed:" + setting);
            // Compares whole values, since columns 1 and 3 contain the setting behind the prefix
            // of the test hash.
            for (const QVariant& value : account)
                QVERIFY(value.toString() != setting);
        }
    }

    void failedSeedLeavesNoFile() {
        store::SeedOptions options = seed();
        // A "hash" wider than the field makes the second row of the account file fail.
        int calls = 0;
        // Calls 1 and 2 serve the first account; from call 3 on, the result is 200 characters wide
        // and no longer fits.
        options.hashSecret = [&calls](const QString&) {
            return ++calls > 2 ? QString(200, QLatin1Char('h')) : QStringLiteral("h");
        };
        {
            RecordStore rs;
            QString error;
            QVERIFY(!store::openDataFiles(rs, paths, options, &error));
            QVERIFY(!error.isEmpty());
        }
        QVERIFY(!QFile::exists(paths.file("yh")));
        // The exact list shows that the files already seeded stay, and that the failed account
        // file leaves no partial file under another name.
        QCOMPARE(QDir(paths.root()).entryList(QDir::Files, QDir::Name),
                 QStringList({"bb.qh", "czrz.qh", "id.qh", "mr.qh", "sj.qh"}));

        // The next start makes the account file whole.
        RecordStore rs;
        QVERIFY(openAll(rs, paths));
        QCOMPARE(rows(rs, "yh").size(), 2);
    }

    void accountFileWithoutAccountIsReseeded_data() {
        QTest::addColumn<bool>("deletedRows");
        QTest::newRow("no rows") << false;
        QTest::newRow("only rows marked deleted") << true;
    }
    void accountFileWithoutAccountIsReseeded() {
        QFETCH(bool, deletedRows);
        {
            RecordStore rs;
            QVERIFY(openAll(rs, paths));
            rs.select("yh");
            // recordCount() still counts marked records, so the bound holds steady while the loop
            // marks them and no row is skipped.
            for (int n = 1; n <= rs.recordCount(); ++n) {
                rs.go(n);
                QVERIFY(rs.remove());
            }
            // Packing gives a file with no rows at all; without it the rows are still there, but
            // all marked. Both must count as having no account.
            if (!deletedRows)
                QVERIFY(rs.pack());
        }
        // Read before the next opening, which moves this file aside, so the kept file can be
        // compared byte for byte.
        const QByteArray before = [this] {
            QFile f(paths.file("yh"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        RecordStore rs;
        QString error;
        QStringList notices;
        QVERIFY(store::openDataFiles(rs, paths, seed(), &error, &notices));
        QCOMPARE(rs.currentAlias(), QStringLiteral("yh"));
        QCOMPARE(rows(rs, "yh").size(), 2);
        const QString aside = paths.file("yh") + ".bad-20261213102030";
        QFile kept(aside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), before);
        // One notice, for the account file alone: the other files were opened without anything to
        // report.
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].contains(QStringLiteral("没有任何用户")), qPrintable(notices[0]));
        QVERIFY2(notices[0].contains(aside), qPrintable(notices[0]));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestDataFiles)
#include "tst_datafiles.moc"
