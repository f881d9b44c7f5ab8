/*
 * Drives the backup, restore and merge windows as an operator would and checks what they show and
 * what they leave on disk. Before each row init empties the root folder, writes a record file with
 * A1 to A3 and opens a fresh desk on it. A test then sets a path, queues the answer to the message
 * box, runs the window's action and takes the boxes that were shown. Refusals are checked by
 * comparing folder contents before and after and by reading the records again through the desk's
 * store. cleanup checks the script before it closes the desk.
 */
#include "Framing.h"
#include "app/Context.h"
#include "exchange/Exchange.h"
#include "exchange/PackageWindows.h"
#include "exchange/core/Package.h"
#include "record/MainWindow.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "support/Desk.h"
#include "support/Journal.h"
#include "support/Records.h"
#include "support/ScriptedPlatform.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <memory>

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

namespace {

// The clock of every Desk is fixed to this day at 10:11:12, so the safety package of a restore
// gets the known name data-before-restore-20240520101112.cssj.
const QDate kToday(2024, 5, 20);

// A birth record file of `count` records numbered prefix1, prefix2, … by `operatorName`.
bool makeBirthFile(const QString& path, int count, const QString& prefix,
                   const QString& operatorName = QStringLiteral("超级用户")) {
    // row counts from 0 while the SQL in mergeRefusesBadValues counts fields from 1, so row[45] is
    // f46, the void flag. With count 5, records 2 and 4 are voided. False means that the file
    // could not be made or filled; the caller must check it.
    QDir().mkpath(QFileInfo(path).path());
    store::RecordStore file;
    if (!file.create(path, store::birthRecordFields()) || !file.open(path))
        return false;
    for (int i = 1; i <= count; ++i) {
        QVariantList row = store::demoRecord(kToday);
        row[0] = prefix + QString::number(i);
        row[44] = operatorName;
        row[45] = i % 2 == 0;  // every second record voided
        if (!file.append(row))
            return false;
    }
    return true;
}

QByteArray take(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below the folder with its content.
QMap<QString, QByteArray> snapshot(const QString& folder) {
    // Sees only what walkFolder lists, and a file that cannot be read appears with empty content.
    // Where hidden files, links or access rights matter, use tree instead.
    QMap<QString, QByteArray> out;
    for (const QString& path : exchange::walkFolder(folder))
        out[path] = take(path);
    return out;
}

// Every file, folder and link below `folder` (hidden ones too): files with their content and
// mode, folders and links marked, so that any trace left shows up.
QMap<QString, QByteArray> tree(const QString& folder) {
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString key = QDir(folder).relativeFilePath(path);
        // Links are tested first because isDir follows them: a linked folder would otherwise be
        // marked as a plain one, and a change of its destination would go unseen.
        if (info.isSymLink())
            out[key] = "-> " + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            out[key] = "<dir>";
        else
            out[key] = take(path) + " mode " + QByteArray::number(int(info.permissions()), 16);
    }
    return out;
}

void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

using framing::framedPackage;

// Opens the file the way SQLite's own readers do and reads it: a hot journal is rolled back.
void openUnguarded(const QString& db) {
    sqlite3* h = nullptr;
    // Opening for writing is needed, as SQLite can roll back a journal only then. The open alone
    // does not read the database; the query that follows is what makes SQLite look for the
    // journal.
    sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(h, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    sqlite3_close(h);
}

// Runs SQL on a record file directly, as another program could have.
bool tamper(const QString& db, const char* sql) {
    // Several statements may be given, separated by semicolons; the first that fails ends the run
    // and gives false, with the earlier ones already carried out.
    sqlite3* h = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READWRITE,
                              nullptr) == SQLITE_OK &&
              sqlite3_exec(h, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // sqlite3_open_v2 hands out a handle even when it fails, so the close is needed on both paths.
    sqlite3_close(h);
    return ok;
}

// Returns the certificate numbers in scan order, which the tests use to see both which records are
// there and how they are ordered. It reads the store as it stands, so sj has to be current for a
// desk's store.
QStringList numbersIn(store::RecordStore& store) {
    QStringList numbers;
    test::must(store.scan([&](int, const store::Record& r) {
        numbers << r.text(QStringLiteral("出生证编号"));
        return true;
    }),
               store);
    return numbers;
}

// The program as the user sees it: data files, a logged-in operator, the main window.
struct Desk : test::Desk {
    explicit Desk(const QString& dataRoot)
        : test::Desk(dataRoot, {QStringLiteral("超级用户"),
                                QStringLiteral("管理员"),
                                {},
                                QDateTime(kToday, QTime(10, 11, 12)),
                                false}) {
        openWindow();
    }
    // An empty text can mean that the label does not exist. The tests therefore look for the label
    // first and compare the hint only if it is there.
    QString hint() const {
        auto* label = window->findChild<QLabel*>(QStringLiteral("提示3"));
        return label ? label->text() : QString();
    }
};

}  // namespace

// Qt Test calls a _data function before init runs for its first row, so the tables hold no desk
// data: paths appear with <root> or as parts below the root and are completed in the test.
// makePackage builds a package from another record file, makeWindow makes a window by kind, and
// runWindow joins setting the path, answering and clicking for restore and merge.
class PackageWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void layout_data();
    void layout();
    void pickButtonFillsPath_data();
    void pickButtonFillsPath();
    void emptyPath_data();
    void emptyPath();
    void backupAddRestore();
    void backupFailureShowsWhy_data();
    void backupFailureShowsWhy();
    void restoreRefusesBadPackage_data();
    void restoreRefusesBadPackage();
    void restoreNeedsSafetyPackage();
    void mergeFiveIntoForty();
    void mergeRefusesBadPackage_data();
    void mergeRefusesBadPackage();
    void commandsRunTheirWindows_data();
    void commandsRunTheirWindows();
    void hostileJournalIsRefused_data();
    void hostileJournalIsRefused();
    void restoreChecksEveryFile_data();
    void restoreChecksEveryFile();
    void backupRefusesDataFolder_data();
    void backupRefusesDataFolder();
    void backupOnFullDiskKeepsOldPackage();
    void backupFailingReopenIsNoSuccess();
    void mergeRefusesBadValues_data();
    void mergeRefusesBadValues();
    void restoreRefusesForeignEntries_data();
    void restoreRefusesForeignEntries();
    void refusedPackageLeavesNoTrace_data();
    void refusedPackageLeavesNoTrace();
    void mergeNeverFollowsBackLink();
    void writtenFilesArePrivate();

private:
    QString root() const { return m_env.root(); }
    QString makePackage(const QString& name, int records, const QString& prefix);
    // Runs the action of a restore or merge window on the package, answering every box.
    QList<test::ShownBox> runWindow(const QString& kind, const QString& package);
    std::unique_ptr<exchange::PackageWindow> makeWindow(const QString& kind);
    // Declared before m_desk, so a desk still open at the end is destroyed first, while the
    // environment that gave it its data root still exists.
    test::TestEnv m_env;
    std::unique_ptr<Desk> m_desk;
};

