// Restore and merge in a real child process: killed at random moments, a restore leaves every
// data file all old or all new once the next start has run, and nothing behind; a package that
// inflates to far more than it holds keeps the process small.
#include "Framing.h"
#include "app/Context.h"
#include "app/StartUp.h"
#include "exchange/PackageWindows.h"
#include "exchange/core/Package.h"
#include "record/MainWindow.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/ScriptedPlatform.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>

namespace {

const QDateTime kNow(QDate(2024, 5, 20), QTime(10, 11, 12));
const QStringList kDataFiles = {"bb.qh", "id.qh", "mr.qh", "sj.qh", "yh.qh"};
// The data folder: the data files and the change log, which a restore keeps.
const QStringList kFolderFiles = {"bb.qh", "czrz.qh", "id.qh", "mr.qh", "sj.qh", "yh.qh"};

QByteArray take(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The child: the program's restore or merge window on `package`, in `folder`, clicked as the
// user does. Prints "go" just before the click, then the box shown and its peak memory.
int runChild(const QString& action, const QString& folder, const QString& package) {
    QDir::setCurrent(folder);
    store::RecordStore store;
    test::ScriptedPlatform platform;
    platform.setNow(kNow);
    app::Context context(store, platform, store::DataPaths(folder + QStringLiteral("/data")));
    store::SeedOptions seed;
    seed.now = kNow;
    QString error;
    if (!store::openDataFiles(store, context.paths, seed, &error))
        return 2;
    context.globals.operatorName = QStringLiteral("超级用户");
    context.globals.userType = QStringLiteral("管理员");
    record::MainWindow window(context);
    std::unique_ptr<exchange::PackageWindow> dialog;
    if (action == QLatin1String("restore"))
        dialog = std::make_unique<exchange::RestoreWindow>(context, window);
    else
        dialog = std::make_unique<exchange::MergeWindow>(context, window);
    dialog->setPath(package);
    platform.answer(ui::Answer::Ok);
    std::printf("go\n");
    std::fflush(stdout);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("按钮21")), Qt::LeftButton);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("box %s\nrss %ld\n", platform.boxes().value(0).text.toUtf8().constData(),
                usage.ru_maxrss);
    std::fflush(stdout);
    return 0;
}

struct ChildResult {
    QString box;
    long rss = 0;
};

ChildResult parse(const QByteArray& output) {
    ChildResult r;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("box "))
            r.box = QString::fromUtf8(line.mid(4));
        if (line.startsWith("rss "))
            r.rss = line.mid(4).toLong();
    }
    return r;
}

