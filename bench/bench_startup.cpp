// Whole-program start-up at BIRTHDESK_BENCH_RECORDS generated records (100,000 unless set;
// BIRTHDESK_BENCH_RUNS runs, 5 unless set): the real program, started offscreen, from launch to
// the first paint of the login window, and from clicking 进入 to the first paint of the record
// list. Beside each, the bare floor: a Qt program that opens the same file with the SQLite C API
// and paints a window; then verifies one Argon2id hash (as any login must), reads the list's
// first screen of rows and paints them.
#include "accounts/core/Secrets.h"
#include "support/Generate.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

namespace {

// Runs the measured program and, in turn, this same executable with --bare as child processes, and
// works out the times from the stamps they print. A stamp is a word and a reading of this clock in
// nanoseconds on one line of stdout, which timedRun collects once the child has ended.
// CLOCK_MONOTONIC is one clock for the whole machine, so a child's reading can be set against the
// parent's start. In bare mode the first paint of the login window sets off the loading of the
// list, and the first paint of the list ends the process.
qint64 now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The clock is read before anything is written, so the cost of printing falls after the stamp. The
// flush is there because stdout is a pipe here and would otherwise hold the line back in its
// buffer.
void say(const char* what) {
    std::printf("%s %lld\n", what, static_cast<long long>(now()));
    std::fflush(stdout);
}

// --- the bare floor, run as a child process of this program ---

// Says "login" at its first paint; then "enter", verifies the hash, shows the rows, "main".
class BareWindow : public QWidget {
public:
    // Runs once, at the first paint; empty afterwards.
    std::function<void()> painted;

protected:
    void paintEvent(QPaintEvent*) override {
        if (painted) {
            // The callback is moved out and the member cleared before the call, so a repaint, even
            // one set off by the callback itself, cannot run it again. A moved-from std::function
            // has no specified content, hence the explicit nullptr.
            auto call = std::move(painted);
            painted = nullptr;
            call();
        }
    }
};

// Claims count rows but holds text only for those in rows, so the view lays out the full list
// while only the first screen has been read from the file.
class Rows : public QAbstractTableModel {
public:
    std::vector<std::pair<QString, QString>> rows;
    int count = 0;
    int rowCount(const QModelIndex& = {}) const override { return count; }
    int columnCount(const QModelIndex& = {}) const override { return 2; }
    QVariant data(const QModelIndex& index, int role) const override {
        // With 100,000 rows claimed and 40 loaded, row 40 and beyond give an empty value. An
        // invalid index has row -1, which turns into a huge size_t and is caught by the same test.
        if (role != Qt::DisplayRole || size_t(index.row()) >= rows.size())
            return {};
        const auto& row = rows[size_t(index.row())];
        return index.column() == 0 ? row.first : row.second;
    }
};

class ListPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        // The filter sees the event before the viewport does, so the stamp marks the start of the
        // list's first paint. Later paints pass by because of done.
        if (event->type() == QEvent::Paint && !done) {
            done = true;
            say("main");
            // Leaving is queued for the event loop, so the paint in progress finishes first.
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        }
        // False lets the event go on to the viewport; true would swallow the paint.
        return false;
    }
    bool done = false;
};

int runBare(int argc, char** argv, const QString& sj) {
    QApplication application(argc, argv);
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(sj).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // The count is read before the login window shows, so it belongs to the launch time and not to
    // the time after "enter".
    sqlite3_prepare_v2(db, "SELECT count(*) FROM bd_records", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const int count = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    BareWindow login;
    QTreeView list;
    Rows model;
    ListPaint listPaint;
    login.resize(300, 200);
    login.painted = [&] {
        say("login");
        // Queued so that the paint of the login window returns before the window is hidden and the
        // slow hash check blocks the thread.
        QTimer::singleShot(0, [&] {
            say("enter");
            login.hide();
            accounts::verifySecret(qEnvironmentVariable("BARE_HASH"), QStringLiteral("pass"));
            sqlite3_prepare_v2(db, "SELECT f2, f4 FROM bd_records ORDER BY id LIMIT 40", -1, &stmt,
                               nullptr);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                model.rows.emplace_back(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))),
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)))
                        .left(10));
            }
            sqlite3_finalize(stmt);
            model.count = count;
            // Lets the view take one row's height for all rows instead of asking each of them.
            list.setUniformRowHeights(true);
            list.setModel(&model);
            // Must be in place before show(), or the first paint could go by without a stamp.
            list.viewport()->installEventFilter(&listPaint);
            list.resize(300, 400);
            list.show();
        });
    };
    login.show();
    const int rc = QApplication::exec();
    sqlite3_close(db);
    return rc;
}

// --- the benchmark ---

struct Run {
    qint64 launchToLogin = 0;
    qint64 enterToMain = 0;
};