// The data folder goes too; only sj.qh is written here, and opening the desk adds the other files,
// six in all. The old desk is already closed by cleanup, so no file is removed under an open
// store.
void PackageWindowsTest::init() {
    QDir::setCurrent(root());
    for (const QString& entry : QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString path = root() + '/' + entry;
        // A link is removed as a link. Clearing a linked folder through its path would empty the
        // folder it points to.
        const QFileInfo info(path);
        QVERIFY(info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively()
                                                  : QFile::remove(path));
    }
    QVERIFY(makeBirthFile(m_env.dataRoot() + "/sj.qh", 3, "A"));
    m_desk = std::make_unique<Desk>(m_env.dataRoot());
    QVERIFY(m_desk->opened);
}

// m_desk is empty when init stopped before making it. The script is checked first because the
// platform belongs to the desk and goes with it.
void PackageWindowsTest::cleanup() {
    if (m_desk)
        QVERIFY(m_desk->platform.scriptDone());
    m_desk.reset();
}

// A backup package of another desk whose "sj" holds `records` records.
QString PackageWindowsTest::makePackage(const QString& name, int records, const QString& prefix) {
    const QString other = root() + "/other-" + name + "/data";
    if (!makeBirthFile(other + "/sj.qh", records, prefix, QStringLiteral("别处操作员")))
        return {};
    const QString package = root() + '/' + name + ".cssj";
    return exchange::PackFolder(other, package, true).isEmpty() ? package : QString();
}

std::unique_ptr<exchange::PackageWindow> PackageWindowsTest::makeWindow(const QString& kind) {
    auto& c = m_desk->context;
    auto& w = *m_desk->window;
    if (kind == "backup")
        return std::make_unique<exchange::BackupWindow>(c, w);
    if (kind == "restore")
        return std::make_unique<exchange::RestoreWindow>(c, w);
    return std::make_unique<exchange::MergeWindow>(c, w);
}

// Restore and merge share the names of all their controls and differ in captions and window name,
// which is why runWindow can use one button name for both.
void PackageWindowsTest::layout_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("boxes");     // outer name, caption, inner name, caption
    QTest::addColumn<QStringList>("controls");  // path box, pick, progress, action, close
    QTest::addColumn<QString>("action");
    QTest::newRow("backup") << "backup"
                            << "BackupWindow"
                            << QStringList{"分组框12", "数据备份", "分组框13",
                                           "请选择备份数据存放的目录"}
                            << QStringList{"编辑框1", "按钮15", "进度条1", "按钮17", "按钮19"}
                            << "备份(&Y)";
    QTest::newRow("restore") << "restore"
                             << "RestoreWindow"
                             << QStringList{"分组框14", "数据恢复", "分组框17",
                                            "请选择欲恢复的数据文件"}
                             << QStringList{"编辑框2", "按钮20", "进度条2", "按钮21", "按钮22"}
                             << "恢复(&Y)";
    QTest::newRow("merge") << "merge"
                           << "MergeWindow"
                           << QStringList{"分组框14", "数据合并", "分组框17",
                                          "请选择欲合并的数据文件"}
                           << QStringList{"编辑框2", "按钮20", "进度条2", "按钮21", "按钮22"}
                           << "合并(&H)";
}

void PackageWindowsTest::layout() {
    QFETCH(QString, kind);
    QFETCH(QString, window);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, controls);
    QFETCH(QString, action);
    auto w = makeWindow(kind);
    QCOMPARE(w->objectName(), window);
    QCOMPARE(w->windowTitle(), boxes[1]);
    QCOMPARE(w->size(), QSize(318, 196));
    // Each control is looked up from the group box that should hold it, so a lookup fails if it
    // sits outside that box. Geometry is relative to the parent, so the numbers below depend on
    // the nesting.
    auto* outer = w->findChild<QGroupBox*>(boxes[0]);
    auto* inner = w->findChild<QGroupBox*>(boxes[2]);
    QVERIFY(outer && inner);
    QCOMPARE(outer->title(), boxes[1]);
    QCOMPARE(outer->geometry(), QRect(4, 7, 304, 154));
    QCOMPARE(inner->title(), boxes[3]);
    QCOMPARE(inner->parentWidget(), outer);
    QCOMPARE(inner->geometry(), QRect(3, 16, 297, 64));
    auto* path = inner->findChild<QLineEdit*>(controls[0]);
    auto* pick = inner->findChild<QPushButton*>(controls[1]);
    auto* progress = outer->findChild<QProgressBar*>(controls[2]);
    auto* act = outer->findChild<QPushButton*>(controls[3]);
    auto* close = outer->findChild<QPushButton*>(controls[4]);
    QVERIFY(path && pick && progress && act && close);
    QCOMPARE(path->geometry(), QRect(3, 24, 231, 18));
    QCOMPARE(pick->text(), QStringLiteral("选择..."));
    QCOMPARE(pick->geometry(), QRect(237, 24, 51, 20));
    QCOMPARE(progress->geometry(), QRect(3, 90, 297, 19));
    QCOMPARE(progress->minimum(), 0);
    QCOMPARE(progress->maximum(), 100);
    QCOMPARE(act->text(), action);
    QCOMPARE(act->geometry(), QRect(48, 118, 68, 24));
    QCOMPARE(close->text(), QStringLiteral("返回(&N)"));
    QCOMPARE(close->geometry(), QRect(192, 118, 68, 24));
}

void PackageWindowsTest::pickButtonFillsPath_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("answer");
    QTest::newRow("backup") << "backup" << true << "请选择备份数据存放的位置"
                            << "/tmp/x.cssj";
    QTest::newRow("restore") << "restore" << false << "请选择欲恢复的数据文件存放位置"
                             << "/tmp/y.cssj";
    QTest::newRow("merge") << "merge" << false << "请选择欲合并数据的文件存放位置"
                           << "/tmp/z.cssj";
    QTest::newRow("cancelled: the box is emptied")
        << "merge" << false << "请选择欲合并数据的文件存放位置"
        << "";
}

