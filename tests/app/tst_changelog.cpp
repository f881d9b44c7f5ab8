// Every change made through the program's commands leaves its entry in the change log: the
// action, who did it, the record and what changed; and a restore never replaces the log.
#include "record/Form.h"

#include "accounts/Accounts.h"
#include "accounts/LoginWindow.h"
#include "accounts/UserWindow.h"
#include "app/Audit.h"
#include "exchange/Exchange.h"
#include "exchange/PackageWindows.h"
#include "exchange/core/Package.h"
#include "printing/PrintJob.h"
#include "printing/PrinterSink.h"
#include "printing/core/RecordingSink.h"
#include "record/ChangeLogWindow.h"
#include "record/TemplateWindow.h"
#include "store/core/ChangeLog.h"
#include "support/Spreadsheet.h"

#include <sqlite3.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// These are account names in the seeded data, and the administrator's account type is a different
// string, 管理员. For the ordinary user the same text serves as both name and type, which is why
// kOrdinary is passed twice to a desk further down.
const QString kAdmin = QStringLiteral("超级用户");
const QString kOrdinary = QStringLiteral("普通用户");
// Typed as secrets; never to be found in the log.
const QString kSecret = QStringLiteral("Secret9x");
const QString kAnswer = QStringLiteral("Answer9x");

// The log as the log window reads it: entries waiting beside their records moved in first.
store::LogEntry newest(const desk::Desk& desk) {
    // The query has an empty filter, offset 0 and limit 1, and the log answers newest first, so
    // the page holds at most the latest entry. Settling must come first: without it an entry still
    // waiting beside its record would be missed and an older one returned. On any failure the
    // caller gets a default entry, whose empty action fails the comparison that follows.
    QList<store::LogEntry> page;
    QString error;
    if (!desk.context.store.settleLog() ||
        !store::ChangeLog::query(desk.context.paths.log(), {}, 0, 1, &page, &error) ||
        page.isEmpty()) {
        return {};
    }
    return page.first();
}

// Flattens the changes to "field:before>after", joined by semicolons, so that a test row can name
// one change as a substring. Voiding gives "是否作废:否>是". An added value has nothing before the
// arrow, as in "新生儿姓名:>新生", and a deleted one has nothing after it.
QString changesOf(const store::LogEntry& e) {
    QStringList parts;
    for (const auto& c : e.changes)
        parts << c.field + u':' + c.before + u'>' + c.after;
    return parts.join(u';');
}

// Runs raw SQL on the log file through its own connection, going round the store, so the chain is
// not brought up to date with the edit. True means the statement ran, not that a row matched:
// SQLite also reports success for an UPDATE that touches no row. The close is reached on failure
// too, since a failed open can still hand back a handle.
bool tamper(const QString& log, const QByteArray& sql) {
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(log).constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Logs in through the login window as `name` with the seeded password.
void loginAs(test::ScriptedPlatform& platform, const QString& name) {
    // Only queues the handler; it runs later, when the login window opens, so `name` is captured
    // by value. It returns the result the window has set for itself after the click, so a refused
    // log-in is not turned into an accepted one.
    platform.onModal([name](QDialog& login) {
        auto* names = login.findChild<QComboBox*>(QStringLiteral("组合框1"));
        names->setCurrentIndex(names->findText(name));
        QTest::keyClicks(login.findChild<QLineEdit*>(QStringLiteral("编辑框2")),
                         QStringLiteral("pass"));
        QTest::mouseClick(login.findChild<QPushButton*>(QStringLiteral("按钮1")), Qt::LeftButton);
        return login.result();
    });
}

}  // namespace

