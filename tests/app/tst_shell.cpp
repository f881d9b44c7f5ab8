#include "app/Context.h"
#include "app/InstanceGuard.h"
#include "app/KeyFilter.h"
#include "app/Shutdown.h"
#include "app/StartUp.h"
#include "app/Texts.h"
#include "record/MainWindow.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/Journal.h"
#include "support/ScriptedPlatform.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Counts the presses of one key that reach the widget.
class KeyCounter : public QWidget {
public:
    explicit KeyCounter(int key) : m_key(key) {}
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override { presses += event->key() == m_key; }

private:
    int m_key;
};

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

int mode(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

const QDateTime kStart(QDate(2026, 12, 13), QTime(8, 0));

// A fresh data folder, seeded and closed again.
bool seeded(const store::DataPaths& paths) {
    QDir(paths.root()).removeRecursively();
    store::RecordStore records;
    store::SeedOptions seed;
    seed.now = kStart;
    QString error;
    return store::openDataFiles(records, paths, seed, &error);
}

}  // namespace

class TestShell : public QObject {
    Q_OBJECT
    test::TestEnv env;

private slots:
    void guardAdmitsOneHolder() {
        const QString name = QStringLiteral("guard-%1").arg(QCoreApplication::applicationPid());
        {
            app::InstanceGuard first(name);
            QVERIFY(first.acquired());
            app::InstanceGuard second(name);
            QVERIFY(!second.acquired());
            app::InstanceGuard other(name + "-other");
            QVERIFY(other.acquired());
        }
        app::InstanceGuard again(name);
        QVERIFY(again.acquired());
    }

    void secondCopyTouchesNoData() {
        QTemporaryDir firstDir, secondDir;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("BIRTHDESK_INSTANCE_NAME",
                           QStringLiteral("shell-%1").arg(QCoreApplication::applicationPid()));
        QProcess first, second;
        for (auto* p : {&first, &second})
            p->setProcessEnvironment(environment);
        first.setWorkingDirectory(firstDir.path());
        second.setWorkingDirectory(secondDir.path());

        first.start(BIRTHDESK_BINARY, {});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(firstDir.filePath("data/yh.qh")), 60000);
        QTest::qWait(500);
        const QByteArray firstRecords = contents(firstDir.filePath("data/sj.qh"));