void PackageWindowsTest::pickButtonFillsPath() {
    QFETCH(QString, kind);
    QFETCH(bool, save);
    QFETCH(QString, title);
    QFETCH(QString, answer);
    auto w = makeWindow(kind);
    // A text is put in first to show that the dialog's answer replaces it, even the empty answer
    // that stands for cancelling. The answer must be queued before pickFile, which asks the
    // platform during the call.
    w->setPath("typed before");
    m_desk->platform.answerFile(answer);
    w->pickFile();
    QCOMPARE(w->path(), answer);
    const auto& asked = m_desk->platform.fileDialogs.constLast();
    QCOMPARE(asked.kind, save ? ui::FileDialogKind::Save : ui::FileDialogKind::Open);
    QCOMPARE(asked.title, title);
    QCOMPARE(asked.filter, QStringLiteral("出生证明数据文件(*.cssj)|*.cssj"));
    QCOMPARE(asked.defaultSuffix, QStringLiteral("cssj"));
}

void PackageWindowsTest::emptyPath_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("flags");
    QTest::newRow("backup") << "backup"
                            << "请选择备份目录！"
                            << "" << int(ui::MbOk);
    QTest::newRow("restore") << "restore"
                             << "请选择欲恢复的备份文件目录！"
                             << "错误！" << int(ui::MbIconInformation);
    QTest::newRow("merge") << "merge"
                           << "请选择欲恢复的备份文件目录！"
                           << "错误！" << int(ui::MbIconInformation);
}

void PackageWindowsTest::emptyPath() {
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(int, flags);
    auto w = makeWindow(kind);
    const auto before = snapshot(m_env.dataRoot());
    m_desk->platform.answer(ui::Answer::Ok);
    // The action has a different name in each class, so the pointer is cast back to the type
    // makeWindow chose for this kind.
    if (kind == "backup")
        static_cast<exchange::BackupWindow*>(w.get())->BackupData();
    if (kind == "restore")
        static_cast<exchange::RestoreWindow*>(w.get())->RestoreData();
    if (kind == "merge")
        static_cast<exchange::MergeWindow*>(w.get())->MergeData();
    const auto boxes = m_desk->platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, text);
    // An empty title in the table stands for the program's caption, which is the title of the
    // backup message.
    QCOMPARE(boxes[0].title, title.isEmpty() ? ui::programCaption() : title);
    QCOMPARE(boxes[0].flags, flags);
    QCOMPARE(snapshot(m_env.dataRoot()), before);
    QCOMPARE(m_desk->store.currentAlias(), QStringLiteral("sj"));
    QCOMPARE(w->result(), int(QDialog::Rejected));
}

// Goes through a full cycle: back up, change three files, restore, then unpack the safety package
// to find the changed data again. Each select decides which file the next append or modify works
// on, so the order of those calls matters.
void PackageWindowsTest::backupAddRestore() {
    Desk& d = *m_desk;
    // Started elsewhere, as an installed program is: everything follows the data root.
    QTemporaryDir started;
    QDir::setCurrent(started.path());
    const auto usersAtBackup = d.rowsOf("yh");
    const auto templateAtBackup = d.rowsOf("mr");
    // Moves off the first record, so that the check of recordNumber below proves the position is
    // kept across the backup.
    d.store.go(2);

    // Back up into a folder that does not exist yet.
    exchange::BackupWindow backup(d.context, *d.window);
    backup.setPath(root() + "/saved/today/desk.cssj");
    d.platform.answer(ui::Answer::Ok);
    backup.BackupData();
    auto boxes = d.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("数据备份成功！"));
    QCOMPARE(boxes[0].title, QStringLiteral("恭喜！"));
    QCOMPARE(boxes[0].icon, QStringLiteral("information"));
    QCOMPARE(backup.result(), int(QDialog::Accepted));
    QCOMPARE(backup.progress(), 0);
    QCOMPARE(d.store.currentAlias(), QStringLiteral("sj"));
    QCOMPARE(d.store.recordNumber(), 2);
    // The package holds the folder as packed; only the live change log has moved on since,
    // by the backup's own entry.
    QList<exchange::PackageEntry> packed;
    QVERIFY(exchange::readPackage(root() + "/saved/today/desk.cssj", &packed));
    QCOMPARE(packed.size(), 6);
    for (const exchange::PackageEntry& entry : packed) {
        // Stored paths begin with the folder name data, and dataRoot already ends in it, so only
        // the file name is added.
        QFile file(m_env.dataRoot() + "/" + QFileInfo(entry.relativePath).fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        if (QFileInfo(entry.relativePath).fileName() != QStringLiteral("czrz.qh"))
            QCOMPARE(file.readAll(), entry.content);
    }

    // After the backup: two more records, another user, another template.
    d.store.select("sj");
    QVERIFY(d.store.append(store::demoRecord(kToday)));
    QVERIFY(d.store.append(store::demoRecord(kToday)));
    d.store.select("yh");
    QVERIFY(d.store.append({QStringLiteral("新人"), QStringLiteral("x"), QString(),
                            QStringLiteral("x"), QStringLiteral("普通用户")}));
    d.store.select("mr");
    QVERIFY(d.store.modify({QStringLiteral("女")}));
    d.store.select("sj");
    const QStringList fiveNumbers = numbersIn(d.store);

    exchange::RestoreWindow restore(d.context, *d.window);
    restore.setPath(root() + "/saved/today/desk.cssj");
    d.platform.answer(ui::Answer::Ok);
    restore.RestoreData();
    boxes = d.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("数据恢复成功！"));
    QCOMPARE(boxes[0].title, QStringLiteral("恭喜！"));
    QCOMPARE(restore.result(), int(QDialog::Accepted));

    QCOMPARE(d.store.currentAlias(), QStringLiteral("sj"));
    QCOMPARE(numbersIn(d.store), (QStringList{"A1", "A2", "A3"}));
    QCOMPARE(d.rowsOf("yh"), usersAtBackup);
    QCOMPARE(d.rowsOf("mr"), templateAtBackup);
    QCOMPARE(d.context.globals.operatorName, QStringLiteral("超级用户"));
    if (d.window->findChild<QLabel*>(QStringLiteral("提示3"))) {
        QCOMPARE(d.hint(), QStringLiteral("共有3条记录！"));
    }

    // The data the restore replaced is in the safety package beside the data folder.
    const QString safety = restore.safetyPackage();
    QCOMPARE(safety, root() + "/data-before-restore-20240520101112.cssj");
    // Unpacked into a folder of its own; the stored names bring data along, so the file is at
    // look/data/sj.qh.
    QCOMPARE(exchange::UnpackPackage(safety, root() + "/look", true), QString());
    store::RecordStore kept;
    QVERIFY(kept.open(root() + "/look/data/sj.qh"));
    QCOMPARE(numbersIn(kept), fiveNumbers);
    // The current directory must stay empty: a file written by a relative path in any step would
    // have been left here.
    QVERIFY(QDir(started.path()).isEmpty());
}