// Each test builds its own desk and works it through the real windows and commands. Answers to
// message boxes, file choices and modal dialogs are queued before the command that asks for them,
// because the command blocks on its dialog. The checks then read the log file itself, not the
// window that caused the entry.
class TestChangeLogActions : public QObject {
    Q_OBJECT

private slots:
    // Each row names a step, the account doing it and what its newest entry must hold. The birth
    // number is empty for actions that do not concern a single record. `found` is looked for as a
    // substring, so a row pins down only the telling part of an entry.
    void actionsLeaveEntries_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("birthNumber");
        QTest::addColumn<QString>("found");  // in the details or the changes
        // clang-format off
        QTest::newRow("record added")      << "add"      << kAdmin    << "新增记录" << "ls2026"     << "新生儿姓名:>新生";
        // The one row run by an ordinary account. It depends on the record being owned by the
        // operator of the row, which the test sets up when it builds the desk.
        QTest::newRow("name changed")      << "rename"   << kOrdinary << "修改记录" << "ls20031213" << "新生儿姓名:示范一>示范二";
        QTest::newRow("record voided")     << "void"     << kAdmin    << "作废记录" << "ls20031213" << "是否作废:否>是";
        QTest::newRow("record deleted")    << "delete"   << kAdmin    << "删除记录" << "ls20031213" << "出生编号:ls20031213>";
        // The province changes from the seeded 云岫 to the 山南 typed by the template step below, so
        // both texts must stay in step with the seed and with that handler.
        QTest::newRow("template saved")    << "template" << kAdmin    << "保存模板" << ""           << "省:云岫>山南";
        QTest::newRow("certificate printed") << "print"  << kAdmin    << "打印证明" << "ls20031213" << "补发：否；打印原点：626,1060";
        QTest::newRow("saved as PDF")      << "pdf"      << kAdmin    << "保存PDF"  << "ls20031213" << "cert.pdf";
        QTest::newRow("backup")            << "backup"   << kAdmin    << "数据备份" << ""           << "b.cssj";
        QTest::newRow("spreadsheet export") << "export"  << kAdmin    << "数据导出" << ""           << "1条记录";
        // The count is 1 because the package built for this step holds a single record, m1, which
        // the desk does not have yet.
        QTest::newRow("merge")             << "merge"    << kAdmin    << "数据合并" << ""           << "m.cssj；加入1条记录";
        QTest::newRow("account added")     << "adduser"  << kAdmin    << "添加用户" << ""           << "用户名:>丁";
        // The password is changed, yet both sides of the change read （不记录）: the entry shows that
        // the field changed without giving either value.
        QTest::newRow("account changed")   << "changeuser" << kAdmin  << "修改用户" << ""           << "密码:（不记录）>（不记录）";
        QTest::newRow("account deleted")   << "removeuser" << kAdmin  << "删除用户" << ""           << "普通用户";
        // Before a log-in the entry is the account's own.
        QTest::newRow("password changed")  << "password" << kAdmin    << "修改密码" << ""           << "密码回答问题:（不记录）>（不记录）";
        QTest::newRow("password recovered") << "recover" << kAdmin    << "找回密码" << ""           << "密码:（不记录）>（不记录）";
        // clang-format on
    }

    // Carries out the one step the row names, then runs the same checks for every row: no box
    // reports a failure, no secret is in the log, the newest entry matches the row and the chain
    // is whole. A new step needs a branch here and a row above; a misspelt step name matches no
    // branch and fails at the comparison of the action.
    void actionsLeaveEntries() {
        QFETCH(QString, step);
        QFETCH(QString, operatorName);
        QFETCH(QString, action);
        QFETCH(QString, birthNumber);
        QFETCH(QString, found);
        const QString type = operatorName == kAdmin ? QStringLiteral("管理员") : kOrdinary;
        // The ordinary user may change the records they entered.
        QVariantMap owner{{QStringLiteral("该记录操作员"), operatorName}};
        desk::Desk desk({desk::birth(owner)}, operatorName, type);
        desk.platform.setNow(QDateTime(QDate(2026, 12, 13), QTime(10, 20, 30)));
        // Ties the time of log entries to the platform's fixed clock, so that the entry can be
        // compared with 10:20:30 exactly. With the real clock that comparison could not hold.
        desk.store.setLogClock([&desk] { return desk.platform.now(); });
        auto& window = *desk.window;
        const QString work = desk::env().root();

        if (step == QLatin1String("add")) {
            // A new record is saved without any queued answer, whereas saving a changed record
            // below needs one for its message.
            window.StartAdding();
            desk::type(desk.edit(QStringLiteral("出生时间")), QStringLiteral("202612130830"));
            desk::type(desk.edit(QStringLiteral("新生儿姓名")), QStringLiteral("新生"));
            desk::type(desk.edit(QStringLiteral("出生编号")), QStringLiteral("ls2026"));
            window.SaveCommand();
        } else if (step == QLatin1String("rename") || step == QLatin1String("void")) {
            if (step == QLatin1String("rename")) {
                // The whole text is selected so that the typed name replaces the old one.
                // Otherwise the new name would be mixed with 示范一 and the expected change 示范一>示范二
                // would not be found.
                desk.edit(QStringLiteral("新生儿姓名"))->setFocus();
                desk.edit(QStringLiteral("新生儿姓名"))->selectAll();
                desk::type(desk.edit(QStringLiteral("新生儿姓名")), QStringLiteral("示范二"));
            } else {
                desk.form()->voidBox()->click();
            }
            desk.platform.answer(ui::Answer::Ok);  // 修改成功！
            window.SaveCommand();
        } else if (step == QLatin1String("delete")) {
            // With two records in the store, showing the first makes ls20031213 the one to delete.
            // The entry must then name that record and not x2, the one appended last.
            QVERIFY(desk.store.append(
                desk::birth({{QStringLiteral("出生编号"), QStringLiteral("x2")}})));
            desk.show(1);
            desk.platform.answer(ui::Answer::Yes);
            window.DeleteCommand(false);
        } else if (step == QLatin1String("template")) {
            // The handler runs while the template window is open and calls its save directly. The
            // cast relies on this being the only modal dialog of the step. The result passed on is
            // 1 or 0, according to whether the save succeeded.
            desk.platform.onModal([](QDialog& dialog) {
                dialog.findChild<QLineEdit*>(QStringLiteral("ss"))->setText(QStringLiteral("山南"));
                return static_cast<record::TemplateWindow&>(dialog).saveTemplate() ? 1 : 0;
            });
            desk.platform.answer(ui::Answer::Ok);
            window.openTemplateWindow();
        } else if (step == QLatin1String("print") || step == QLatin1String("pdf")) {
            desk.platform.answer(ui::Answer::No);   // the first-print question
            desk.platform.answer(ui::Answer::Yes);  // print although parts fall off A4
            if (step == QLatin1String("print")) {
                // The recording sink stands in for a printer, so the step needs none installed
                // while the command still goes through its questions and its logging.
                printing::PrintCertificate(desk.context, window, [](const auto&) {
                    return std::make_unique<printing::RecordingSink>();
                });
            } else {
                printing::PrinterSinkOptions options;
                // Here the printer sink is used, directed to a file. The row expects the name
                // cert.pdf in the entry, so the path must keep that ending.
                options.pdfPath = work + QStringLiteral("/cert.pdf");
                printing::PrintCertificate(desk.context, window,
                                           printing::printerSinkFactory(desk.context, options));
            }
        } else if (step == QLatin1String("backup")) {
            exchange::BackupWindow backup(desk.context, window);
            backup.setPath(work + QStringLiteral("/b.cssj"));
            desk.platform.answer(ui::Answer::Ok);
            backup.BackupData();
            // The package carries the log, with every entry written before it.
            QList<exchange::PackageEntry> entries;
            QVERIFY(exchange::readPackage(work + QStringLiteral("/b.cssj"), &entries));
            bool carried = false;
            // The leading slash in the suffix makes the whole file name match inside a folder of
            // the package, so a file whose name merely ends in czrz.qh would not count.
            for (const auto& e : entries)
                carried = carried || e.relativePath.endsWith(QStringLiteral("/czrz.qh"));
            QVERIFY(carried);
        } else if (step == QLatin1String("export")) {
            // The desk holds only its one seeded record, which is where the 1条记录 expected in the
            // details comes from.
            desk.platform.answerFile(work + QStringLiteral("/e"), 0);
            desk.platform.answer(ui::Answer::Ok);
            exchange::ExportSpreadsheet(desk.context, window);
        } else if (step == QLatin1String("merge")) {
            const QString package = work + QStringLiteral("/m.cssj");
            {
                // A second desk supplies the record file to merge and lives only in this block, so
                // it is gone before the merge starts. Its record has the birth number m1,
                // different from the ls20031213 of the first desk, so it counts as one to add.
                desk::Desk other(
                    {desk::birth({{QStringLiteral("出生编号"), QStringLiteral("m1")}})});
                // The store is closed before its file is copied, so that the copy is not taken
                // from a database still open for writing.
                other.store.closeAll();
                // A package holds its files under data/, as a backup makes it.
                const QString data = work + QStringLiteral("/other/data");
                QVERIFY(QDir().mkpath(data));
                QVERIFY(QFile::copy(other.context.paths.sj(), data + QStringLiteral("/sj.qh")));
                // An empty string means the package was made; on failure the comparison prints the
                // text that came back. The same holds for the other calls of PackFolder in these
                // tests.
                QCOMPARE(exchange::PackFolder(data, package, true), QString());
            }
            exchange::MergeWindow merge(desk.context, window);
            merge.setPath(package);
            desk.platform.answer(ui::Answer::Ok);
            merge.MergeData();
            // Taking the box with value(0) yields an empty one if none was shown, so the
            // comparison fails cleanly instead of reading past the end of the list.
            QCOMPARE(desk.platform.boxes().value(0).text, QStringLiteral("数据合并成功！"));
        } else if (step.endsWith(QLatin1String("user"))) {
            // The test on the ending "user" brings adduser, changeuser and removeuser here. They
            // share the window and, for the first two, the same fields and save button.
            accounts::UserWindow users(desk.context);
            auto* list = users.findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));
            const auto box = [&users](const char* name) {
                return users.findChild<QLineEdit*>(QString::fromUtf8(name));
            };
            const auto click = [&users](const char* name) {
                users.findChild<QPushButton*>(QString::fromUtf8(name))->click();
            };
            if (step == QLatin1String("adduser")) {
                click("按钮1");
                box("用户名")->setText(QStringLiteral("丁"));
            } else {
                // The second account in the list is the ordinary one, as the row for the deletion
                // expects its name in the entry. The account must be current before the button is
                // clicked, since the button acts on the selection.
                list->setCurrentItem(list->topLevelItem(1));
                click(step == QLatin1String("changeuser") ? "按钮5" : "按钮4");
            }
            if (step != QLatin1String("removeuser")) {
                // The user name is not touched here, so a changed account keeps its own, while an
                // added one got 丁 above. Password and answer are the two secrets searched for in
                // the log at the end.
                box("密码")->setText(kSecret);
                box("提示问题")->setText(QStringLiteral("新问题"));
                box("答案")->setText(kAnswer);
                desk.platform.answer(ui::Answer::Ok);
                click("按钮7");
            }
            // Adding and changing report with one box each, while deleting shows none. The count
            // also catches an unexpected message that would otherwise go unnoticed.
            QCOMPARE(desk.platform.boxes().size(), step == QLatin1String("removeuser") ? 0 : 1);
        } else if (step == QLatin1String("password") || step == QLatin1String("recover")) {
            // Puts the account table on its first row before the login window is built, so the
            // window starts from a known account.
            QVERIFY(desk.store.select(QStringLiteral("yh")));
            desk.store.first();
            accounts::LoginWindow login(desk.context);
            const auto box = [&login](const char* name) {
                return login.findChild<QLineEdit*>(QString::fromUtf8(name));
            };
            const auto click = [&login](const char* name) {
                login.findChild<QPushButton*>(QString::fromUtf8(name))->click();
            };
            if (step == QLatin1String("password")) {
                // The right password followed by button 2 opens the settings directly; this is the
                // path logged as 修改密码.
                box("编辑框2")->setText(QStringLiteral("pass"));
                click("按钮2");
            } else {
                // The other way into the settings: a wrong password, then the answer to the
                // account's question in 编辑框7. It ends in the same mode but must be logged as 找回密码.
                // Once in the settings, the same box takes the new answer, so what is typed into
                // it depends on the mode.
                box("编辑框2")->setText(QStringLiteral("nope"));
                click("按钮2");
                box("编辑框7")->setText(QStringLiteral("pass"));
                click("按钮2");
            }
            QCOMPARE(login.mode(), accounts::LoginWindow::Mode::Settings);
            box("编辑框5")->setText(kSecret);
            box("编辑框7")->setText(kAnswer);
            desk.platform.answer(ui::Answer::Ok);
            click("按钮1");
            QCOMPARE(desk.platform.boxes().value(0).text,
                     QStringLiteral("修改成功！下次登陆时将启用新密码！"));
        }
        // A command may report its failure in a box and carry on, so every box shown is searched
        // for 失败, and the offending text is printed.
        for (const auto& box : desk.platform.boxes())
            QVERIFY2(!box.text.contains(QStringLiteral("失败")), qPrintable(box.text));
        // No secret typed ever reaches the log.
        QList<store::LogEntry> all;
        // The entries are settled before the query so that a waiting one is searched too. The
        // limit of 1000 is far above what one step writes, so the whole log is covered and not
        // just the newest entry.
        QString read;
        QVERIFY(desk.context.store.settleLog());
        QVERIFY(store::ChangeLog::query(desk.context.paths.log(), {}, 0, 1000, &all, &read));
        for (const auto& entry : all) {
            const QString text = entry.details + changesOf(entry);
            QVERIFY2(!text.contains(kSecret) && !text.contains(kAnswer), qPrintable(text));
        }

        const store::LogEntry e = newest(desk);
        QCOMPARE(e.action, action);
        QCOMPARE(e.operatorName, operatorName);
        QCOMPARE(e.accountType, type);
        QCOMPARE(e.birthNumber, birthNumber);
        QCOMPARE(e.at, QDateTime(QDate(2026, 12, 13), QTime(10, 20, 30)));
        QVERIFY(!e.host.isEmpty());
        QVERIFY2(e.details.contains(found) || changesOf(e).contains(found),
                 qPrintable(e.details + u'|' + changesOf(e)));
        QString error;
        // The check returns the number of the first broken entry, or nothing when the chain is
        // whole. It runs after each kind of action, because entries reach the log by different
        // routes.
        QCOMPARE(store::ChangeLog::verify(desk.context.paths.log(), &error), std::nullopt);
    }

    // A restore brings back the records of the package but keeps the log as it was, with the
    // restore itself as its newest entry.
    void restoreKeepsTheNewerLog() {
        desk::Desk desk;
        const QString work = desk::env().root();
        const QString package = work + QStringLiteral("/older.cssj");
        // The store is closed while the whole data folder is packed, then the record file and the
        // four other tables are opened again by hand. Leaving one out would leave the window
        // without a table it may need.
        desk.store.closeAll();
        QCOMPARE(exchange::PackFolder(desk.context.paths.root(), package, true), QString());
        QVERIFY(desk.store.open(desk.context.paths.sj()));
        for (const char* alias : {"mr", "bb", "id", "yh"})
            QVERIFY(desk.store.open(desk.context.paths.file(QString::fromLatin1(alias))));
        // The record table is made current again after the other files were opened, since the
        // window's commands below work on records.
        desk.store.select(QStringLiteral("sj"));
        desk.show(1);
        desk.platform.answer(ui::Answer::Ok);
        // The void is made after the package, so the package holds the record unvoided and a log
        // without this entry. That lets one restore show both sides: the record must go back, the
        // log must not.
        desk.form()->voidBox()->click();
        desk.window->SaveCommand();
        const store::LogEntry voided = newest(desk);
        QCOMPARE(voided.action, QStringLiteral("作废记录"));

        // The restore runs on a log already holding the settled void entry. Had the package's log
        // replaced it, that entry would be gone and the count of two below would fail.
        exchange::RestoreWindow restore(desk.context, *desk.window);
        restore.setPath(package);
        desk.platform.answer(ui::Answer::Ok);
        restore.RestoreData();
        QCOMPARE(desk.platform.boxes().last().text, QStringLiteral("数据恢复成功！"));
        desk.store.select(QStringLiteral("sj"));
        desk.store.first();
        QCOMPARE(desk.store.readYes(QStringLiteral("是否作废")), false);
        QList<store::LogEntry> entries;
        QString error;
        QVERIFY(store::ChangeLog::query(desk.context.paths.log(), {}, 0, 10, &entries, &error));
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].action, QStringLiteral("数据恢复"));
        QVERIFY(entries[0].details.contains(QStringLiteral("恢复前1条记录，恢复后1条记录")));
        // The void entry keeps its number, so the restore added to the existing log and did not
        // rebuild or renumber it.
        QCOMPARE(entries[1].seq, voided.seq);
        QCOMPARE(store::ChangeLog::verify(desk.context.paths.log(), &error), std::nullopt);
    }

    // A save's entry waits beside its record; the desk moves it into the log by itself once
    // quiet, and a restore moves it before replacing the record file. A package made while
    // one waited carries it, and the restore drops that copy: the entry is in the log once.
    void waitingEntriesReachTheLogOnce_data() {
        QTest::addColumn<bool>("restore");
        QTest::newRow("quiet desk") << false;
        QTest::newRow("restore") << true;
    }
    void waitingEntriesReachTheLogOnce() {
        QFETCH(bool, restore);
        desk::Desk desk;
        const QString log = desk.context.paths.log();
        // Reads the log file without settling it first, on purpose: settling would move the
        // waiting entry and hide whether the desk or the restore does so by itself. For the same
        // reason newest() is not used in this test.
        const auto actions = [&log] {
            QList<store::LogEntry> entries;
            QString error;
            QStringList out;
            if (store::ChangeLog::query(log, {}, 0, 10, &entries, &error)) {
                for (const store::LogEntry& e : entries)
                    out << e.action;
            }
            return out;
        };
        desk.show(1);
        desk.platform.answer(ui::Answer::Ok);
        desk.form()->voidBox()->click();
        desk.window->SaveCommand();
        // Right after the save the entry exists only beside the record: one is waiting and the log
        // is still empty. Both cases start from this state.
        QCOMPARE(desk.store.stagedEntries(), qint64(1));
        QCOMPARE(actions(), QStringList());
        if (!restore) {
            // The macro keeps the event loop running while it polls, for up to ten seconds, which
            // gives the desk its chance to move the entry. A plain sleep would block the very work
            // being waited for.
            QTRY_COMPARE_WITH_TIMEOUT(actions(), QStringList({"作废记录"}), 10000);
            return;
        }
        // The store stays open and unsettled here, unlike in the test above, so that the record
        // file goes into the package with the entry still waiting in it.
        const QString package = desk::env().root() + QStringLiteral("/waiting.cssj");
        QCOMPARE(exchange::PackFolder(desk.context.paths.root(), package, true), QString());
        exchange::RestoreWindow window(desk.context, *desk.window);
        window.setPath(package);
        desk.platform.answer(ui::Answer::Ok);
        window.RestoreData();
        QCOMPARE(desk.platform.boxes().last().text, QStringLiteral("数据恢复成功！"));
        // The restored record file came with its own copy of the waiting entry. Zero here shows
        // the copy is no longer waiting, and the list below shows it was not moved into the log a
        // second time.
        QCOMPARE(desk.store.stagedEntries(), qint64(0));
        QCOMPARE(actions(), QStringList({"数据恢复", "作废记录"}));
        QString error;
        QCOMPARE(store::ChangeLog::verify(log, &error), std::nullopt);
    }

    // A package made before the log existed restores as before.
    void packageWithoutLogRestores() {
        desk::Desk desk;
        const QString work = desk::env().root();
        const QString package = work + QStringLiteral("/no-log.cssj");
        desk.store.closeAll();
        const QString log = desk.context.paths.log();
        const QString away = work + QStringLiteral("/away.qh");
        // The log is moved out of the data folder only while the package is made, with the store
        // closed so that no open file is renamed. It must be back before the restore, which writes
        // its own entry to it.
        QVERIFY(QFile::rename(log, away));
        QCOMPARE(exchange::PackFolder(desk.context.paths.root(), package, true), QString());
        QVERIFY(QFile::rename(away, log));
        exchange::RestoreWindow restore(desk.context, *desk.window);
        restore.setPath(package);
        desk.platform.answer(ui::Answer::Ok);
        restore.RestoreData();
        QCOMPARE(desk.platform.boxes().last().text, QStringLiteral("数据恢复成功！"));
        QCOMPARE(newest(desk).action, QStringLiteral("数据恢复"));
    }

    // The window finds entries by record and by operator, pages through them and writes the
    // filtered ones to a CSV file with a byte-order mark.
    void logWindowFiltersAndExports() {
        desk::Desk desk;
        // The remainders fix the counts used below. Odd numbers go to the administrator and even
        // ones to the ordinary user, 125 each; the names 名0 to 名4 get 50 entries each. Entry i has
        // the sequence number i, so the newest is 250.
        for (int i = 1; i <= 250; ++i) {
            store::LogEntry e = app::logEntry(desk.context, app::action::print);
            e.operatorName = i % 2 ? kAdmin : kOrdinary;
            e.birthNumber = QStringLiteral("n%1").arg(i % 5);
            e.childName = QStringLiteral("名%1").arg(i % 5);
            QVERIFY(desk.store.log(e));
        }
        record::ChangeLogWindow window(desk.context);
        QCOMPARE(window.page().size(), record::ChangeLogWindow::kPageSize);
        QCOMPARE(window.page().first().seq, 250);
        auto* record = window.findChild<QLineEdit*>(QStringLiteral("记录"));
        // The text matches the child's name, yet the check is on the birth number: both come from
        // i % 5, so the 50 entries found must all have n3.
        record->setText(QStringLiteral("名3"));
        QTest::keyClick(record, Qt::Key_Return);
        QCOMPARE(window.page().size(), 50);
        for (const auto& e : window.page())
            QCOMPARE(e.birthNumber, QStringLiteral("n3"));
        // The record filter is cleared first because the filters combine: with 名3 left in, only 8,
        // 18 and so on up to 248 would match, 25 entries instead of 125. Setting the combo box
        // text does not search by itself here, so search() is called.
        record->clear();
        window.findChild<QComboBox*>(QStringLiteral("操作员"))->setEditText(kOrdinary);
        window.search();
        QCOMPARE(window.page().size(), 100);
        QCOMPARE(window.page().first().seq, 250);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("下一页")), Qt::LeftButton);
        QCOMPARE(window.page().size(), 25);
        // The 125 even entries fill a page of 100, from 250 down to 52, and a second of 25 that
        // starts at 50. With nothing beyond it, the button for the next page must be disabled.
        QCOMPARE(window.page().first().seq, 50);
        QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("下一页"))->isEnabled());
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("上一页")), Qt::LeftButton);
        QCOMPARE(window.page().first().seq, 250);

        const QString csv = desk::env().root() + QStringLiteral("/log.csv");
        desk.platform.answerFile(csv);
        desk.platform.answer(ui::Answer::Ok);
        QVERIFY(window.exportCsv());
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF\"序号\""));
        // One header line and 125 entries, each ended by a carriage return and line feed. The
        // export thus covers all entries the filter finds, although the window shows no more than
        // 100 at a time.
        QCOMPARE(bytes.count("\r\n"), 126);
        QVERIFY(bytes.contains("\"普通用户\""));
        QVERIFY(!bytes.contains("\"超级用户\""));
    }

    // The exported file, opened in LibreOffice Calc, holds the window's cells: Chinese text,
    // quotes, commas and line breaks intact. Calc's import dialog takes the file for UTF-8 by
    // its byte-order mark, as Excel does; headless, the same reading is asked for by name.
    void exportOpensInTheSpreadsheetProgram() {
        if (test::soffice().isEmpty())
            QSKIP("LibreOffice (soffice) is not installed: the exported file cannot be read back");
        desk::Desk desk;
        // The values hold what a CSV file can lose: a line break, a comma and quotes inside one
        // cell, and cells that begin with = or -, which a spreadsheet could take for formulas.
        const QList<QStringList> values = {
            {QStringLiteral("张三丰"), QStringLiteral("第一行\n第二行，含逗号, 和\"引号\"")},
            {QStringLiteral("李四"), QStringLiteral("=1+1")},
            {QStringLiteral("王五"), QStringLiteral("-5 加上 @x")},
        };
        for (const QStringList& v : values) {
            store::LogEntry e = app::logEntry(desk.context, app::action::print, v[1]);
            e.childName = v[0];
            e.birthNumber = QStringLiteral("B") + QString::number(v[0].size());
            e.changes = {{QStringLiteral("新生儿姓名"), QStringLiteral("旧名"), v[0]}};
            QVERIFY(desk.store.log(e));
        }
        record::ChangeLogWindow window(desk.context);
        const auto* table = window.findChild<QTableWidget*>(QStringLiteral("日志列表"));
        QVERIFY(table->rowCount() >= values.size());
        const QString csv = desk::env().root() + QStringLiteral("/导出.csv");
        desk.platform.answerFile(csv);
        desk.platform.answer(ui::Answer::Ok);
        QVERIFY(window.exportCsv());
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(3) == "\xEF\xBB\xBF");

        const auto cells = test::cellsReadByLibreOffice(
            csv, QStringLiteral("Text - txt - csv (StarCalc):44,34,76"), desk::env().root());
        QVERIFY2(cells, "LibreOffice could not read the exported file");
        // The file has one more row than the table, for the header. A line break not kept inside
        // its quotes would split an entry in two and show up here as a wrong count.
        QCOMPARE(cells->size(), table->rowCount() + 1);
        for (int c = 0; c < table->columnCount(); ++c)
            QCOMPARE(cells->at(0).value(c), table->horizontalHeaderItem(c)->text());
        for (int r = 0; r < table->rowCount(); ++r) {
            QCOMPARE(cells->at(r + 1).size(), table->columnCount());
            for (int c = 0; c < table->columnCount(); ++c) {
                // The expected text is the window's own cell, except for a leading sign: =1+1 must
                // come back as '=1+1. Only the first character counts, so the @ further on in "-5
                // 加上 @x" plays no part.
                QString want = table->item(r, c)->text();
                // A leading sign is kept from being read as a formula.
                if (!want.isEmpty() && QStringLiteral("=+-@").contains(want.front()))
                    want.prepend(u'\'');
                QVERIFY2(cells->at(r + 1).at(c) == want,
                         qPrintable(QStringLiteral("row %1 column %2: %3, not %4")
                                        .arg(r + 1)
                                        .arg(c + 1)
                                        .arg(cells->at(r + 1).at(c), want)));
            }
        }
    }

    // The history of the shown record lists its changes field by field, newest first; an
    // ordinary operator opens neither window.
    void historyOfTheShownRecord() {
        desk::Desk desk;
        desk.show(1);
        // Each round changes a single field and saves, so the two entries read 示范一 to 示范二 and then
        // 示范二 to 示范三. Every save shows its own message and needs its own answer.
        for (const char* name : {"示范二", "示范三"}) {
            desk.edit(QStringLiteral("新生儿姓名"))->setFocus();
            desk.edit(QStringLiteral("新生儿姓名"))->selectAll();
            desk::type(desk.edit(QStringLiteral("新生儿姓名")), QString::fromUtf8(name));
            desk.platform.answer(ui::Answer::Ok);
            desk.window->SaveCommand();
        }
        QStringList rows;
        // The handler collects columns 2 to 5, which hold the action, the field, and the value
        // before and after. It must be queued before the shortcut is pressed: the dialog opens
        // during the key click, and the rows are compared right after it returns.
        desk.platform.onModal([&rows](QDialog& dialog) {
            const auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("历史列表"));
            for (int r = 0; r < table->rowCount(); ++r) {
                rows << table->item(r, 2)->text() + u' ' + table->item(r, 3)->text() + u' ' +
                            table->item(r, 4)->text() + u' ' + table->item(r, 5)->text();
            }
            return 0;
        });
        // The shortcut works from the form.
        desk.window->show();
        // A shortcut is only delivered to an active window, so the test waits for that before it
        // sends Ctrl+H to the focused field.
        QVERIFY(QTest::qWaitForWindowActive(desk.window.get()));
        desk.edit(QStringLiteral("出生编号"))->setFocus();
        QTest::keyClick(desk.edit(QStringLiteral("出生编号")), Qt::Key_H, Qt::ControlModifier);
        const QStringList expected = {QStringLiteral("修改记录 新生儿姓名 示范二 示范三"),
                                      QStringLiteral("修改记录 新生儿姓名 示范一 示范二")};
        QCOMPARE(rows, expected);

        // For an ordinary operator no dialog handler is queued, only an answer for each call. Two
        // boxes therefore mean that both the history and the change log were refused before a
        // window opened.
        desk::Desk ordinary({}, kOrdinary, kOrdinary);
        ordinary.platform.answer(ui::Answer::Ok);
        ordinary.window->openRecordHistory();
        ordinary.platform.answer(ui::Answer::Ok);
        ordinary.window->openChangeLog();
        QCOMPARE(ordinary.platform.boxes().size(), 2);
        QCOMPARE(ordinary.platform.boxes().first().text,
                 QStringLiteral("对不起，您无权使用此功能！"));
    }

    // A session from the login on, as the program starts one: an administrator hears of a
    // broken chain by its first broken entry and works on; an ordinary operator hears nothing.
    // An edit behind the last checked entry is told to the administrator during the work, by
    // the whole check that reads the chain again.
    void sessionReportsABrokenChain_data() {
        // The log holds four entries, of which the first two were checked earlier. Edits to entry
        // 4 lie past that mark and are in reach of the check at the start; an edit to entry 1 lies
        // behind it and needs the whole check. For a removed entry the number named is the missing
        // one, 3.
        QTest::addColumn<QString>("operatorName");
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<qint64>("named");  // 0: nothing told
        QTest::newRow("administrator, whole chain") << kAdmin << QByteArray() << qint64(0);
        QTest::newRow("administrator, new entry edited")
            << kAdmin << QByteArray("UPDATE bd_log SET details='x' WHERE seq=4") << qint64(4);
        QTest::newRow("ordinary operator, new entry edited")
            << kOrdinary << QByteArray("UPDATE bd_log SET details='x' WHERE seq=4") << qint64(0);
        QTest::newRow("administrator, checked entry edited")
            << kAdmin << QByteArray("UPDATE bd_log SET operator='某人' WHERE seq=1") << qint64(1);
        QTest::newRow("administrator, entry removed")
            << kAdmin << QByteArray("DELETE FROM bd_log WHERE seq=3") << qint64(3);
    }

    void sessionReportsABrokenChain() {
        QFETCH(QString, operatorName);
        QFETCH(QByteArray, sql);
        QFETCH(qint64, named);
        // The desk starts with no operator, as the program does before a log-in. The name compared
        // after the session can therefore only come from the login window.
        desk::Desk desk({}, QString(), QString());
        const QString log = desk.context.paths.log();
        QString error;
        for (int i = 1; i <= 4; ++i) {
            QVERIFY(desk.store.log(app::logEntry(desk.context, app::action::backup)));
            if (i == 2)  // an earlier start found the first two whole
                QCOMPARE(store::ChangeLog::verify(log, &error, store::ChainScope::SinceChecked),
                         std::nullopt);
        }
        if (!sql.isEmpty())
            QVERIFY(tamper(log, sql));

        // The check is created after the tampering, so it sees the edited log, and before the
        // log-in, since runSession takes it as given and reports its result only once the account
        // is known.
        app::ChainCheck startCheck(log);
        loginAs(desk.platform, operatorName);
        if (named)
            desk.platform.answer(ui::Answer::Ok);
        bool worked = false;
        // The callback stands for the user's work between log-in and log-out. A failed check
        // inside it leaves only the callback, not the test, so `worked` is set after the first
        // check and verified outside.
        const bool loggedIn = accounts::runSession(desk.context, *desk.window, startCheck, [&] {
            QVERIFY(desk.window->isVisible());
            worked = true;
            // A break behind the mark is found while the work goes on.
            if (named)
                QTRY_COMPARE_WITH_TIMEOUT(desk.platform.boxes().size(), 1, 30000);
        });
        QVERIFY(loggedIn);
        QVERIFY(worked);
        QCOMPARE(desk.context.globals.operatorName, operatorName);
        const auto boxes = desk.platform.boxes();
        if (!named) {
            QVERIFY(boxes.isEmpty());
        } else {
            // Exactly one box, although both the check at the start and the whole check may come
            // upon the same break: the administrator is told once.
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].text,
                     QStringLiteral("操作日志从第%1条起已被改动、删除或调换了顺序，可能遭到篡改，"
                                    "请核查！（不影响继续工作）")
                         .arg(named));
            QCOMPARE(boxes[0].icon, QStringLiteral("error"));
        }
        // The session's log-in and log-out are logged after the tampered entries.
        QList<store::LogEntry> entries;
        // The newest two entries are the log-out and, before it, the log-in. They are there in the
        // tampered cases too, so a broken chain does not stop the log from taking new entries.
        QVERIFY(store::ChangeLog::query(log, {}, 0, 2, &entries, &error));
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].action, QStringLiteral("退出登录"));
        QCOMPARE(entries[1].action, QStringLiteral("登录"));
        QCOMPARE(entries[0].operatorName, operatorName);
    }
};

// Supplies the main function that runs the private slots as tests, once for each row where a slot
// has a matching _data function. The class is declared in a source file, so the moc output has to
// be included after it.
QTEST_MAIN(TestChangeLogActions)
#include "tst_changelog.moc"