bool timedRun(const QString& program, const QStringList& arguments, const QString& workDir,
              const QProcessEnvironment& environment, Run* run) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workDir);
    // Taken before start(), so creating the process counts as part of the launch.
    const qint64 start = now();
    process.start(program, arguments);
    // The limit is in milliseconds, ten minutes in all. A child still running then is killed when
    // the QProcess is destroyed.
    if (!process.waitForStarted() || !process.waitForFinished(600000))
        return false;
    std::map<QByteArray, qint64> at;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // Only lines of exactly two words count as stamps, so "login 5000" is kept and other
        // output with more or fewer words is dropped.
        if (parts.size() == 2)
            at[parts[0]] = parts[1].toLongLong();
    }
    if (!at.count("login"))
        return false;
    run->launchToLogin = at["login"] - start;
    // Without a "main" stamp the second time is 0, and the caller decides whether that is a
    // failure.
    run->enterToMain = at.count("main") ? at["main"] - at["enter"] : 0;
    return true;
}

double median(std::vector<qint64> values) {
    std::sort(values.begin(), values.end());
    // Takes the middle value after sorting, the upper of the two for an even count: index 2 of 5
    // values, and index 2 of 4 as well. Nanoseconds become milliseconds.
    return values.empty() ? 0 : double(values[values.size() / 2]) / 1e6;
}

void row(const char* what, const std::vector<qint64>& ours, const std::vector<qint64>& bare,
         double aim) {
    const double a = median(ours);
    const double b = median(bare);
    const auto [lo, hi] = std::minmax_element(ours.begin(), ours.end());
    std::printf(
        "%-26s ours %8.1f ms (min %.1f, max %.1f)  bare %8.1f ms  ratio %5.2f  aim < %.0f ms\n",
        what, a, double(*lo) / 1e6, double(*hi) / 1e6, b, b > 0 ? a / b : 0.0, aim);
}

}  // namespace

int main(int argc, char** argv) {
    // Decided before any application object is made, as runBare creates its own QApplication and a
    // process may have only one.
    if (argc == 3 && qstrcmp(argv[1], "--bare") == 0)
        return runBare(argc, argv, QString::fromLocal8Bit(argv[2]));
    QCoreApplication application(argc, argv);
    const int records = qEnvironmentVariableIsSet("BIRTHDESK_BENCH_RECORDS")
                            ? qEnvironmentVariableIntValue("BIRTHDESK_BENCH_RECORDS")
                            : 100000;
    const int runs = qEnvironmentVariableIsSet("BIRTHDESK_BENCH_RUNS")
                         ? qEnvironmentVariableIntValue("BIRTHDESK_BENCH_RUNS")
                         : 5;
    QTemporaryDir work;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("BIRTHDESK_INSTANCE_NAME",
                       QStringLiteral("bench-startup-%1").arg(QCoreApplication::applicationPid()));
    environment.insert("BIRTHDESK_INITIAL_PASSWORD", "pass");
    environment.insert("BIRTHDESK_PROBE", "main");
    // Hashed once here, so the bare child pays for the verification alone.
    environment.insert("BARE_HASH", accounts::hashSecret(QStringLiteral("pass")));
    // The program seeds its own data folder (the accounts' secrets hashed), then "sj" is
    // replaced by the generated records.
    Run run;
    if (!timedRun(BIRTHDESK_PROBE_BINARY, {}, work.path(), environment, &run)) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    // Lies under the working directory that every run is given, so the real program and the bare
    // one open the same file.
    const QString sj = work.filePath("data/sj.qh");
    QElapsedTimer generating;
    generating.start();
    if (!bench::generateBirthRecords(sj, records)) {
        std::fprintf(stderr, "could not generate records\n");
        return 1;
    }
    std::printf("%d records generated in %.1f s; %d runs each after one warm-up\n", records,
                double(generating.elapsed()) / 1000, runs);
    std::vector<qint64> oursLogin, oursMain, bareLogin, bareMain;
    // Pass 0 is the warm-up, whose times are thrown away, so 5 runs mean 6 passes. The two
    // programs alternate, so a slow spell of the machine tends to touch both.
    for (int i = 0; i <= runs; ++i) {
        Run ours, bare;
        // timedRun also succeeds without a "main" stamp, so the time to the list is tested here as
        // well.
        if (!timedRun(BIRTHDESK_PROBE_BINARY, {}, work.path(), environment, &ours) ||
            ours.enterToMain <= 0 ||
            !timedRun(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare"), sj},
                      work.path(), environment, &bare)) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        if (i == 0)
            continue;
        oursLogin.push_back(ours.launchToLogin);
        oursMain.push_back(ours.enterToMain);
        bareLogin.push_back(bare.launchToLogin);
        bareMain.push_back(bare.enterToMain);
    }
    // The aims are only printed; missing one does not change the exit code.
    row("launch -> login window", oursLogin, bareLogin, 500);
    row("login -> main window+list", oursMain, bareMain, 300);
    return 0;
}