void PackageWindowsTest::backupFailureShowsWhy_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("message");
    QTest::newRow("folder cannot be made")
        << "<root>/blocked/sub/b.cssj"
        << "<root>/blocked"
        << QStringLiteral("创建文件夹") + "<ROOT>/BLOCKED/SUB" + QStringLiteral("失败！");
    QTest::newRow("file cannot be made")
        << "<root>/dir.cssj"
        << "<root>/dir.cssj/"
        << QStringLiteral("创建文件") + "<ROOT>/DIR.CSSJ" + QStringLiteral("失败！");
}

void PackageWindowsTest::backupFailureShowsWhy() {
    QFETCH(QString, target);
    QFETCH(QString, blocker);
    QFETCH(QString, message);
    target.replace("<root>", root());
    blocker.replace("<root>", root());
    // The message shows the path in capitals, so it has its own placeholder, filled with the root
    // in capitals; the plain root would not match.
    message.replace("<ROOT>", root().toUpper());
    // A closing slash in the table asks for a folder in the way, otherwise an empty file is made.
    // For the second row the folder is the package path itself.
    if (blocker.endsWith('/')) {
        QVERIFY(QDir().mkpath(blocker));
    } else {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    Desk& d = *m_desk;
    d.store.go(3);
    exchange::BackupWindow backup(d.context, *d.window);
    backup.setPath(target);
    d.platform.answer(ui::Answer::Ok);
    backup.BackupData();
    const auto boxes = d.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, message);
    QCOMPARE(boxes[0].title, QStringLiteral("错误！"));
    QCOMPARE(boxes[0].icon, QStringLiteral("error"));
    QCOMPARE(backup.result(), int(QDialog::Rejected));
    // Every record file is open again, "sj" current at the remembered record.
    for (const char* alias : {"bb", "mr", "id", "yh", "sj"})
        QVERIFY(d.store.isOpen(alias));
    QCOMPARE(d.store.currentAlias(), QStringLiteral("sj"));
    QCOMPARE(d.store.recordNumber(), 3);
}

void PackageWindowsTest::restoreRefusesBadPackage_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("no such file") << "missing";
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("content bytes flipped") << "flipped";
    QTest::newRow("not a package") << "text";
}

// Four kinds of damage give one message, and the package is refused before the current data is
// touched: even the safety package is not made.
void PackageWindowsTest::restoreRefusesBadPackage() {
    QFETCH(QString, damage);
    Desk& d = *m_desk;
    const QString good = makePackage("good", 5, "B");
    QVERIFY(!good.isEmpty());
    QByteArray bytes = take(good);
    const QString bad = root() + "/bad.cssj";
    if (damage == "truncated")
        bytes.chop(7);
    // The package has one entry, with its compressed content last, so a byte 30 from the end lies
    // in that content.
    if (damage == "flipped")
        bytes[bytes.size() - 30] = char(bytes[bytes.size() - 30] ^ 0x20);
    if (damage == "text")
        bytes = "a backup, honest";
    // For the missing case nothing is written. The inner block closes the file before the restore
    // reads it, which also writes out what is still buffered.
    if (damage != "missing") {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const auto before = snapshot(m_env.dataRoot());

    exchange::RestoreWindow restore(d.context, *d.window);
    restore.setPath(bad);
    d.platform.answer(ui::Answer::Ok);
    restore.RestoreData();
    const auto boxes = d.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("数据恢复失败，请检查备份目录!"));
    QCOMPARE(boxes[0].flags, int(ui::MbOk));
    QCOMPARE(restore.result(), int(QDialog::Rejected));
    QCOMPARE(snapshot(m_env.dataRoot()), before);
    QCOMPARE(numbersIn(d.store), (QStringList{"A1", "A2", "A3"}));
    QCOMPARE(d.store.currentAlias(), QStringLiteral("sj"));
    QVERIFY(QDir(root()).entryList({"data-before-restore-*"}).isEmpty());
}

// A restore that cannot first pack the current data must not go ahead. The dangling link makes
// that packing fail, while the package to restore is in order.
void PackageWindowsTest::restoreNeedsSafetyPackage() {
    Desk& d = *m_desk;
    const QString good = makePackage("good", 5, "B");
    // A file of the data folder that cannot be read: the current data cannot be kept.
    QVERIFY(QFile::link(root() + "/nowhere", m_env.dataRoot() + "/broken.qh"));
    const auto before = snapshot(m_env.dataRoot());

    exchange::RestoreWindow restore(d.context, *d.window);
    restore.setPath(good);
    d.platform.answer(ui::Answer::Ok);
    restore.RestoreData();
    const auto boxes = d.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes[0].text.startsWith(QStringLiteral("无法保存恢复前的数据，没有进行恢复：")));
    QCOMPARE(boxes[0].title, QStringLiteral("错误！"));
    QCOMPARE(restore.result(), int(QDialog::Rejected));
    QCOMPARE(snapshot(m_env.dataRoot()), before);
    QCOMPARE(numbersIn(d.store), (QStringList{"A1", "A2", "A3"}));
}

void PackageWindowsTest::mergeFiveIntoForty() {
    Desk& d = *m_desk;
    // init made only three records, so the file is swapped: the store is closed before the file is
    // removed, and a second desk is opened on the new one. From the assignment to m_desk on, d
    // refers to a desk that no longer exists; use desk.
    d.store.closeAll();
    QVERIFY(QFile::remove(m_env.dataRoot() + "/sj.qh"));
    QVERIFY(makeBirthFile(m_env.dataRoot() + "/sj.qh", 40, "A"));
    m_desk = std::make_unique<Desk>(m_env.dataRoot());
    Desk& desk = *m_desk;
    const QString package = makePackage("desk2", 5, "B");
    QVERIFY(!package.isEmpty());
    store::RecordStore theirs;
    QVERIFY(theirs.open(root() + "/other-desk2/data/sj.qh"));

    exchange::MergeWindow merge(desk.context, *desk.window);
    merge.setPath(package);
    desk.platform.answer(ui::Answer::Ok);
    merge.MergeData();
    const auto boxes = desk.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("数据合并成功！"));
    QCOMPARE(boxes[0].title, QStringLiteral("恭喜！"));
    QCOMPARE(merge.result(), int(QDialog::Accepted));
    QCOMPARE(desk.store.currentAlias(), QStringLiteral("sj"));
    QCOMPARE(desk.store.recordCount(), 45);
    if (desk.window->findChild<QLabel*>(QStringLiteral("提示3"))) {
        QCOMPARE(desk.hint(), QStringLiteral("共有45条记录！"));
    }
    // The five arrive at the end, in order, with their operator and void flag as stored.
    QList<QVariantList> merged = desk.rowsOf("sj").mid(40);
    store::RecordStore* source = &theirs;
    QList<QVariantList> expected;
    QVERIFY(source->scan([&](int, const store::Record& r) {
        QVariantList row;
        for (int i = 1; i <= r.fieldCount(); ++i)
            row << r.value(i);
        expected << row;
        return true;
    }));
    QCOMPARE(merged, expected);
    QVERIFY(!QFileInfo::exists(root() + "/back"));
    // Users, template and settings of the other desk are not taken over.
    QCOMPARE(desk.rowsOf("yh").size(), 2);

    // No record is compared with those present: the same package again adds them again.
    exchange::MergeWindow again(desk.context, *desk.window);
    again.setPath(package);
    desk.platform.answer(ui::Answer::Ok);
    again.MergeData();
    QCOMPARE(desk.platform.takeBoxes().value(0).text, QStringLiteral("数据合并成功！"));
    QCOMPARE(desk.store.recordCount(), 50);
}

