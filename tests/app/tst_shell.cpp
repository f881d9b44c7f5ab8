/*
 * Checks how the program starts, refuses a second copy, asks before closing and ends, partly by
 * calling the app and store functions in this process and partly by running the real binary
 * offscreen. The process tests build an environment with programEnvironment, start the binary in a
 * temporary folder, then poll for data files or for text on its error stream. The in-process tests
 * share one data root, so a test that needs a known state empties or reseeds it first. Runtime and
 * temporary folder variables belong to the whole process, so a test that changes them puts them
 * back before it ends.
 */
#include "accounts/LoginWindow.h"
#include "accounts/core/Secrets.h"
#include "app/Context.h"
#include "app/InstanceGuard.h"
#include "app/KeyFilter.h"
#include "app/Shutdown.h"
#include "app/StartUp.h"
#include "app/Texts.h"
#include "record/MainWindow.h"
#include "store/core/DataFiles.h"
#include "store/core/DataFolder.h"
#include "store/core/RecordStore.h"
#include "support/Journal.h"
#include "support/ScriptedPlatform.h"
#include "support/TestEnv.h"
#include "ui/WaitWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

namespace {

// Counts the presses of one key that reach the widget.
class KeyCounter : public QWidget {
public:
    explicit KeyCounter(int key) : m_key(key) {}
    int presses = 0;

protected:
    // The comparison adds 0 or 1, so a press of some other key that gets through leaves the count
    // alone.
    void keyPressEvent(QKeyEvent* event) override { presses += event->key() == m_key; }

private:
    int m_key;
};

// A file that cannot be opened gives the same empty result as an empty file. Where two files are
// compared, one of them must be known to have content, or two missing files would pass as equal.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program's environment for a test: offscreen, its own guard name and runtime folder
// (none when empty), and the given settings.
QProcessEnvironment programEnvironment(const QString& runtimeDir,
                                       const QList<std::pair<QString, QString>>& settings = {}) {
    // Starts from the test's own environment, so whatever is set there reaches the child unless it
    // is replaced below.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The process id keeps test runs at the same time apart, while programs started by this run
    // share the name and so compete for the same guard.
    environment.insert("BIRTHDESK_INSTANCE_NAME",
                       QStringLiteral("shell-%1").arg(QCoreApplication::applicationPid()));
    if (runtimeDir.isEmpty()) {
        // Removed, not set empty, because an inherited value would otherwise still reach the
        // child.
        environment.remove("XDG_RUNTIME_DIR");
    } else {
        environment.insert("XDG_RUNTIME_DIR", runtimeDir);
    }
    // Applied last, so a test's own setting wins over the values above.
    for (const auto& [name, value] : settings)
        environment.insert(name, value);
    return environment;
}

// A real program process; every message box it shows is also a line on its error stream.
class Program {
public:
    // start() returns at once; a binary that cannot be launched shows up in started().
    Program(const QString& workDir, const QProcessEnvironment& environment) {
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(workDir);
        m_process.start(BIRTHDESK_BINARY, {});
    }
    // The program is killed, so it never runs its ordinary ending. Tests put a Program in an inner
    // block to get just that, and the wait makes sure the process, with its locks and open files,
    // is gone before the next step.
    ~Program() {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool started() { return m_process.waitForStarted(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Reading empties the process's buffer, so the text is gathered in m_errors. That lets a test
    // poll this again and again and still find a message that arrived earlier.
    QString boxes() {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }

private:
    QProcess m_process;
    QString m_errors;
};

// Hidden files are listed but folders are not, so a folder such as .session does not appear.
// Sorting by name lets the result be compared with a literal list.
QStringList files(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

const QString kRunning = QStringLiteral("提醒！ 程序已在运行中，请勿重复打开！");

// Makes missing parent folders and replaces a file that is already there. A failing check returns
// from this helper alone: the test is marked as failed but its next lines still run.
void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Looks at a link itself, not at its target, and keeps the nine permission bits: a plain file of
// mode 0100600 gives 0600. A path that cannot be read gives -1, which matches no expected mode.
int mode(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// A fixed start time makes names derived from it predictable, such as the stamp on files set
// aside.
const QDateTime kStart(QDate(2026, 12, 13), QTime(8, 0));

// A fresh data folder, seeded and closed again.
bool seeded(const store::DataPaths& paths) {
    // The data root is shared by the tests and keeps what earlier ones left, so the whole folder
    // goes first. The store is local, so nothing of it remains when the caller copies or damages
    // the files.
    QDir(paths.root()).removeRecursively();
    store::RecordStore records;
    store::SeedOptions seed;
    seed.now = kStart;
    QString error;
    return store::openDataFiles(records, paths, seed, &error);
}

// Breaks a page that opening a record file never reads: the table of the last identity given.
void damageUnreadPage(const QString& path) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // SQLite keeps sqlite_sequence for tables with AUTOINCREMENT. The subquery puts the page size
    // beside the table's root page, so one row holds both numbers needed to find the place in the
    // file.
    sqlite3_prepare_v2(db,
                       "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM "
                       "sqlite_master WHERE name='sqlite_sequence'",
                       -1, &stmt, nullptr);
    // Without such a table there is no row, and the damage would have no place to go; the check
    // stops here instead of writing at a wrong offset.
    QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
    // SQLite counts pages from 1, so page n starts at (n - 1) times the page size: root page 4
    // with pages of 4096 bytes starts at byte 12288.
    const qint64 at = (sqlite3_column_int64(stmt, 0) - 1) * sqlite3_column_int64(stmt, 1);
    // The statement goes before the connection, because sqlite3_close refuses to close while a
    // statement is still open. Both are gone before the file is changed behind SQLite's back.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    QFile file(path);
    // ReadWrite keeps the rest of the file; opening it for writing alone would cut it to nothing.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(at));
    // The bytes land on the start of the page, where SQLite keeps the page type and the cell
    // count. 0x7f is not a valid page type, so a check that reads this page must fail.
    QCOMPARE(file.write(QByteArray(16, '\x7f')), 16);
}

}  // namespace

// One object runs all the slots in one process, in the order they are declared, so env, the
// application object and the environment variables carry over from test to test.
class TestShell : public QObject {
    Q_OBJECT
    test::TestEnv env;

private slots:
    // The guard also holds between two objects in one process: the second of the same name is
    // refused while the first lives, another name is free, and the end of the block releases the
    // name for the last one.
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

    // Without a runtime folder the guard lives in a folder of the user's own.
    void guardWithoutRuntimeFolderIsPrivate() {
        QTemporaryDir temp;
        const QString own = temp.filePath(QStringLiteral("birthdesk-%1").arg(geteuid()));
        // The folder is there beforehand and open to others (0707), so the 0700 found at the end
        // can only be the guard's doing.
        QVERIFY(QDir().mkpath(own));
        QVERIFY(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadOther | QFile::WriteOther |
                                               QFile::ExeOther));
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray tmp = qgetenv("TMPDIR");
        // With no runtime folder named, the guard falls back to a folder under TMPDIR whose name
        // holds the user id. TMPDIR points into the temporary folder, so the test can tell in
        // advance where the lock must lie.
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", temp.path().toUtf8());
        const QString name = QStringLiteral("private-%1").arg(QCoreApplication::applicationPid());
        {
            app::InstanceGuard first(name);
            app::InstanceGuard second(name);
            QCOMPARE(first.state(), app::LockState::Acquired);
            QCOMPARE(second.state(), app::LockState::Held);
            QCOMPARE(QFileInfo(first.lockPath()).absolutePath(), own);
        }
        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("TMPDIR", tmp);
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(own).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(info.st_uid, geteuid());
    }

    // Another account's copy holds a guard of its own: it does not stop this one.
    void anotherUsersGuardDoesNotCount() {
        if (geteuid() != 0)
            QSKIP("needs to act as another user");
        QTemporaryDir temp;
        // QTemporaryDir makes a folder that its owner alone may enter. Mode 01777, as on a
        // system's temporary folder, lets the other user create a guard folder there too.
        QVERIFY(::chmod(QFile::encodeName(temp.path()).constData(), 01777) == 0);
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray tmp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", temp.path().toUtf8());
        const QString name = QStringLiteral("users-%1").arg(QCoreApplication::applicationPid());
        const uid_t nobody = 65534;
        // The saved user stays root, so the test can come back.
        QCOMPARE(::setresuid(-1, nobody, -1), 0);
        // Made while the effective user is the other one, so the folder and the lock belong to
        // that user. Both guards must be alive at the same time, or the second would prove
        // nothing.
        auto other = std::make_unique<app::InstanceGuard>(name);
        QCOMPARE(::setresuid(-1, 0, -1), 0);
        auto mine = std::make_unique<app::InstanceGuard>(name);
        // The variables go back before the checks, because a failing check returns at once and
        // would leave them changed for later tests.
        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("TMPDIR", tmp);
        QCOMPARE(other->state(), app::LockState::Acquired);
        QCOMPARE(mine->state(), app::LockState::Acquired);
        // The guard name is the same for both, so the paths can differ only by the folder, which
        // is named after the user id.
        QVERIFY(other->lockPath() != mine->lockPath());
    }

    // Only a lock another process holds means "running"; any other failure is that failure.
    void guardFailureIsNotARunningCopy() {
        QTemporaryDir runtime;
        const QString name = QStringLiteral("broken-%1").arg(QCoreApplication::applicationPid());
        const QString path = runtime.filePath(name + ".lock");
        QVERIFY(QDir().mkpath(path));  // a folder where the lock file should be
        const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
        // Points the guard at the folder prepared above, so its lock path is exactly the one that
        // is blocked.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        app::InstanceGuard guard(name);
        qputenv("XDG_RUNTIME_DIR", previous);
        QCOMPARE(guard.state(), app::LockState::Failed);
        // The state alone would not help at the desk: the message must name the path and say that
        // a folder of that name is in the way.
        QVERIFY2(guard.errorText().contains(path), qPrintable(guard.errorText()));
        QVERIFY2(guard.errorText().contains(QStringLiteral("同名的文件夹已存在")),
                 qPrintable(guard.errorText()));
    }

    // The same rules as for the named guard, but keyed by the data folder itself: a second lock on
    // it is Held, the end of the block releases it, and a folder that does not exist gives Failed,
    // not Held, with its path in the message.
    void folderLockAdmitsOneHolder() {
        QTemporaryDir folder;
        {
            app::FolderLock first(folder.path());
            app::FolderLock second(folder.path());
            QCOMPARE(first.state(), app::LockState::Acquired);
            QCOMPARE(second.state(), app::LockState::Held);
        }
        app::FolderLock again(folder.path());
        QCOMPARE(again.state(), app::LockState::Acquired);
        // No file is added to the folder (a backup packs all of it).
        QCOMPARE(files(folder.path()), QStringList());
        app::FolderLock missing(folder.filePath("none"));
        QCOMPARE(missing.state(), app::LockState::Failed);
        QVERIFY(missing.errorText().contains(folder.filePath("none")));
    }

    // A copy started on the same data folder from another environment (su, sudo, ssh, a
    // scheduled job: no runtime folder, or another guard name) is refused too.
    void secondCopyOnTheSameDataIsRefused_data() {
        QTest::addColumn<bool>("withoutRuntimeFolder");
        QTest::addColumn<QString>("guardName");  // empty: the same as the first copy's
        QTest::newRow("no runtime folder") << true << "";
        QTest::newRow("another guard name") << false << "elsewhere";
    }
    void secondCopyOnTheSameDataIsRefused() {
        QFETCH(bool, withoutRuntimeFolder);
        QFETCH(QString, guardName);
        // The second copy gets another runtime folder or none at all, so its named guard is free.
        // The one thing both copies share is the working folder with its data, so the refusal must
        // come from the lock on that folder.
        QTemporaryDir work, runtime, otherRuntime, temp;
        Program first(work.path(), programEnvironment(runtime.path()));
        QVERIFY(first.started());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(work.filePath("data/yh.qh")), 60000);
        // The account file can be visible before the first start has finished its writing, so the
        // snapshots wait a little longer.
        QTest::qWait(300);
        const QByteArray records = contents(work.filePath("data/sj.qh"));
        const QByteArray accounts = contents(work.filePath("data/yh.qh"));

        // TMPDIR is a fresh folder, so the fallback place of the guard holds no lock from another
        // run.
        QProcessEnvironment environment = programEnvironment(
            withoutRuntimeFolder ? QString() : otherRuntime.path(), {{"TMPDIR", temp.path()}});
        // section('/', -1) takes what follows the last slash: a working folder /tmp/run-Ab12 gives
        // the name "elsewhererun-Ab12", which differs from run to run.
        if (!guardName.isEmpty())
            environment.insert("BIRTHDESK_INSTANCE_NAME", guardName + work.path().section('/', -1));
        Program second(work.path(), environment);
        QVERIFY(second.started());
        QTRY_VERIFY_WITH_TIMEOUT(second.boxes().contains(kRunning), 30000);
        // The refusal must cost the first copy nothing: it still runs, shows no such message, and
        // its files are byte for byte as they were.
        QVERIFY(first.running());
        QVERIFY(!first.boxes().contains(kRunning));
        QCOMPARE(contents(work.filePath("data/sj.qh")), records);
        QCOMPARE(contents(work.filePath("data/yh.qh")), accounts);
    }

    // A copy that is only finishing (its safety copy of a large file takes seconds after its
    // window closed) still holds the guard: a copy started then waits, touching no data, and
    // starts once that copy has ended. A copy that is still working refuses it as before.
    void startWaitsForACopyThatIsFinishing_data() {
        QTest::addColumn<bool>("finishing");
        QTest::newRow("finishing") << true;
        QTest::newRow("working") << false;
    }
    // The test process plays the first copy by holding the guard itself. markFinishing is the sole
    // difference between the two cases.
    void startWaitsForACopyThatIsFinishing() {
        QFETCH(bool, finishing);
        QTemporaryDir work, runtime;
        const QProcessEnvironment environment = programEnvironment(runtime.path());
        const QString name = environment.value("BIRTHDESK_INSTANCE_NAME");
        const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
        // The guard made in this process must use the same lock file as the program, so both get
        // the same name and the same runtime folder.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        // Restores the variable on whichever way the test ends, including the early return of the
        // "working" case and a failing check.
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", previous); });
        auto other = std::make_unique<app::InstanceGuard>(name);
        QVERIFY(other->acquired());
        if (finishing)
            other->markFinishing();

        Program program(work.path(), environment);
        QVERIFY(program.started());
        if (!finishing) {
            QTRY_VERIFY_WITH_TIMEOUT(program.boxes().contains(kRunning), 30000);
            // The refusal comes before any data is touched, so not even the folder has been made.
            QVERIFY(!QFile::exists(work.filePath("data")));
            return;
        }
        // Nothing marks the moment at which a program is waiting, so the test allows time in which
        // one that did not wait would have ended or made its data folder.
        QTest::qWait(1500);
        QVERIFY2(program.running(), qPrintable(program.boxes()));
        QVERIFY(!QFile::exists(work.filePath("data")));
        other.reset();  // the finishing copy ends
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(work.filePath("data/yh.qh")), 60000);
        QVERIFY2(!program.boxes().contains(kRunning), qPrintable(program.boxes()));
        // The copy now running is not finishing: a third one is refused, not kept waiting.
        QCOMPARE(app::InstanceGuard(name).state(), app::LockState::Held);
    }

