// Where the program keeps its data: beside it when run from the repository, in the user's own
// data folder when installed, wherever BIRTHDESK_HOME says.

#include "app/core/DataRoot.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the permission bits with lstat, so a symbolic link is judged itself and not what it points
// to. The mask drops the file type: a folder whose st_mode is 040700 gives 0700. A path that
// cannot be read gives -1, which equals no expected mode, so a missing file fails a comparison as
// well.
int mode(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The parents are made first because opening a QFile does not create folders; if that fails, the
// open fails too. A file already there is truncated. True means that every byte was accepted.
bool put(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Makes the records through the store's own opening code, so the folder holds what the program
// itself would recognise. The clock is fixed to keep the result independent of the day of the run,
// and the store object is gone before the caller goes on to use the folder.
bool seed(const QString& workingFolder) {
    store::RecordStore records;
    store::SeedOptions options;
    options.now = QDateTime(QDate(2026, 12, 13), QTime(8, 0));
    QString error;
    return store::openDataFiles(records, store::DataPaths(workingFolder + "/data"), options,
                                &error);
}

// Kept in name order, because whole lists are compared with what files() returns and that list is
// sorted by name.
const QStringList kSeeded{"bb.qh", "czrz.qh", "id.qh", "mr.qh", "sj.qh", "yh.qh"};

// Hidden files are listed too, so a leftover dot file breaks a comparison. A folder that does not
// exist gives an empty list, which the check that nothing was made elsewhere relies on.
QStringList files(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// An installed program: the built executable under <prefix>/bin beside its desktop entry.
bool install(const QString& prefix) {
    const QString program = prefix + "/bin/birthdesk";
    QDir().mkpath(prefix + "/bin");
    // A hard link gives the executable a real path inside the prefix; a symbolic link could be
    // resolved back to the build tree. Hard links cannot cross file systems, so a prefix on
    // another one gets a copy instead.
    if (::link(BIRTHDESK_BINARY, QFile::encodeName(program).constData()) != 0 &&
        !QFile::copy(BIRTHDESK_BINARY, program)) {
        return false;
    }
    return put(prefix + "/share/applications/" + app::desktopEntryName() + ".desktop",
               "[Desktop Entry]\n");
}

}  // namespace

// The tests go from the rule to the running program: first the choice of folder from made-up
// inputs, then the recognition of an installed executable, then the making of the folder, and last
// the real executable in a child process. The installed cases share one prefix, built once at the
// start; everything else lives in temporary folders made anew for each row.
class TestDataRoot : public QObject {
    Q_OBJECT
    test::TestEnv env;
    QTemporaryDir m_prefix;

private slots:
    // Qt Test skips the test functions when initTestCase fails, so no row runs against a
    // half-built prefix.
    void initTestCase() { QVERIFY(install(m_prefix.path())); }

    // "cwd" and "home" stand for the start folder and the user's home folder; the start
    // folder is empty, or its data/ holds the program's records or someone else's files.
    void chooseWorkingFolder_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("startData");  // "", "program", "foreign"
        QTest::addColumn<QString>("homeSetting");
        QTest::addColumn<QString>("xdgDataHome");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("repository")                   << false << ""        << ""         << ""           << "cwd";
        QTest::newRow("repository, xdg set")          << false << ""        << ""         << "/x/share"   << "cwd";
        QTest::newRow("repository, own data")         << false << "program" << ""         << ""           << "cwd";
        QTest::newRow("installed")                    << true  << ""        << ""         << ""           << "home/.local/share/birthdesk";
        QTest::newRow("installed, xdg set")           << true  << ""        << ""         << "/x/share"   << "/x/share/birthdesk";
        // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask, and the
        // default under the home folder is used.
        QTest::newRow("installed, xdg relative")      << true  << ""        << ""         << "x/share"    << "home/.local/share/birthdesk";
        // Records already in the start folder win over the installation and over XDG_DATA_HOME, so
        // they stay in use.
        QTest::newRow("installed, own data")          << true  << "program" << ""         << "/x/share"   << "cwd";
        QTest::newRow("installed, foreign data")      << true  << "foreign" << ""         << ""           << "home/.local/share/birthdesk";
        // The explicit setting wins even over records in the start folder.
        QTest::newRow("installed, setting")           << true  << "program" << "/srv/desk" << "/x/share"  << "/srv/desk";
        // A relative setting is taken from the start folder and then cleaned: "desk/../a" becomes
        // cwd/a.
        QTest::newRow("installed, relative setting")  << true  << ""        << "desk/../a" << ""          << "cwd/a";
        QTest::newRow("repository, setting")          << false << "program" << "/srv/desk" << ""          << "/srv/desk";
        // clang-format on
    }
    void chooseWorkingFolder() {
        QFETCH(bool, installed);
        QFETCH(QString, startData);
        QFETCH(QString, homeSetting);
        QFETCH(QString, xdgDataHome);
        QFETCH(QString, expected);
        QTemporaryDir start, home;
        if (startData == "program")
            QVERIFY(seed(start.path()));
        if (startData == "foreign")
            QVERIFY(put(start.filePath("data/notes.txt")));
        // The surroundings are passed in as values, so the test need not change its own
        // environment or current folder.
        app::DataRootInputs inputs;
        inputs.currentFolder = start.path();
        inputs.installed = installed;
        inputs.homeSetting = homeSetting;
        inputs.xdgDataHome = xdgDataHome;
        inputs.userHome = home.path();
        // Only the leading word is replaced, so "home/.local/share/birthdesk" becomes the
        // temporary home followed by "/.local/share/birthdesk". Once "cwd" is replaced the text
        // starts with a slash, and the second pattern cannot match it.
        expected.replace(QRegularExpression("^cwd"), start.path());
        expected.replace(QRegularExpression("^home"), home.path());
        QCOMPARE(app::chooseWorkingFolder(inputs), expected);
    }

    // Only an executable in <prefix>/bin with the entry in <prefix>/share/applications counts
    // as installed; a link into the build tree is the build tree.
    void installedExecutable_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("installed");
        QTest::newRow("prefix with entry") << "prefix" << true;
        QTest::newRow("link to the installed one") << "link to prefix" << true;
        QTest::newRow("build tree") << "build" << false;
        QTest::newRow("link into the build tree") << "link to build" << false;
        QTest::newRow("bin without entry") << "bare bin" << false;
        QTest::newRow("another program's entry") << "other entry" << false;
    }
    void installedExecutable() {
        QFETCH(QString, layout);
        QFETCH(bool, installed);
        QTemporaryDir scratch;
        const QString entry = "/share/applications/" + app::desktopEntryName() + ".desktop";
        // This path serves the layouts with a bare bin folder or another program's entry; the
        // others point program elsewhere before the check.
        QString program = scratch.filePath("usr/bin/birthdesk");
        if (layout == "prefix" || layout == "link to prefix") {
            program = m_prefix.filePath("bin/birthdesk");
        } else if (layout == "build") {
            program = BIRTHDESK_BINARY;
        } else {
            QVERIFY(put(program));
            // The file is made executable, so that the desktop entry alone decides these rows.
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
            if (layout == "other entry")
                QVERIFY(put(scratch.filePath("usr/share/applications/other.desktop")));
        }
        if (layout.startsWith("link")) {
            const QString link = scratch.filePath("local/bin/birthdesk");
            QDir().mkpath(scratch.filePath("local/bin"));
            // An entry is put beside the link's own bin folder in both link rows. Judged by where
            // the link lies, both would count as installed; the build tree row expects false, so
            // the link has to be followed first.
            QVERIFY(put(scratch.filePath("local") + entry));
            QVERIFY(
                QFile::link(layout == "link to build" ? QString(BIRTHDESK_BINARY) : program, link));
            program = link;
        }
        QCOMPARE(app::isInstalledExecutable(program), installed);
    }

    // A missing folder is made with its parents, private; an existing one keeps its rights.
    void makeWorkingFolder() {
        QTemporaryDir scratch;
        QString error;
        const QString fresh = scratch.filePath("home/.local/share/birthdesk");
        QVERIFY2(app::makeWorkingFolder(fresh, &error), qPrintable(error));
        QCOMPARE(mode(fresh), 0700);

        const QString chosen = scratch.filePath("shared");
        QVERIFY(QDir().mkpath(chosen));
        // The mode is set by hand because mkpath depends on the umask. 0750 differs from the
        // private 0700, so any tightening of an existing folder would show.
        QVERIFY(::chmod(QFile::encodeName(chosen).constData(), 0750) == 0);
        QVERIFY(app::makeWorkingFolder(chosen, &error));
        QCOMPARE(mode(chosen), 0750);

        // The parent is a plain file, so the folder cannot be made whatever rights the test runs
        // with, even as root.
        const QString blocked = scratch.filePath("file/birthdesk");
        QVERIFY(put(scratch.filePath("file")));
        QVERIFY(!app::makeWorkingFolder(blocked, &error));
        QCOMPARE(error, QStringLiteral("无法创建工作目录“%1”").arg(blocked));
    }

    // The real program, started as a desktop menu starts it (in the home folder) with a fresh
    // home: the records are seeded in the folder the settings and the installation choose.
    void programSeedsTheChosenFolder_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("setting");   // variable=value, or empty
        QTest::addColumn<QString>("homeData");  // what the home folder's data/ holds first
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::newRow("installed")               << true  << ""                       << ""        << ".local/share/birthdesk";
        QTest::newRow("installed, foreign data") << true  << ""                       << "foreign" << ".local/share/birthdesk";
        QTest::newRow("installed, xdg")          << true  << "XDG_DATA_HOME=xdg"      << ""        << "xdg/birthdesk";
        QTest::newRow("installed, setting")      << true  << "BIRTHDESK_HOME=desk"    << ""        << "desk";
        QTest::newRow("installed, own data")     << true  << ""                       << "program" << ".";
        QTest::newRow("build tree")              << false << ""                       << ""        << ".";
        // clang-format on
    }
    void programSeedsTheChosenFolder() {
        QFETCH(bool, installed);
        QFETCH(QString, setting);
        QFETCH(QString, homeData);
        QFETCH(QString, expected);
        QTemporaryDir home, runtime;
        if (homeData == "program")
            QVERIFY(seed(home.path()));
        if (homeData == "foreign") {
            QVERIFY(put(home.filePath("data/notes.txt")));
            // Wider than the 0600 of the program's own files, so a change to someone else's file
            // would be noticed at the end.
            QVERIFY(::chmod(QFile::encodeName(home.filePath("data/notes.txt")).constData(), 0644) ==
                    0);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", home.path());
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        // The process id keeps two test runs at the same time from using one instance name.
        environment.insert("BIRTHDESK_INSTANCE_NAME",
                           QStringLiteral("dataroot-%1").arg(QCoreApplication::applicationPid()));
        // Values inherited from the user's session would steer the choice of folder. They must go
        // before the row's own setting is put in.
        for (const char* name : {"XDG_DATA_HOME", "BIRTHDESK_HOME"})
            environment.remove(name);
        if (!setting.isEmpty()) {
            // The part after the first "=" is placed under the temporary home: "XDG_DATA_HOME=xdg"
            // becomes an absolute path ending in /xdg, so the rule for relative values does not
            // come into play here.
            environment.insert(setting.section('=', 0, 0), home.filePath(setting.section('=', 1)));
        }
        const QString working = QDir::cleanPath(home.filePath(expected));
        const QString data = working + "/data";

        QProcess program;
        // Ended however the test ends; the program waits at its login window until then.
        const auto ended = qScopeGuard([&] {
            // A failed QVERIFY or QCOMPARE returns from the function, and the guard still runs
            // then. It was declared after the process, so it acts before the QProcess is
            // destroyed.
            program.kill();
            program.waitForFinished();
        });
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(home.path());
        program.start(installed ? m_prefix.filePath("bin/birthdesk") : QString(BIRTHDESK_BINARY),
                      {});
        QVERIFY(program.waitForStarted());
        // Each file is seeded under a temporary name and renamed into place when whole; files
        // that were there already are made private first.
        const auto ready = [&] {
            // The disk is read again at each poll. A name can be listed before its mode is
            // private, so both are asked for.
            const QStringList present = files(data);
            return mode(data) == 0700 &&
                   std::all_of(kSeeded.begin(), kSeeded.end(), [&](const QString& name) {
                       return present.contains(name) && mode(data + "/" + name) == 0600;
                   });
        };
        // A program that has ended also stops the wait, so an early exit is reported at once and
        // not after a minute.
        QTRY_VERIFY_WITH_TIMEOUT(ready() || program.state() != QProcess::Running, 60000);
        // Leaves a moment for a message that follows the seeding to reach the error stream.
        QTest::qWait(300);
        // Every message box is also a line on the error stream: a refusal or a notice.
        const QString boxes = QString::fromUtf8(program.readAllStandardError());
        // The state must be taken before the kill, which would make every run look ended.
        const bool running = program.state() == QProcess::Running;
        program.kill();
        program.waitForFinished();
        QVERIFY2(running, qPrintable(boxes));
        for (const QString& title : {QStringLiteral("错误！"), QStringLiteral("提醒！")})
            QVERIFY2(!boxes.contains(title), qPrintable(boxes));

        // The whole list must match, so a temporary file left behind fails as much as a missing
        // one.
        QCOMPARE(files(data), kSeeded);
        if (homeData != "program")
            QCOMPARE(mode(working), 0700);
        QCOMPARE(mode(data), 0700);
        for (const QString& name : kSeeded)
            QCOMPARE(mode(data + "/" + name), 0600);
        // Nothing was made anywhere else: not beside the program, not in the other candidates.
        if (expected != ".")
            QCOMPARE(files(home.filePath("data")),
                     homeData == "foreign" ? QStringList{"notes.txt"} : QStringList{});
        if (homeData == "foreign")
            QCOMPARE(mode(home.filePath("data/notes.txt")), 0644);
        // A row expecting "." is checked here too, since "." does not start with ".local".
        if (!expected.startsWith(".local"))
            QVERIFY(!QFileInfo::exists(home.filePath(".local/share/birthdesk")));
        QVERIFY(!QFileInfo::exists(m_prefix.filePath("bin/data")));
        QVERIFY(!QFileInfo::exists(QFileInfo(BIRTHDESK_BINARY).dir().filePath("data")));
    }
};

// A core application is enough for this process: the windows belong to the child program.
QTEST_GUILESS_MAIN(TestDataRoot)
#include "tst_dataroot.moc"