void PackageWindowsTest::mergeRefusesBadPackage_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("damaged package") << "damaged";
    QTest::newRow("main file with other fields") << "fields";
    QTest::newRow("no main file in the package") << "nosj";
    QTest::newRow("main file not a record file") << "junk";
}

// Only the first kind breaks the package itself. The others are packed normally by PackFolder, so
// the refusal has to come from looking at the main file inside.
void PackageWindowsTest::mergeRefusesBadPackage() {
    QFETCH(QString, kind);
    Desk& d = *m_desk;
    const QString other = root() + "/other/data";
    QDir().mkpath(other);
    QString package = root() + "/other.cssj";
    if (kind == "damaged") {
        package = makePackage("good", 5, "B");
        QByteArray bytes = take(package);
        // One missing byte at the end is enough, since the last value is then shorter than its
        // length says.
        bytes.chop(1);
        QFile file(package);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    } else {
        if (kind == "fields") {
            store::RecordStore s;
            QVERIFY(s.create(other + "/sj.qh", store::templateFields()));
            QVERIFY(s.open(other + "/sj.qh"));
            QVERIFY(s.append(store::templateRow()));
        }
        if (kind == "nosj")
            QVERIFY(makeBirthFile(other + "/yh.qh", 2, "B"));
        if (kind == "junk") {
            QFile file(other + "/sj.qh");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a record file");
        }
        QCOMPARE(exchange::PackFolder(other, package, true), QString());
    }
    // Raw bytes are kept, so that a write which leaves the record numbers as they were would still
    // be noticed.
    const QByteArray live = take(m_env.dataRoot() + "/sj.qh");

    exchange::MergeWindow merge(d.context, *d.window);
    merge.setPath(package);
    d.platform.answer(ui::Answer::Ok);
    merge.MergeData();
    const auto boxes = d.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("数据恢复失败，请检查备份目录!"));
    QCOMPARE(boxes[0].flags, int(ui::MbOk));
    QCOMPARE(merge.result(), int(QDialog::Rejected));
    QCOMPARE(numbersIn(d.store), (QStringList{"A1", "A2", "A3"}));
    QCOMPARE(take(m_env.dataRoot() + "/sj.qh"), live);
    QVERIFY(!QFileInfo::exists(root() + "/back"));
}

void PackageWindowsTest::commandsRunTheirWindows_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("window");
    QTest::newRow("backup") << app::command::backup << "BackupWindow";
    QTest::newRow("restore") << app::command::restore << "RestoreWindow";
    QTest::newRow("merge") << app::command::merge << "MergeWindow";
}

void PackageWindowsTest::commandsRunTheirWindows() {
    QFETCH(QString, command);
    QFETCH(QString, window);
    Desk& d = *m_desk;
    exchange::install(d.context, *d.window);
    QString ran;
    QWidget* parent = nullptr;
    // The handler runs while runCommand is still at work and writes into the locals above, so they
    // are filled by the time the command returns. It has to be set before the command starts.
    d.platform.onModal([&](QDialog& dialog) -> int {
        ran = dialog.objectName();
        parent = dialog.parentWidget();
        // The close button only closes.
        dialog.findChild<QPushButton*>(window == "BackupWindow" ? "按钮19" : "按钮22")->click();
        return dialog.result();
    });
    QVERIFY(d.context.runCommand(command));
    QCOMPARE(ran, window);
    QCOMPARE(parent, d.window.get());
    // install adds more than the three package commands; the sheet export is checked as one of the
    // others.
    QVERIFY(d.context.hasCommand(app::command::exportSheet));
}

// For restore and merge only: the backup window names its action button 按钮17, so a lookup of 按钮21
// would find nothing there. One answer is queued, because each run of these actions is expected to
// show one box. The window is destroyed on return; the boxes are handed over.
QList<test::ShownBox> PackageWindowsTest::runWindow(const QString& kind, const QString& package) {
    Desk& d = *m_desk;
    auto w = makeWindow(kind);
    w->setPath(package);
    d.platform.answer(ui::Answer::Ok);
    // The action button, clicked as the user does.
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("按钮21")), Qt::LeftButton);
    return d.platform.takeBoxes();
}

// A package holding a record file and a journal whose super-journal names a file: SQLite would
// delete that file when it rolls the journal back.
void PackageWindowsTest::hostileJournalIsRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("victim");
    QTest::newRow("restore, the live users") << "restore"
                                             << "data/yh.qh";
    QTest::newRow("restore, a file outside") << "restore"
                                             << "sentinel/keep.txt";
    QTest::newRow("merge, the live users") << "merge"
                                           << "data/yh.qh";
    QTest::newRow("merge, a file outside") << "merge"
                                           << "sentinel/keep.txt";
}