    // Saving at the end that takes a while is said on screen until it is done; a quick one
    // shows nothing.
    void longSavingIsSaidOnScreen_data() {
        // workMs is how long the work takes; afterMs is how long it may take before the window is
        // shown.
        QTest::addColumn<int>("workMs");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("shown");
        // Far apart, so that a loaded machine cannot turn one case into the other.
        QTest::newRow("quick") << 20 << 2000 << false;
        QTest::newRow("long") << 1500 << 100 << true;
    }
    void longSavingIsSaidOnScreen() {
        QFETCH(int, workMs);
        QFETCH(int, afterMs);
        QFETCH(bool, shown);
        struct Shows : QObject {
            QStringList texts;
            // The window may exist only while the work runs, so its text is noted at the moment it
            // is shown. Returning false lets the event go on to the window as usual.
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::Show &&
                    watched->objectName() == QLatin1String("WaitWindow")) {
                    texts << watched->findChild<QLabel*>()->text();
                }
                return false;
            }
        } shows;
        // A filter on the application sees the events of all its widgets, including a window the
        // test has no pointer to.
        qApp->installEventFilter(&shows);
        // Declared after shows, so it is destroyed first: the filter is taken off while the object
        // is still whole.
        const auto remove = qScopeGuard([&] { qApp->removeEventFilter(&shows); });
        // Atomic, so the flag may be set on one thread and read on another.
        std::atomic<bool> done = false;
        test::ScriptedPlatform platform;
        ui::runSayingWait(
            platform, QStringLiteral("正在保存数据，请稍候……"),
            [&] {
                QThread::msleep(static_cast<unsigned long>(workMs));
                done = true;
            },
            std::chrono::milliseconds(afterMs));
        // The call must not return before the work is done, since the program relies on it to
        // finish saving.
        QVERIFY(done);
        // 20 ms of work is over long before the 2000 ms limit, so nothing is shown; 1500 ms
        // outlasts the 100 ms limit, so the text appears exactly once.
        QCOMPARE(shows.texts,
                 shown ? QStringList{QStringLiteral("正在保存数据，请稍候……")} : QStringList{});
        // The window may still exist after the call, but it must no longer be visible.
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY(widget->objectName() != QLatin1String("WaitWindow") || !widget->isVisible());
    }

    // The first start with a deployment's own initial password: both accounts log in with it,
    // and it is nowhere in clear, neither in the account file nor on screen.
    void firstStartWithTheSetting_data() {
        QTest::addColumn<QString>("setting");
        QTest::newRow("Kq7#x9") << "Kq7#x9";
        QTest::newRow("Hospital2026") << "Hospital2026";
    }
    void firstStartWithTheSetting() {
        QFETCH(QString, setting);
        QTemporaryDir work, runtime;
        const QString data = work.filePath("data");
        {
            // The program lives in a block of its own, so it is gone, with its lock on the data,
            // before the test opens the same files.
            Program program(
                work.path(),
                programEnvironment(runtime.path(), {{"BIRTHDESK_INITIAL_PASSWORD", setting}}));
            QVERIFY(program.started());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(data + "/yh.qh"), 60000);
            QTest::qWait(500);
            QVERIFY2(program.running(), qPrintable(program.boxes()));
            QVERIFY2(!program.boxes().contains(QStringLiteral("错误！")),
                     qPrintable(program.boxes()));
        }
        // The exact list also proves that nothing was set aside and no temporary file was left.
        QCOMPARE(files(data),
                 (QStringList{"bb.qh", "czrz.qh", "id.qh", "mr.qh", "sj.qh", "yh.qh"}));

        store::RecordStore records;
        test::ScriptedPlatform platform;
        app::Context context(records, platform, store::DataPaths(data));
        QString error;
        QVERIFY2(store::openDataFiles(records, context.paths, {}, &error), qPrintable(error));
        records.select("yh");
        QCOMPARE(records.recordCount(), 2);
        QVERIFY(records.scan([&](int, const store::Record& r) {
            // Fields are numbered from 1. The checks sit in small lambdas of their own because the
            // Qt Test macros return without a value, which the scan callback, returning bool, does
            // not allow.
            for (int i = 1; i <= r.fieldCount(); ++i)
                [&] { QVERIFY2(r.value(i).toString() != setting, qPrintable(r.fieldName(i))); }();
            [&] {
                // The hint question is readable text, while the password and the recovery answer
                // are stored as hashes that the setting must verify against.
                QCOMPARE(r.text("密码提示问题"), QStringLiteral("pass"));
                QVERIFY(accounts::verifySecret(r.text("密码"), setting));
                QVERIFY(accounts::verifySecret(r.text("密码回答问题"), setting));
            }();
            return true;
        }));
        // A check that fails in one of the inner lambdas leaves that lambda and no more, so the
        // scan goes on; this line ends the test in that case.
        QVERIFY(!QTest::currentTestFailed());

        records.first();
        accounts::LoginWindow login(context);
        login.show();
        QVERIFY(QTest::qWaitForWindowActive(&login));
        auto* names = login.findChild<QComboBox*>("组合框1");
        auto* password = login.findChild<QLineEdit*>("编辑框2");
        QCOMPARE(names->count(), 2);
        QCOMPARE(names->currentText(), QStringLiteral("超级用户"));
        // Recovery shows the hint question: the well-known text, not the password.
        QTest::keyClicks(password, "nope");
        QTest::mouseClick(login.findChild<QPushButton*>("按钮2"), Qt::LeftButton);
        QCOMPARE(login.mode(), accounts::LoginWindow::Mode::Recovery);
        // Looks through every input field of the window, whichever one the recovery view fills.
        for (auto* box : login.findChildren<QLineEdit*>())
            QVERIFY2(box->text() != setting, qPrintable(box->objectName()));
        QCOMPARE(login.findChild<QLineEdit*>("编辑框6")->text(), QStringLiteral("pass"));
        QTest::mouseClick(login.findChild<QPushButton*>("按钮3"), Qt::LeftButton);
        password->setFocus();
        // Selects what the failed attempt may have left in the field, so the typed setting
        // replaces it instead of being added to it.
        QTest::keyClick(password, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(password, setting);
        QTest::mouseClick(login.findChild<QPushButton*>("按钮1"), Qt::LeftButton);
        QCOMPARE(login.result(), QDialog::Accepted);
        // A login does more than close the window: the name and the user type must reach the
        // globals that the rest of the program works with.
        QCOMPARE(context.globals.operatorName, QStringLiteral("超级用户"));
        QCOMPARE(context.globals.userType, QStringLiteral("管理员"));
        QVERIFY(platform.boxes().isEmpty());
    }

    void unusableSettingIsRefused_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("box");
        const QString start =
            QStringLiteral("错误！ 初始密码设置（环境变量BIRTHDESK_INITIAL_PASSWORD）");
        // The two rows are the nearest lengths outside the allowed range: 0 is one below the
        // minimum of 1, and 65 is one above the maximum of 64.
        QTest::newRow("empty") << "" << start + "为空，请设为1到64个字符后再启动程序！";
        QTest::newRow("65 characters") << QString(65, QLatin1Char('p'))
                                       << start + "超过64个字符，请设为1到64个字符后再启动程序！";
    }
    void unusableSettingIsRefused() {
        QFETCH(QString, setting);
        QFETCH(QString, box);
        QTemporaryDir work, runtime;
        Program program(work.path(), programEnvironment(runtime.path(),
                                                        {{"BIRTHDESK_INITIAL_PASSWORD", setting}}));
        QVERIFY(program.started());
        QTRY_VERIFY_WITH_TIMEOUT(program.boxes().contains(box), 30000);
        // The setting is refused before the data folder is made, so the next start with a usable
        // one is still a first start.
        QVERIFY(!QFile::exists(work.filePath("data")));
    }

    // An account file that holds no account would lock everyone out: it is set aside and the
    // two accounts seeded anew, and the desk is told so.
    void accountFileWithoutAccountIsReseeded() {
        QTemporaryDir work, runtime;
        const QString data = work.filePath("data");
        {
            store::RecordStore records;
            QString error;
            QVERIFY(store::openDataFiles(records, store::DataPaths(data), {}, &error));
            records.select("yh");
            // Goes on until the count is zero, so the test does not depend on how many accounts
            // are seeded.
            while (records.recordCount() > 0) {
                records.first();
                QVERIFY(records.remove() && records.pack());
            }
        }
        Program program(work.path(), programEnvironment(runtime.path()));
        QVERIFY(program.started());
        QTRY_VERIFY_WITH_TIMEOUT(program.boxes().contains(QStringLiteral("没有任何用户")), 30000);
        const QString line = program.boxes();
        QVERIFY2(line.contains(QStringLiteral("提醒！ 用户文件“") + data + "/yh.qh”"),
                 qPrintable(line));
        // The name of the set-aside file ends in a stamp the test cannot foresee, so it is found
        // by pattern. There must be exactly one, and the message must give its full path.
        const QStringList aside = QDir(data).entryList({"yh.qh.bad-*"});
        QCOMPARE(aside.size(), 1);
        QVERIFY2(line.contains(data + "/" + aside[0]), qPrintable(line));
        store::RecordStore records;
        QVERIFY(records.open(data + "/yh.qh"));
        // Both accounts are back in a new file under the old name.
        QCOMPARE(records.recordCount(), 2);
    }

    // Here the two copies have different working folders but the same guard name and runtime
    // folder, so the refusal must come from the named guard and not from the lock on the data.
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
        // That a folder does not appear cannot be waited for, so the second copy gets a fixed time
        // in which it would have made one.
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
        // Alt must be the sole modifier for the press to be swallowed: with Ctrl added it reaches
        // the widget, as do F4 or Alt alone and Alt with another key.
        QTest::newRow("Ctrl+Alt+F4")
            << int(Qt::Key_F4) << int(Qt::AltModifier | Qt::ControlModifier) << 1;
        QTest::newRow("Alt+F3") << int(Qt::Key_F3) << int(Qt::AltModifier) << 1;
    }

    void altF4IsSwallowed() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, presses);
        app::KeyFilter filter;
        // A filter on the application sees a key before the widget does, so a swallowed press
        // never reaches KeyCounter and leaves its count at 0.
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
        // The answer is set before the window is told to close, because the question is asked and
        // answered inside that call.
        platform.answer(ui::Answer(answer));
        if (viaMenu) {
            window.menuItem("文件(&F)", "退出")->trigger();
        } else {
            window.close();
        }
        QCOMPARE(window.isVisible(), stillOpen);
        const auto boxes = platform.boxes();
        // Exactly one question on either way out: leaving by the menu must not ask a second time
        // when the window then closes.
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
        // The twenty classic entries, then the certificate preview after them.
        const QStringList captions = {
            "添加",   "修改",     "保存",     "还原",     "删除", "查询", "",
            "首记录", "上一记录", "下一记录", "尾记录",   "",     "打印", "报表打印预览",
            "",       "参数设置", "报表设置", "用户设置", "",     "退出", "预览"};
        for (int i = 0; i < captions.size(); ++i) {
            QCOMPARE(window.toolbarButton(i)->text(), captions[i]);
            QCOMPARE(window.toolbarButton(i)->isSeparator(), captions[i].isEmpty());
        }
        // One past the last entry gives null, so an extra button at the end would be noticed.
        QVERIFY(!window.toolbarButton(captions.size()));
        // Positions 2 and 3 are the save and restore buttons, which start disabled like their
        // counterparts in the menu.
        QVERIFY(!window.toolbarButton(2)->isEnabled());
        QVERIFY(!window.toolbarButton(3)->isEnabled());
        // Both the toolbar entry and the menu item open the preview.
        int previews = 0;
        // A counter takes the place of the real command, so no preview opens. Triggering the menu
        // item and the toolbar button once each must bring it to 2.
        context.setCommand(QString::fromLatin1(app::command::certificatePreview),
                           [&previews] { ++previews; });
        QAction* item = window.menuItem("文件(&F)", "预览");
        QVERIFY(item);
        item->trigger();
        window.toolbarButton(captions.size() - 1)->trigger();
        QCOMPARE(previews, 2);
    }

    void finishingLeavesAnExactSafetyCopy() {
        store::RecordStore records;
        store::DataPaths paths(env.dataRoot());
        store::SeedOptions seed;
        seed.now = QDateTime(QDate(2026, 12, 13), QTime(8, 0));
        QString error;
        QVERIFY(store::openDataFiles(records, paths, seed, &error));
        records.select("sj");
        // A record added after the files were opened must be in the safety copy too, so the copy
        // cannot be one of the state at the start.
        QVERIFY(records.append({QStringLiteral("X")}));
        app::finishProgram(records, paths);
        QVERIFY(!records.isOpen("sj"));
        // Without this check, two missing files would both read as empty and compare as equal.
        QVERIFY(!contents(paths.sj()).isEmpty());
        QCOMPARE(contents(paths.safetyCopy()), contents(paths.sj()));
    }

    void finishingKeepsTheLastGoodCopy_data() {
        // The first kind of damage cannot be opened as a record file at all; the second is a
        // proper record file with the fields of another one, so opening it without an error is not
        // enough to replace the good copy.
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
            // This store is closed at the end of the block, so finishProgram finds the wrong file
            // on disk with nobody holding it open.
            store::RecordStore s;
            QVERIFY(s.create(paths.sj(), store::templateFields()));
        }
        store::RecordStore records;
        app::finishProgram(records, paths);
        QCOMPARE(contents(paths.safetyCopy()), good);
    }

    // The folder is marked in use from the start to an ordinary end; a mark left by a killed
    // program makes the next start check every page of the files, and finds what only that
    // check finds.
    void killedProgramHasItsFilesCheckedWhole() {
        store::DataPaths paths(env.dataRoot());
        QVERIFY(seeded(paths));
        // Starts as false, so the true checked below must have been set by beginUse.
        bool endedNormally = false;
        QString error;
        QVERIFY2(store::beginUse(paths.root(), &endedNormally, &error), qPrintable(error));
        QVERIFY(endedNormally);
        {
            store::RecordStore records;
            store::SeedOptions seed;
            seed.now = kStart;
            seed.check = store::OpenCheck::Header;
            QVERIFY(store::openDataFiles(records, paths, seed, &error));
            app::finishProgram(records, paths);
        }
        // Reports that the finish above cleared the mark, but also marks the folder anew. endUse
        // has to clear it again, or the program started below would take the folder for one left
        // by a killed copy.
        QVERIFY(store::beginUse(paths.root(), &endedNormally, &error));
        QVERIFY(endedNormally);
        store::endUse(paths.root());
        // A backup packs no file of the mark.
        QCOMPARE(files(paths.root()), (QStringList{"bb.qh", "czrz.qh", "id.qh", "mr.qh", "sj.qh",
                                                   "sjback.qh", "yh.qh"}));
        QVERIFY(QFile::remove(paths.safetyCopy()));

        QTemporaryDir runtime;
        // The program uses the data folder inside its working folder, so it is started in the
        // parent of the data root.
        const QString work = QFileInfo(paths.root()).absolutePath();
        const QString mark = paths.root() + "/.session/in-use";
        // Query results are written without a flush: after a normal end they stay, after a kill
        // they may be incomplete and go.
        put(paths.cx(), "results of the last run");
        {
            Program program(work, programEnvironment(runtime.path()));
            QVERIFY(program.started());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark), 30000);
            QTest::qWait(300);
            QVERIFY2(program.running(), qPrintable(program.boxes()));
            QVERIFY(QFile::exists(paths.cx()));
        }  // killed
        // The kill at the end of the block skips the ordinary ending, so the mark stays and the
        // next start can tell.
        QVERIFY(QFile::exists(mark));
        put(paths.cx1(), "half of a result file");
        damageUnreadPage(paths.sj());
        {
            // Proves that the damage is of the intended kind: the quick check lets the file pass
            // and the whole check does not. The message awaited below therefore shows that the
            // program made the whole check.
            store::RecordStore records;
            QVERIFY(records.open(paths.sj(), {}, store::OpenCheck::Header));
            QVERIFY(!records.open(paths.sj(), {}, store::OpenCheck::Whole));
        }
        Program program(work, programEnvironment(runtime.path()));
        QVERIFY(program.started());
        const QString said = QStringLiteral("文件“%1”已损坏，无法打开").arg(paths.sj());
        QTRY_VERIFY2_WITH_TIMEOUT(program.boxes().contains(said), qPrintable(program.boxes()),
                                  30000);
        QVERIFY(program.running());
        // Both result files go, the one from before the killed run as well as the one written
        // after it, since neither can be told to be complete.
        QVERIFY(!QFile::exists(paths.cx()));
        QVERIFY(!QFile::exists(paths.cx1()));
    }

    void startUpSetsForeignJournalsAside() {
        store::DataPaths paths(env.dataRoot());
        QVERIFY(seeded(paths));
        const QByteArray users = contents(paths.file("yh"));
        put(env.root() + "/outside/keep.txt", "keep me");
        // Two of the journals are built against another file as well: the account file in one
        // case, a file outside the data folder in the other. Both targets are compared with their
        // earlier content at the end.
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
        // The stamp is kStart written as year, month, day, hour, minute and second: 13 December
        // 2026, 08:00:00 becomes 20261213080000.
        const QString stamp = ".bad-20261213080000";
        for (const QString& moved :
             {paths.sj() + "-journal", paths.file("mr") + "-journal", paths.file("bb") + "-wal"}) {
            // Each file is moved, not deleted: the old name is free, the stamped one exists, and
            // the notice gives its path in the platform's own form.
            QVERIFY(!QFile::exists(moved));
            QVERIFY(QFile::exists(moved + stamp));
            QVERIFY2(notice.contains(QDir::toNativeSeparators(moved + stamp)), qPrintable(notice));
        }
        QVERIFY(notice.startsWith(QStringLiteral("数据目录中有不是本程序留下的日志文件")));
        store::RecordStore records;
        store::SeedOptions seed;
        seed.now = kStart;
        // With the journals out of the way the same files open normally, and neither target has
        // changed.
        QVERIFY(store::openDataFiles(records, paths, seed, &error));
        QCOMPARE(contents(paths.file("yh")), users);
        QCOMPARE(contents(env.root() + "/outside/keep.txt"), QByteArray("keep me"));
        records.select("yh");
        QCOMPARE(records.recordCount(), 2);
    }

    void startUpMakesTheDataPrivate() {
        store::DataPaths paths(env.dataRoot());
        // Starts without a folder, so the 0700 checked below is the mode prepareDataFolder gives
        // to one it makes itself.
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
        // A subfolder the program did not make: its rights must be tightened too, but its content
        // must stay.
        put(paths.root() + "/sub/x.qh", "x");
        QVERIFY(::chmod(QFile::encodeName(paths.root() + "/sub").constData(), 0755) == 0);
        // From here on come leftovers that the next start must remove: half-written files beside a
        // record file, two hidden work folders, and a package that lies next to the data folder
        // and not in it.
        put(paths.sj() + ".new-0123456789abcdef0123456789abcdef", "half a copy");
        put(paths.sj() + ".unpack-0123456789abcdef0123456789abcdef", "half a restore");
        put(paths.root() + "/.replace-AbC123/new/sj.qh", "never planned");
        put(paths.root() + "/.merge-AbC123/data/sj.qh", "another desk");
        put(env.root() + "/data-before-restore-20261213075959.cssj.Xy12Zw", "half a package");
        const QByteArray records = contents(paths.sj());
        QVERIFY(app::prepareDataFolder(paths, kStart, &notice, &error));
        // Tightening rights and clearing leftovers is done without telling the desk.
        QCOMPARE(notice, QString());
        QCOMPARE(mode(paths.root()), 0700);
        QCOMPARE(mode(paths.sj()), 0600);
        QCOMPARE(mode(paths.root() + "/sub"), 0700);
        QCOMPARE(mode(paths.root() + "/sub/x.qh"), 0600);
        // Hidden entries and folders are listed here, unlike in files(), so a remaining .replace
        // or .merge folder would show.
        QCOMPARE(
            QDir(paths.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"bb.qh", "czrz.qh", "id.qh", "mr.qh", "sj.qh", "sub", "yh.qh"}));
        QVERIFY(!QFile::exists(env.root() + "/data-before-restore-20261213075959.cssj.Xy12Zw"));
        // The clearing goes by name, and the record file whose name begins the leftovers' names
        // must be untouched.
        QCOMPARE(contents(paths.sj()), records);
    }

    void statusTexts_data() {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("clock");
        // The hour is written without a leading zero, minutes and seconds with two digits: 9, 5, 7
        // gives 9：05：07 and midnight gives 0：00：00. The colons are the full-width ones.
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
        // Month and day have no leading zero, so 7 January reads 1月7日. Sunday has its own row
        // because its name is not a number like those of the other days.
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

// Supplies main() with the application object that the widgets and qApp need. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