        // The second copy stops at its message box; it must not have made any data file.
        second.start(BIRTHDESK_BINARY, {});
        QVERIFY(second.waitForStarted());
        QTest::qWait(3000);
        QVERIFY(!QFile::exists(secondDir.filePath("data")));
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(contents(firstDir.filePath("data/sj.qh")), firstRecords);
        second.kill();
        first.kill();
        second.waitForFinished();
        first.waitForFinished();
    }

    void altF4IsSwallowed_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("presses");
        QTest::newRow("Alt+F4") << int(Qt::Key_F4) << int(Qt::AltModifier) << 0;
        QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier) << 1;
        QTest::newRow("Alt") << int(Qt::Key_Alt) << int(Qt::NoModifier) << 1;
        QTest::newRow("Ctrl+Alt+F4")
            << int(Qt::Key_F4) << int(Qt::AltModifier | Qt::ControlModifier) << 1;
        QTest::newRow("Alt+F3") << int(Qt::Key_F3) << int(Qt::AltModifier) << 1;
    }

    void altF4IsSwallowed() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, presses);
        app::KeyFilter filter;
        qApp->installEventFilter(&filter);
        KeyCounter widget(key);
        widget.show();
        QTest::keyPress(&widget, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        qApp->removeEventFilter(&filter);
        QCOMPARE(widget.presses, presses);
    }

    void closingAsksFirst_data() {
        QTest::addColumn<bool>("viaMenu");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("stillOpen");
        QTest::newRow("frame, No") << false << int(ui::Answer::No) << true;
        QTest::newRow("frame, Yes") << false << int(ui::Answer::Yes) << false;
        QTest::newRow("menu, No") << true << int(ui::Answer::No) << true;
        QTest::newRow("menu, Yes") << true << int(ui::Answer::Yes) << false;
    }

    void closingAsksFirst() {
        QFETCH(bool, viaMenu);
        QFETCH(int, answer);
        QFETCH(bool, stillOpen);
        store::RecordStore records;
        test::ScriptedPlatform platform;
        app::Context context(records, platform, store::DataPaths(env.dataRoot()));
        record::MainWindow window(context);
        window.show();
        platform.answer(ui::Answer(answer));
        if (viaMenu) {
            window.menuItem("文件(&F)", "退出")->trigger();
        } else {
            window.close();
        }
        QCOMPARE(window.isVisible(), stillOpen);
        const auto boxes = platform.boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("真的要退出吗？"));
        QCOMPARE(boxes[0].title, QStringLiteral("询问！"));
        QCOMPARE(boxes[0].icon, QStringLiteral("question"));
        QCOMPARE(boxes[0].buttons, QStringLiteral("yesno"));
    }

    void menusAndToolbar() {
        store::RecordStore records;
        test::ScriptedPlatform platform;
        app::Context context(records, platform, store::DataPaths(env.dataRoot()));
        record::MainWindow window(context);
        QCOMPARE(window.windowTitle(), QStringLiteral("出生医学证明管理系统 v2.05"));
        QStringList titles;
        for (QAction* a : window.menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, QStringList({"文件(&F)", "设置(&S)", "工具(&G)", "报表(&B)", "帮助(&H)"}));
        QVERIFY(!window.menuItem("文件(&F)", "保存")->isEnabled());
        QVERIFY(!window.menuItem("文件(&F)", "撤消")->isEnabled());
        QVERIFY(window.menuItem("工具(&G)", "数据库导出为EXCL"));
        const QStringList captions = {
            "添加",   "修改",     "保存",     "还原",     "删除", "查询", "",
            "首记录", "上一记录", "下一记录", "尾记录",   "",     "打印", "报表打印预览",
            "",       "参数设置", "报表设置", "用户设置", "",     "退出"};
        for (int i = 0; i < captions.size(); ++i) {
            QCOMPARE(window.toolbarButton(i)->text(), captions[i]);
            QCOMPARE(window.toolbarButton(i)->isSeparator(), captions[i].isEmpty());
        }
        QVERIFY(!window.toolbarButton(2)->isEnabled());
        QVERIFY(!window.toolbarButton(3)->isEnabled());
    }

    void finishingLeavesAnExactSafetyCopy() {
        store::RecordStore records;
        store::DataPaths paths(env.dataRoot());
        store::SeedOptions seed;
        seed.now = QDateTime(QDate(2026, 12, 13), QTime(8, 0));
        QString error;
        QVERIFY(store::openDataFiles(records, paths, seed, &error));
        records.select("sj");
        QVERIFY(records.append({QStringLiteral("X")}));
        app::finishProgram(records, paths);
        QVERIFY(!records.isOpen("sj"));
        QVERIFY(!contents(paths.sj()).isEmpty());
        QCOMPARE(contents(paths.safetyCopy()), contents(paths.sj()));
    }

    void finishingKeepsTheLastGoodCopy_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("not a record file") << "junk";
        QTest::newRow("the template's fields") << "template";
    }

    void finishingKeepsTheLastGoodCopy() {
        QFETCH(QString, damage);
        store::DataPaths paths(env.dataRoot());
        QVERIFY(seeded(paths));
        QVERIFY(QFile::copy(paths.sj(), paths.safetyCopy()));
        const QByteArray good = contents(paths.safetyCopy());
        QVERIFY(QFile::remove(paths.sj()));
        if (damage == "junk") {
            put(paths.sj(), "not a record file");
        } else {
            store::RecordStore s;
            QVERIFY(s.create(paths.sj(), store::templateFields()));
        }
        store::RecordStore records;
        app::finishProgram(records, paths);
        QCOMPARE(contents(paths.safetyCopy()), good);
    }

    void startUpSetsForeignJournalsAside() {
        store::DataPaths paths(env.dataRoot());
        QVERIFY(seeded(paths));
        const QByteArray users = contents(paths.file("yh"));
        put(env.root() + "/outside/keep.txt", "keep me");
        put(paths.sj() + "-journal", test::hostileJournal(paths.sj(), paths.file("yh")));
        put(paths.file("mr") + "-journal",
            test::hostileJournal(paths.file("mr"), env.root() + "/outside/keep.txt"));
        put(paths.file("bb") + "-wal", "a write-ahead log the program never makes");
        {
            // Never rolled back blindly: the file does not open while the journal is there.
            store::RecordStore records;
            QVERIFY(!records.open(paths.sj()));
            QVERIFY(records.lastError().contains(QStringLiteral("日志文件")));
        }
        QCOMPARE(contents(paths.file("yh")), users);

        QString notice;
        QString error;
        QVERIFY(app::prepareDataFolder(paths, kStart, &notice, &error));
        const QString stamp = ".bad-20261213080000";
        for (const QString& moved :
             {paths.sj() + "-journal", paths.file("mr") + "-journal", paths.file("bb") + "-wal"}) {
            QVERIFY(!QFile::exists(moved));
            QVERIFY(QFile::exists(moved + stamp));
            QVERIFY2(notice.contains(QDir::toNativeSeparators(moved + stamp)), qPrintable(notice));
        }
        QVERIFY(notice.startsWith(QStringLiteral("数据目录中有不是本程序留下的日志文件")));
        store::RecordStore records;
        store::SeedOptions seed;
        seed.now = kStart;
        QVERIFY(store::openDataFiles(records, paths, seed, &error));
        QCOMPARE(contents(paths.file("yh")), users);
        QCOMPARE(contents(env.root() + "/outside/keep.txt"), QByteArray("keep me"));
        records.select("yh");
        QCOMPARE(records.recordCount(), 2);
    }

    void startUpMakesTheDataPrivate() {
        store::DataPaths paths(env.dataRoot());
        QDir(paths.root()).removeRecursively();
        QString notice;
        QString error;
        QVERIFY(app::prepareDataFolder(paths, kStart, &notice, &error));
        QCOMPARE(mode(paths.root()), 0700);
        {
            store::RecordStore records;
            store::SeedOptions seed;
            seed.now = kStart;
            QVERIFY(store::openDataFiles(records, paths, seed, &error));
        }
        for (const char* alias : {"sj", "mr", "bb", "id", "yh"})
            QCOMPARE(mode(paths.file(alias)), 0600);

        // Rights as an older version left them, and what killed writes left behind.
        QVERIFY(::chmod(QFile::encodeName(paths.root()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(paths.sj()).constData(), 0644) == 0);
        put(paths.root() + "/sub/x.qh", "x");
        QVERIFY(::chmod(QFile::encodeName(paths.root() + "/sub").constData(), 0755) == 0);
        put(paths.sj() + ".new-0123456789abcdef0123456789abcdef", "half a copy");
        put(paths.sj() + ".unpack-0123456789abcdef0123456789abcdef", "half a restore");
        put(paths.root() + "/.replace-AbC123/new/sj.qh", "never planned");
        put(paths.root() + "/.merge-AbC123/data/sj.qh", "another desk");
        put(env.root() + "/data-before-restore-20261213075959.cssj.Xy12Zw", "half a package");
        const QByteArray records = contents(paths.sj());
        QVERIFY(app::prepareDataFolder(paths, kStart, &notice, &error));
        QCOMPARE(notice, QString());
        QCOMPARE(mode(paths.root()), 0700);
        QCOMPARE(mode(paths.sj()), 0600);
        QCOMPARE(mode(paths.root() + "/sub"), 0700);
        QCOMPARE(mode(paths.root() + "/sub/x.qh"), 0600);
        QCOMPARE(
            QDir(paths.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"bb.qh", "id.qh", "mr.qh", "sj.qh", "sub", "yh.qh"}));
        QVERIFY(!QFile::exists(env.root() + "/data-before-restore-20261213075959.cssj.Xy12Zw"));
        QCOMPARE(contents(paths.sj()), records);
    }

    void statusTexts_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("clock");
        QTest::newRow("morning") << QTime(9, 5, 7) << " 现在时间：9：05：07";
        QTest::newRow("last second") << QTime(23, 59, 59) << " 现在时间：23：59：59";
        QTest::newRow("midnight") << QTime(0, 0, 0) << " 现在时间：0：00：00";
    }
    void statusTexts() {
        QFETCH(QTime, time);
        QFETCH(QString, clock);
        QCOMPARE(app::clockText(time), clock);
    }

    void greeting_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("Saturday") << QDate(2003, 12, 13)
                                  << "        欢迎使用！今天是2003年12月13日星期六";
        QTest::newRow("Sunday") << QDate(2026, 12, 13)
                                << "        欢迎使用！今天是2026年12月13日星期日";
        QTest::newRow("Wednesday")
            << QDate(2026, 1, 7) << "        欢迎使用！今天是2026年1月7日星期三";
    }
    void greeting() {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        QCOMPARE(app::dateGreeting(date), text);
    }
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