// The test first proves on a probe copy that its journal works, since a journal SQLite ignored
// would let the test pass for no reason. Then it packs the same record file with a journal naming
// the victim and expects the whole root folder to stay as it was.
void PackageWindowsTest::hostileJournalIsRefused() {
    QFETCH(QString, kind);
    QFETCH(QString, victim);
    put(root() + "/sentinel/keep.txt", "keep me");
    const QString other = root() + "/other/data";
    QVERIFY(makeBirthFile(other + "/sj.qh", 5, "B"));
    const QByteArray journal = test::hostileJournal(other + "/sj.qh", root() + '/' + victim);
    // The journal is live: opened unguarded, SQLite deletes the file it names.
    put(root() + "/probe/sj.qh", take(other + "/sj.qh"));
    // SQLite finds a journal by name, the database name with -journal added, so both probe files
    // must lie side by side under matching names.
    put(root() + "/probe/sj.qh-journal",
        test::hostileJournal(other + "/sj.qh", root() + "/probe/x"));
    put(root() + "/probe/x", "x");
    openUnguarded(root() + "/probe/sj.qh");
    QVERIFY(!QFile::exists(root() + "/probe/x"));
    QVERIFY(QDir(root() + "/probe").removeRecursively());

    const QString package = root() + "/hostile.cssj";
    put(package,
        framedPackage({{"data\\sj.qh", take(other + "/sj.qh")}, {"data\\sj.qh-journal", journal}}));
    // Taken after the package is written, as the package itself lies below the root. The tree
    // takes in the data folder, so a new entry in the change log would count as a trace too.
    const auto before = tree(root());
    const auto boxes = runWindow(kind, package);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(!boxes[0].text.contains(QStringLiteral("成功")), qPrintable(boxes[0].text));
    QCOMPARE(tree(root()), before);
    QCOMPARE(take(root() + "/sentinel/keep.txt"), QByteArray("keep me"));
    QCOMPARE(m_desk->store.currentAlias(), QStringLiteral("sj"));
    QCOMPARE(numbersIn(m_desk->store), (QStringList{"A1", "A2", "A3"}));
    QCOMPARE(m_desk->rowsOf("yh").size(), 2);
}

void PackageWindowsTest::restoreChecksEveryFile_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("damage");
    QTest::newRow("sj: not a record file") << "sj.qh"
                                           << "junk";
    QTest::newRow("sj: the template's 7 fields") << "sj.qh"
                                                 << "template";
    QTest::newRow("yh: fails the integrity check") << "yh.qh"
                                                   << "corrupt";
    QTest::newRow("mr: the birth record's fields") << "mr.qh"
                                                   << "birth";
}

// Starts from a copy of this desk's files and spoils one, so a refusal can only come from that
// one. The message must name it.
void PackageWindowsTest::restoreChecksEveryFile() {
    QFETCH(QString, file);
    QFETCH(QString, damage);
    Desk& d = *m_desk;
    // A backup of this desk, then one of its files spoilt.
    const QString other = root() + "/other/data";
    QDir().mkpath(other);
    for (const QString& name : QDir(m_env.dataRoot()).entryList(QDir::Files))
        QVERIFY(QFile::copy(m_env.dataRoot() + '/' + name, other + '/' + name));
    const QString spoilt = other + '/' + file;
    // QFile::copy does not overwrite, so the file has to go before the corrupt case copies it
    // afresh.
    QVERIFY(QFile::remove(spoilt));
    if (damage == "junk")
        put(spoilt, "not a record file");
    if (damage == "template" || damage == "birth") {
        store::RecordStore s;
        QVERIFY(s.create(
            spoilt, damage == "template" ? store::templateFields() : store::birthRecordFields()));
    }
    if (damage == "corrupt") {
        QVERIFY(QFile::copy(m_env.dataRoot() + '/' + file, spoilt));
        // writable_schema lets the update reach sqlite_master. The SQL text of the bd_marked entry
        // then carries another name than its name column, so the schema no longer agrees with
        // itself.
        QVERIFY(tamper(spoilt,
                       "PRAGMA writable_schema=ON; UPDATE sqlite_master SET "
                       "sql=replace(sql,'bd_marked','bd_x') WHERE name='bd_marked'"));
        QByteArray bytes = take(spoilt);
        // The last page (an index page) scrambled.
        for (qsizetype i = bytes.size() - 4000; i < bytes.size() - 100; ++i)
            bytes[i] = char(bytes[i] ^ 0x5a);
        QFile::remove(spoilt);
        put(spoilt, bytes);
    }
    const QString package = root() + "/spoilt.cssj";
    QCOMPARE(exchange::PackFolder(other, package, true), QString());
    d.store.go(2);
    const auto before = tree(root());

    const auto boxes = runWindow("restore", package);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("数据恢复失败：")), qPrintable(boxes[0].text));
    QVERIFY2(boxes[0].text.contains(file), qPrintable(boxes[0].text));
    QCOMPARE(boxes[0].title, QStringLiteral("错误！"));
    QCOMPARE(tree(root()), before);
    QCOMPARE(d.store.currentAlias(), QStringLiteral("sj"));
    QCOMPARE(numbersIn(d.store), (QStringList{"A1", "A2", "A3"}));
    for (const char* alias : {"bb", "mr", "id", "yh", "sj"})
        QVERIFY(d.store.isOpen(alias));
}

void PackageWindowsTest::backupRefusesDataFolder_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("link");  // made first: a link at target's place, to this
    QTest::newRow("the record file") << "data/sj.qh"
                                     << "";
    QTest::newRow("the users file") << "data/yh.qh"
                                    << "";
    QTest::newRow("a new file in the data folder") << "data/new.cssj"
                                                   << "";
    QTest::newRow("the data folder itself") << "data"
                                            << "";
    QTest::newRow("a link to the record file") << "here.cssj"
                                               << "data/sj.qh";
    QTest::newRow("through a linked folder") << "linked/x.cssj"
                                             << "data";
}

// The written path alone cannot decide every row: the last two reach the data folder through links
// and must be refused like the direct ones.
void PackageWindowsTest::backupRefusesDataFolder() {
    QFETCH(QString, target);
    QFETCH(QString, link);
    // Only the first part of the target becomes the link. For linked/x.cssj that is linked, which
    // leads to the data folder, so the package would land in data/x.cssj. For here.cssj it is the
    // whole target, leading to data/sj.qh.
    if (!link.isEmpty())
        QVERIFY(QFile::link(root() + '/' + link, root() + '/' + target.section('/', 0, 0)));
    Desk& d = *m_desk;
    d.store.go(3);
    const auto before = tree(root());
    exchange::BackupWindow backup(d.context, *d.window);
    backup.setPath(root() + '/' + target);
    d.platform.answer(ui::Answer::Ok);
    QTest::mouseClick(backup.findChild<QPushButton*>(QStringLiteral("按钮17")), Qt::LeftButton);
    const auto boxes = d.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("备份文件不能放在数据目录")),
             qPrintable(boxes[0].text));
    QCOMPARE(boxes[0].title, QStringLiteral("错误！"));
    QCOMPARE(tree(root()), before);
    QCOMPARE(d.store.currentAlias(), QStringLiteral("sj"));
    QCOMPARE(d.store.recordNumber(), 3);
}