// A zlib stream of `megabytes` MiB of zero bytes, made cheaply: after the first MiB, each
// further MiB is the same flushed deflate block, which refers only to the zeros before it.
QByteArray zeros(int megabytes) {
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    QByteArray in(1 << 20, '\0');
    const auto part = [&](qsizetype size, int flush) {
        QByteArray out;
        QByteArray buffer(1 << 16, Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(size);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.append(buffer.constData(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
        return out;
    };
    const QByteArray first = part(in.size(), Z_SYNC_FLUSH);
    const QByteArray next = part(in.size(), Z_SYNC_FLUSH);
    QByteArray end = part(0, Z_FINISH);
    deflateEnd(&z);
    end.chop(4);
    // The check value of n zero bytes: A stays 1, B adds it n times.
    const quint32 check = (quint32((qint64(megabytes) << 20) % 65521) << 16) | 1;
    const char be[4] = {char(check >> 24), char((check >> 16) & 0xff), char((check >> 8) & 0xff),
                        char(check & 0xff)};
    return first + next.repeated(megabytes - 1) + end + QByteArray(be, 4);
}

// A package in the program's byte form; contents given already compressed.
QByteArray framed(const QList<QPair<QByteArray, QByteArray>>& entries) {
    return framing::framedPackage(entries, false);
}

}  // namespace

class RestoreProcessTest : public QObject {
    Q_OBJECT
    test::TestEnv env;
    QString m_package;
    QMap<QString, QByteArray> m_old;
    QMap<QString, QByteArray> m_new;

    // Memory-backed when the machine has it: a flush costs nothing there, and a kill is the
    // same kill on any file system.
    QTemporaryDir m_fast{QFileInfo(QStringLiteral("/dev/shm")).isDir()
                             ? QStringLiteral("/dev/shm/birthdesk-restore-XXXXXX")
                             : QDir::tempPath() + QStringLiteral("/birthdesk-restore-XXXXXX")};

    QString root() const { return env.root(); }
    QString work() const { return m_fast.path() + QStringLiteral("/desk"); }

    // The desk's working folder as it was before any restore.
    void resetDesk() {
        const QFileInfo info(work());
        if (info.exists())
            QVERIFY(QDir(work()).removeRecursively());
        for (auto it = m_old.cbegin(); it != m_old.cend(); ++it)
            put(work() + "/data/" + it.key(), it.value());
    }

    QProcess* startChild(const QString& action, const QString& package) {
        auto* child = new QProcess(this);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--child"), action, work(), package});
        if (!child->waitForStarted())
            return child;
        // Until the window is ready to be clicked.
        while (!child->canReadLine() && child->waitForReadyRead(10000)) {
        }
        child->readLine();
        return child;
    }

private slots:
    void initTestCase() {
        // The data of before: a seeded desk with three records.
        {
            store::RecordStore s;
            store::SeedOptions seed;
            seed.now = kNow;
            QString error;
            QVERIFY(store::openDataFiles(s, store::DataPaths(root() + "/old/data"), seed, &error));
            QVERIFY(s.select("sj"));
            for (int i = 1; i <= 3; ++i) {
                QVariantList row = store::demoRecord(kNow.date());
                row[0] = QStringLiteral("A%1").arg(i);
                QVERIFY(s.append(row));
            }
        }
        for (const QString& name : kDataFiles)
            m_old[name] = take(root() + "/old/data/" + name);
        // The package: every file of it differs from the one it replaces.
        for (const QString& name : kDataFiles)
            put(root() + "/new/data/" + name, m_old[name]);
        {
            store::RecordStore s;
            const QString data = root() + "/new/data/";
            for (const QString& name : kDataFiles)
                QVERIFY(s.open(data + name));
            QVERIFY(s.select("sj"));
            QVERIFY(s.append(store::demoRecord(kNow.date())));
            QVERIFY(s.select("yh"));
            QVERIFY(s.append({QStringLiteral("新人"), QStringLiteral("x"), QString(),
                              QStringLiteral("x"), QStringLiteral("普通用户")}));
            QVERIFY(s.select("mr"));
            QVERIFY(s.modify({QStringLiteral("女")}));
            QVERIFY(s.select("bb"));
            QVERIFY(s.modify({QStringLiteral("新的标题")}));
            QVERIFY(s.select("id"));
            QVERIFY(s.modify({QStringLiteral("600")}));
        }
        for (const QString& name : kDataFiles) {
            m_new[name] = take(root() + "/new/data/" + name);
            QVERIFY(m_new[name] != m_old[name]);
        }
        m_package = root() + "/new.cssj";
        QCOMPARE(exchange::PackFolder(root() + "/new/data", m_package, true), QString());
    }

    void killedRestoreIsAllOrNothing() {
        // One restore to the end: how long it takes after the click.
        resetDesk();
        QElapsedTimer timer;
        QProcess* whole = startChild("restore", m_package);
        timer.start();
        QVERIFY(whole->waitForFinished(60000));
        const qint64 span = std::max<qint64>(timer.nsecsElapsed() / 1000, 1000);
        qDebug("a whole restore takes %lld us after the click", span);
        QCOMPARE(parse(whole->readAllStandardOutput()).box, QStringLiteral("数据恢复成功！"));
        delete whole;

        int allOld = 0;
        int allNew = 0;
        auto* random = QRandomGenerator::global();
        for (int round = 0; round < 300; ++round) {
            resetDesk();
            QProcess* child = startChild("restore", m_package);
            QThread::usleep(random->bounded(quint64(span + span / 5)));
            child->kill();
            QVERIFY(child->waitForFinished(60000));
            delete child;

            // The next start.
            QString notice;
            QString error;
            QVERIFY2(
                app::prepareDataFolder(store::DataPaths(work() + "/data"), kNow, &notice, &error),
                qPrintable(error));
            QCOMPARE(notice, QString());

            const QStringList left = QDir(work() + "/data")
                                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot);
            // A kill while the restore's own log entry was being written may leave the log's
            // journal; SQLite rolls it back when the log is next opened.
            QStringList files = left;
            files.removeOne(QStringLiteral("czrz.qh-journal"));
            QVERIFY2(files == kFolderFiles, qPrintable(left.join(u' ')));
            QMap<QString, QByteArray> now;
            for (const QString& name : kDataFiles)
                now[name] = take(work() + "/data/" + name);
            if (now == m_old) {
                ++allOld;
            } else {
                QVERIFY2(now == m_new,
                         qPrintable(QStringLiteral("round %1: old and new mixed").arg(round)));
                ++allNew;
            }
            // Beside the data folder: only whole safety packages.
            for (const QString& name :
                 QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                QVERIFY2(name == "data" ||
                             (name.startsWith("data-before-restore-") && name.endsWith(".cssj")),
                         qPrintable(name));
            }
        }
        // The kills fell before, during and after the replacement.
        QVERIFY(allOld > 0);
        QVERIFY(allNew > 0);
    }

    void inflatingPackageKeepsMemorySmall_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("merge, an entry it does not keep") << "merge" << QByteArray("data\\big.bin");
        QTest::newRow("restore, the record file") << "restore" << QByteArray("data\\sj.qh");
    }

    void inflatingPackageKeepsMemorySmall() {
        QFETCH(QString, action);
        QFETCH(QByteArray, name);
        constexpr int kInflatedMiB = 256;
        const QByteArray small = framed({{"data\\sj.qh", qCompress(m_new["sj.qh"]).mid(4)}});
        const QByteArray bomb = zeros(kInflatedMiB);
        // The stream is sound: it inflates to exactly that many zero bytes.
        QCOMPARE(qUncompress(QByteArray("\x01\x00\x00\x00", 4) + zeros(16)),
                 QByteArray(16 << 20, '\0'));
        QVERIFY(bomb.size() < (qint64(kInflatedMiB) << 20) / 500);
        put(root() + "/small.cssj", small);
        QList<QPair<QByteArray, QByteArray>> entries;
        if (name != "data\\sj.qh")
            entries.append({"data\\sj.qh", qCompress(m_new["sj.qh"]).mid(4)});
        entries.append({name, bomb});
        put(root() + "/bomb.cssj", framed(entries));

        resetDesk();
        QProcess* base = startChild(action, root() + "/small.cssj");
        QVERIFY(base->waitForFinished(60000));
        const ChildResult baseline = parse(base->readAllStandardOutput());
        delete base;

        resetDesk();
        QProcess* child = startChild(action, root() + "/bomb.cssj");
        QVERIFY(child->waitForFinished(120000));
        const ChildResult result = parse(child->readAllStandardOutput());
        delete child;
        QVERIFY2(result.rss > 0, "the child did not finish");
        // A few buffers more than the small package, never the inflated size.
        QVERIFY2(result.rss - baseline.rss < 64 * 1024,
                 qPrintable(QStringLiteral("peak %1 KB, %2 KB with a small package")
                                .arg(result.rss)
                                .arg(baseline.rss)));
        if (action == "restore") {
            QVERIFY(result.box.startsWith(QStringLiteral("数据恢复失败")));
            for (const QString& file : kDataFiles)
                QCOMPARE(take(work() + "/data/" + file), m_old[file]);
        }
        // Nothing of the unpacked entry stays.
        QCOMPARE(
            QDir(work() + "/data")
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            kFolderFiles);
    }
};

int main(int argc, char* argv[]) {
    if (argc == 5 && qstrcmp(argv[1], "--child") == 0) {
        QApplication app(argc, argv);
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                        QString::fromLocal8Bit(argv[4]));
    }
    QApplication app(argc, argv);
    RestoreProcessTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_restoreprocess.moc"