// Stands in for a full disk with a limit on file size. The first backup makes a good package; the
// second cannot finish and has to leave that package byte for byte as it was, without a
// half-written file beside it.
void PackageWindowsTest::backupOnFullDiskKeepsOldPackage() {
    Desk& d = *m_desk;
    const QString target = root() + "/saved.cssj";
    exchange::BackupWindow first(d.context, *d.window);
    first.setPath(target);
    d.platform.answer(ui::Answer::Ok);
    first.BackupData();
    QCOMPARE(d.platform.takeBoxes().value(0).text, QStringLiteral("数据备份成功！"));
    const QByteArray good = take(target);
    QVERIFY(!good.isEmpty());

    // Twenty more records, then a disk that takes only half a package more.
    d.store.select("sj");
    // The new records make the second package differ from the first, so an old package that stays
    // is told apart from one written again.
    for (int i = 0; i < 20; ++i)
        QVERIFY(d.store.append(store::demoRecord(kToday)));
    const auto before = tree(root());
    struct rlimit old;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the backup can report.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered; a lowered hard limit could not be raised again without
    // privilege.
    small.rlim_cur = rlim_t(good.size() / 2);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    exchange::BackupWindow second(d.context, *d.window);
    second.setPath(target);
    d.platform.answer(ui::Answer::Ok);
    second.BackupData();
    // Limit and signal are put back before the results are checked, because a failing check
    // returns at once and would leave them in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    const auto boxes = d.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("写出文件") +
                                QDir::toNativeSeparators(target).toUpper() +
                                QStringLiteral("失败！"));
    QCOMPARE(second.result(), int(QDialog::Rejected));
    QCOMPARE(take(target), good);
    QCOMPARE(tree(root()), before);
}

void PackageWindowsTest::backupFailingReopenIsNoSuccess() {
    Desk& d = *m_desk;
    // The users file spoilt behind the program's back: the backup packs it, but it does not
    // open again afterwards.
    const QString users = m_env.dataRoot() + "/yh.qh";
    // The junk is written under another name and moved over the users file. The desk keeps the old
    // file open while the path already leads to the new one; writing into the file in place would
    // change it under the desk.
    put(users + ".spoilt", "not a record file");
    // std::rename replaces an existing file, which QFile::rename refuses to do.
    QVERIFY(std::rename(QFile::encodeName(users + ".spoilt").constData(),
                        QFile::encodeName(users).constData()) == 0);
    exchange::BackupWindow backup(d.context, *d.window);
    backup.setPath(root() + "/b.cssj");
    d.platform.answer(ui::Answer::Ok);
    backup.BackupData();
    const auto boxes = d.platform.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("数据文件无法打开")),
             qPrintable(boxes[0].text));
    QCOMPARE(boxes[0].title, QStringLiteral("错误！"));
    QCOMPARE(backup.result(), int(QDialog::Rejected));
}

// Each UPDATE spoils record 3 of five, so two good records come before it, and a merge that added
// them first would be caught. The field is the name the message must show; it is empty where the
// fault lies in the whole table. The first row is one byte over the width: 21 in a field of 20.
void PackageWindowsTest::mergeRefusesBadValues_data() {
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<QString>("field");
    // f2 新生儿姓名 (text, 20 bytes), f4 出生时间 (date-time), f46 是否作废 (yes/no), f48 补发.
    QTest::newRow("text over its width")
        << QByteArray("UPDATE bd_records SET f2='" + QByteArray(21, 'x') + "' WHERE id=3")
        << "新生儿姓名";
    // U+1F600 in UTF-8, valid text that GBK cannot hold.
    QTest::newRow("character outside GBK")
        << QByteArray("UPDATE bd_records SET f2='\xf0\x9f\x98\x80' WHERE id=3") << "新生儿姓名";
    // The byte ff never occurs in UTF-8; the cast stores it as text all the same.
    QTest::newRow("invalid UTF-8") << QByteArray(
                                          "UPDATE bd_records SET f2=CAST(X'ff41' AS TEXT) "
                                          "WHERE id=3")
                                   << "新生儿姓名";
    // 41 42 would be AB as text, so only the storage type is wrong here.
    QTest::newRow("a blob") << QByteArray("UPDATE bd_records SET f2=X'4142' WHERE id=3")
                            << "新生儿姓名";
    QTest::newRow("NULL text") << QByteArray("UPDATE bd_records SET f2=NULL WHERE id=3")
                               << "新生儿姓名";
    QTest::newRow("not a date") << QByteArray("UPDATE bd_records SET f4='not a date' WHERE id=3")
                                << "出生时间";
    QTest::newRow("NULL date") << QByteArray("UPDATE bd_records SET f4=NULL WHERE id=3")
                               << "出生时间";
    QTest::newRow("yes/no of 7") << QByteArray("UPDATE bd_records SET f46=7 WHERE id=3")
                                 << "是否作废";
    QTest::newRow("integer as text")
        << QByteArray("UPDATE bd_records SET f48='abc' WHERE id=3") << "补发";
    // The view gives the same rows under the expected name, so only a look at the schema can tell
    // it from the table.
    QTest::newRow("a view instead of a table")
        << QByteArray(
               "ALTER TABLE bd_records RENAME TO t; CREATE VIEW bd_records AS SELECT * "
               "FROM t")
        << "";
}

void PackageWindowsTest::mergeRefusesBadValues() {
    QFETCH(QByteArray, sql);
    QFETCH(QString, field);
    const QString other = root() + "/other/data";
    QVERIFY(makeBirthFile(other + "/sj.qh", 5, "B"));
    QVERIFY(tamper(other + "/sj.qh", sql.constData()));
    const QString package = root() + "/values.cssj";
    QCOMPARE(exchange::PackFolder(other, package, true), QString());
    const auto before = tree(root());

    const auto boxes = runWindow("merge", package);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(!boxes[0].text.contains(QStringLiteral("成功")), qPrintable(boxes[0].text));
    // A named field asks for the full message: no record merged, record 3, and the field in
    // quotes. The row without a field only has to show no success.
    if (!field.isEmpty()) {
        QVERIFY2(boxes[0].text.startsWith(QStringLiteral("数据合并失败，没有合并任何记录：")),
                 qPrintable(boxes[0].text));
        QVERIFY2(boxes[0].text.contains(QStringLiteral("第3条记录的字段“") + field + "”"),
                 qPrintable(boxes[0].text));
    }
    QCOMPARE(tree(root()), before);
    QCOMPARE(numbersIn(m_desk->store), (QStringList{"A1", "A2", "A3"}));
}

void PackageWindowsTest::restoreRefusesForeignEntries_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("the safety package beside the data folder")
        << QByteArray("data-before-restore-20240520101112.cssj");
    QTest::newRow("a file of the program folder") << QByteArray("birthdesk");
    // In this row and the next the last path part matches a file of the program, but the folder
    // does not, so a check of file names alone would let both pass.
    QTest::newRow("a subfolder of the data folder") << QByteArray("data\\sub\\sj.qh");
    QTest::newRow("another folder") << QByteArray("other\\sj.qh");
    QTest::newRow("a file the program does not make") << QByteArray("data\\notes.txt");
    QTest::newRow("a hidden file") << QByteArray("data\\.replace-x");
}

void PackageWindowsTest::restoreRefusesForeignEntries() {
    QFETCH(QByteArray, name);
    const QString other = root() + "/other/data";
    QVERIFY(makeBirthFile(other + "/sj.qh", 5, "B"));
    const QString package = root() + "/foreign.cssj";
    // A package with sj.qh alone can be restored, as writtenFilesArePrivate shows, so here the
    // extra name is the only cause for refusal.
    put(package, framedPackage({{"data\\sj.qh", take(other + "/sj.qh")}, {name, "planted"}}));
    // The safety package the restore would make, already there: it must not be overwritten.
    put(root() + "/data-before-restore-20240520101112.cssj", "an earlier safety package");
    const auto before = tree(root());

    const auto boxes = runWindow("restore", package);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].text.startsWith(QStringLiteral("数据恢复失败：")), qPrintable(boxes[0].text));
    QCOMPARE(tree(root()), before);
    QCOMPARE(numbersIn(m_desk->store), (QStringList{"A1", "A2", "A3"}));
}

void PackageWindowsTest::refusedPackageLeavesNoTrace_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fault");
    QTest::newRow("restore, damaged last entry") << "restore"
                                                 << "damaged";
    QTest::newRow("restore, a file where a folder is needed") << "restore"
                                                              << "blocked";
    QTest::newRow("merge, damaged last entry") << "merge"
                                               << "damaged";
    QTest::newRow("merge, a file where a folder is needed") << "merge"
                                                            << "blocked";
}

// The fault comes after entries that need new folders, so folders made while going through the
// package would show up in the tree. The refusal has to find the fault first or clear up
// everything.
void PackageWindowsTest::refusedPackageLeavesNoTrace() {
    QFETCH(QString, kind);
    QFETCH(QString, fault);
    put(root() + "/blocker", "a file");
    // Names that need new folders first.
    QList<QPair<QByteArray, QByteArray>> entries = {{"data\\a\\b\\c\\x.qh", "x"},
                                                    {"deep\\1\\2\\3\\y", "y"}};
    // blocker is a plain file in the root folder, where this entry asks for a folder.
    if (fault == "blocked")
        entries.append(qMakePair(QByteArray("blocker\\z"), QByteArray("z")));
    entries.append(qMakePair(QByteArray("data\\sj.qh"), QByteArray("z")));
    QByteArray bytes = framedPackage(entries);
    // The package ends with the four check bytes of the last zlib stream, so the third byte from
    // the end spoils that sum, and the entries before it stay good.
    if (fault == "damaged")
        bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x40);
    put(root() + "/refused.cssj", bytes);
    const auto before = tree(root());
    const auto boxes = runWindow(kind, root() + "/refused.cssj");
    QCOMPARE(boxes.size(), 1);
    QVERIFY(!boxes[0].text.contains(QStringLiteral("成功")));
    QCOMPARE(tree(root()), before);
}

// The link stands at back in the root folder before the merge runs. A merge that unpacked or
// cleared up there would reach through it into sentinel, which has a data/sj.qh of its own to
// overwrite or delete.
void PackageWindowsTest::mergeNeverFollowsBackLink() {
    put(root() + "/sentinel/keep.txt", "keep me");
    put(root() + "/sentinel/data/sj.qh", "not theirs");
    QVERIFY(QFile::link(root() + "/sentinel", root() + "/back"));
    const QString package = makePackage("desk2", 5, "B");
    const auto sentinel = tree(root() + "/sentinel");
    const auto boxes = runWindow("merge", package);
    QCOMPARE(boxes.value(0).text, QStringLiteral("数据合并成功！"));
    // 3 + 5: the file in sentinel was not taken as the other desk's.
    QCOMPARE(m_desk->store.recordCount(), 8);
    QCOMPARE(tree(root() + "/sentinel"), sentinel);
    QCOMPARE(QFileInfo(root() + "/back").symLinkTarget(), root() + "/sentinel");
    // Nothing of the merge stays in the data folder either.
    QCOMPARE(
        QDir(m_env.dataRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{"bb.qh", "czrz.qh", "id.qh", "mr.qh", "sj.qh", "yh.qh"}));
}

void PackageWindowsTest::writtenFilesArePrivate() {
    Desk& d = *m_desk;
    // lstat looks at a link itself and not at what it leads to. The mask keeps the nine permission
    // bits, and the -1 for a missing file can never equal 0600.
    const auto mode = [](const QString& path) {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    // Loose rights as an older version left them.
    QVERIFY(QFile::setPermissions(m_env.dataRoot() + "/sj.qh",
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ReadOther));
    exchange::BackupWindow backup(d.context, *d.window);
    backup.setPath(root() + "/b.cssj");
    d.platform.answer(ui::Answer::Ok);
    backup.BackupData();
    QCOMPARE(d.platform.takeBoxes().value(0).text, QStringLiteral("数据备份成功！"));
    QCOMPARE(mode(root() + "/b.cssj"), 0600);

    const QString package = makePackage("desk2", 5, "B");
    QCOMPARE(runWindow("restore", package).value(0).text, QStringLiteral("数据恢复成功！"));
    QCOMPARE(numbersIn(d.store), (QStringList{"B1", "B2", "B3", "B4", "B5"}));
    // The file was 0644 before the backup and restore, so this shows that the data file does not
    // keep the loose rights it had.
    QCOMPARE(mode(m_env.dataRoot() + "/sj.qh"), 0600);
    // A record file the store made itself.
    QCOMPARE(mode(m_env.dataRoot() + "/bb.qh"), 0600);
    // Exactly one is expected; it holds the replaced data, so it has to be as closed to others as
    // the data itself.
    const QStringList safety = QDir(root()).entryList({"data-before-restore-*"});
    QCOMPARE(safety.size(), 1);
    QCOMPARE(mode(root() + '/' + safety[0]), 0600);
}

QTEST_MAIN(PackageWindowsTest)
#include "tst_packagewindows.moc"
