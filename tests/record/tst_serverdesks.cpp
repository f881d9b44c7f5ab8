// Two desks on one PostgreSQL server, each with its own store, connection, data folder and main
// window: what one desk writes reaches the other's list, counter and form; a save of a record
// the other desk changed meanwhile is refused and the form then shows the stored record; only
// administrators delete; a desk whose connection the server dropped says so and carries on.

#include "Form.h"

#include "app/Audit.h"
#include "record/ChangeLogWindow.h"
#include "record/RecordListModel.h"
#include "store/core/BirthFields.h"
#include "store/server/PgConnection.h"
#include "store/server/ServerData.h"
#include "store/server/ServerTable.h"
#include "support/TestServer.h"

#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>

using store::server::PgConnection;
using store::server::ServerTable;

namespace {

const QString kName = QStringLiteral("新生儿姓名");

// One desk of the program, started on the server as main() starts it.
struct ServerDesk {
    ServerDesk(const QString& connection, const QString& operatorName, const QString& userType)
        : context(store, platform, store::DataPaths(folder.filePath(QStringLiteral("data")))) {
        QDir().mkpath(context.paths.root());
        QString error;
        context.server = PgConnection::open(connection, &error);
        if (!context.server) {
            qWarning("%s", qPrintable(error));
            return;
        }
        context.serverName = context.server->where();
        store::SeedOptions seed;
        seed.now = platform.now();
        if (!store::server::openServerData(store, context.server, context.paths, seed, &error)) {
            qWarning("%s", qPrintable(error));
            return;
        }
        context.globals.operatorName = operatorName;
        context.globals.userType = userType;
        context.globals.queryDescription = QStringLiteral("全部记录");
        window = std::make_unique<record::MainWindow>(context);
        test::showAfterLogIn(*window, store);
        opened = true;
    }

    QString listName(int row) const {
        auto* model = window->form()->listModel();
        return model->data(model->index(row, 0)).toString();
    }
    int listRows() const { return window->form()->listModel()->rowCount(); }
    QStringList listed() const {
        QStringList names;
        for (int row = 0; row < listRows(); ++row)
            names << listName(row);
        return names;
    }
    QString shownName() const { return window->form()->edit(kName)->text(); }
    QString mode() const { return app::editModeText(context.globals.editMode); }

    void click(const QString& caption) {
        for (int i = 0; QAction* action = window->toolbarButton(i); ++i) {
            if (action->text() == caption) {
                QTest::mouseClick(window->findChild<QToolBar*>(QStringLiteral("工具条1"))
                                      ->widgetForAction(action),
                                  Qt::LeftButton);
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no toolbar button ") + caption));
    }

    // Replaces the text of an edit box by typing, as the user would.
    void retype(const QString& edit, const QString& text) {
        QWidget* box = window->form()->edit(edit);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        desk::type(box, text);
    }

    QTemporaryDir folder;
    test::ScriptedPlatform platform;
    store::RecordStore store;
    app::Context context;
    std::unique_ptr<record::MainWindow> window;
    bool opened = false;
};

// What the server holds of the birth records, read on a connection of its own.
QStringList storedNames(const QString& connection) {
    QString error;
    auto link = PgConnection::open(connection, &error);
    auto table = link ? ServerTable::open(std::shared_ptr<PgConnection>(std::move(link)),
                                          QStringLiteral("sj"), &error)
                      : nullptr;
    QStringList names;
    if (!table)
        return {error};
    (void)table->scan(
        [&names](int, const store::Record& r) {
            names << r.text(kName);
            return true;
        },
        &error);
    return names;
}

}  // namespace

class ServerDesksTest : public QObject {
    Q_OBJECT
    test::TestEnv env;

private slots:
    // The first desk on an empty server makes and seeds the shared tables; the second finds
    // them as they are. Print settings stay each desk's own file.
    void secondDeskFindsTheFirstDesksData() {
        BIRTHDESK_SERVER_DATABASE(database);
        ServerDesk a(database.connection(), QStringLiteral("超级用户"), QStringLiteral("管理员"));
        QVERIFY(a.opened);
        ServerDesk b(database.connection(), QStringLiteral("超级用户"), QStringLiteral("管理员"));
        QVERIFY(b.opened);
        for (const char* alias : {"sj", "mr", "yh", "bb"}) {
            const store::KeepCurrentFile keep(b.store);
            QVERIFY(b.store.select(QString::fromLatin1(alias)));
            QCOMPARE(b.store.recordCount(), QString::fromLatin1(alias) == u"yh" ? 2 : 1);
        }
        QCOMPARE(storedNames(database.connection()).size(), 1);
        QVERIFY(QFileInfo::exists(b.context.paths.file(QStringLiteral("id"))));
        QVERIFY(!QFileInfo::exists(b.context.paths.sj()));
        QVERIFY(!QFileInfo::exists(b.context.paths.file(QStringLiteral("yh"))));
    }

    // A write at desk A reaches desk B's list and counter without any action at B.
    void writesReachTheOtherDesk_data() {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("counter");
        QTest::newRow("add") << "add" << QStringList{"甲", "乙", "丙", "丁"} << " 记录数：1/4";
        QTest::newRow("modify") << "modify" << QStringList{"甲", "乙二", "丙"} << " 记录数：1/3";
        QTest::newRow("delete") << "delete" << QStringList{"甲", "丙"} << " 记录数：1/2";
    }
    void writesReachTheOtherDesk() {
        QFETCH(QString, write);
        QFETCH(QStringList, listed);
        QFETCH(QString, counter);
        BIRTHDESK_SERVER_DATABASE(database);
        ServerDesk a(database.connection(), QStringLiteral("超级用户"), QStringLiteral("管理员"));
        QVERIFY(a.opened);
        {
            // 甲 乙 丙 in place of the demo record.
            QVERIFY(a.store.select(QStringLiteral("sj")));
            for (const char* name : {"甲", "乙", "丙"}) {
                QVariantList row = desk::birth({{kName, QString::fromUtf8(name)}});
                QVERIFY2(a.store.append(row), qPrintable(a.store.lastError()));
            }
            a.store.first();
            QVERIFY(a.store.deleteCurrent());
        }
        ServerDesk b(database.connection(), QStringLiteral("超级用户"), QStringLiteral("管理员"));
        QVERIFY(b.opened);
        QCOMPARE(b.listRows(), 3);
        QCOMPARE(b.listName(1), QStringLiteral("乙"));  // read now, cached by the list

        a.store.go(2);
        if (write == u"add") {
            QVERIFY(a.store.append(desk::birth({{kName, QStringLiteral("丁")}})));
        } else if (write == u"modify") {
            QVariantList values(a.store.fieldCount());
            values[desk::fieldIndex(kName)] = QStringLiteral("乙二");
            QVERIFY(a.store.modify(values));
        } else {
            QVERIFY(a.store.deleteCurrent());
        }
        QTRY_COMPARE(b.listed(), listed);
        QCOMPARE(b.window->statusPane(0), counter);
        QCOMPARE(b.window->hint(), QStringLiteral("共有%1条记录！").arg(listed.size()));
        QCOMPARE(b.mode(), QString());
        QVERIFY(b.platform.boxes().isEmpty());
    }

    // The record B shows, changed at A while B is idle: B's form shows A's values. While B
    // types, A's change leaves B's typing alone; B's save is then refused, and the form shows
    // A's values, idle.
    void concurrentModifyThroughTheForm() {
        BIRTHDESK_SERVER_DATABASE(database);
        ServerDesk a(database.connection(), QStringLiteral("超级用户"), QStringLiteral("管理员"));
        QVERIFY(a.opened);
        ServerDesk b(database.connection(), QStringLiteral("超级用户"), QStringLiteral("管理员"));
        QVERIFY(b.opened);
        const QString demo = b.shownName();

        a.retype(kName, QStringLiteral("甲一"));
        QCOMPARE(a.mode(), QStringLiteral("修改"));
        a.platform.answer(ui::Answer::Ok);
        a.click(QStringLiteral("保存"));
        QCOMPARE(a.platform.takeBoxes().value(0).text, QStringLiteral("修改成功！"));
        QTRY_COMPARE(b.shownName(), QStringLiteral("甲一"));
        QCOMPARE(b.mode(), QString());

        b.retype(kName, QStringLiteral("乙方"));
        QCOMPARE(b.mode(), QStringLiteral("修改"));
        a.retype(kName, QStringLiteral("甲二"));
        a.platform.answer(ui::Answer::Ok);
        a.click(QStringLiteral("保存"));
        QCOMPARE(a.platform.takeBoxes().value(0).text, QStringLiteral("修改成功！"));
        // A's change is announced to B (the list and counter would follow, were B idle); B's
        // typing stays.
        QTest::qWait(600);
        QCOMPARE(b.shownName(), QStringLiteral("乙方"));
        QCOMPARE(b.mode(), QStringLiteral("修改"));

        b.platform.answer(ui::Answer::Ok);
        b.click(QStringLiteral("保存"));
        const auto boxes = b.platform.takeBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("修改记录失败！原因为“") +
                                    ServerTable::changedElsewhere() + QStringLiteral("”。"));
        QCOMPARE(b.shownName(), QStringLiteral("甲二"));
        QCOMPARE(b.mode(), QString());
        QCOMPARE(b.listName(0), QStringLiteral("甲二"));
        QCOMPARE(storedNames(database.connection()), QStringList{QStringLiteral("甲二")});
        QVERIFY(demo != QStringLiteral("甲二"));

        // Shown anew, B's next change lands.
        b.retype(kName, QStringLiteral("乙三"));
        b.platform.answer(ui::Answer::Ok);
        b.click(QStringLiteral("保存"));
        QCOMPARE(b.platform.takeBoxes().value(0).text, QStringLiteral("修改成功！"));
        QTRY_COMPARE(a.shownName(), QStringLiteral("乙三"));
    }

    // Deleting closes up every desk's numbers: on a server only administrators may, whoever
    // entered the record; the refusal comes from the operation itself, not a hidden button.
    void deleteForAdministratorsOnly_data() {
        QTest::addColumn<QString>("userType");
        QTest::addColumn<int>("left");
        QTest::newRow("administrator") << "管理员" << 1;
        QTest::newRow("ordinary operator") << "普通用户" << 2;
    }
    void deleteForAdministratorsOnly() {
        QFETCH(QString, userType);
        QFETCH(int, left);
        BIRTHDESK_SERVER_DATABASE(database);
        ServerDesk b(database.connection(), QStringLiteral("张三"), userType);
        QVERIFY(b.opened);
        QVERIFY(b.store.append(desk::birth(
            {{kName, QStringLiteral("甲")}, {QStringLiteral("该记录操作员"), "张三"}})));
        b.store.last();
        b.window->ShowCurrentRecord();
        b.window->RefreshRecordList();
        b.platform.answer(left == 1 ? ui::Answer::Yes : ui::Answer::Ok);
        b.window->DeleteCurrentRecord();
        const auto boxes = b.platform.takeBoxes();
        if (left == 2) {
            QCOMPARE(boxes.value(0).text,
                     QStringLiteral("对不起，您无权删除！\n多个工作站共用数据库服务器时，"
                                    "只有管理员可以删除记录。"));
        } else {
            QCOMPARE(boxes.value(0).text, QStringLiteral("你真的要删除当前记录吗？"));
        }
        QCOMPARE(storedNames(database.connection()).size(), left);
    }

    // The change log is the server's: what desk A did is in desk B's 操作日志 and in the history
    // of the record, and nothing goes to a log file of either desk.
    void logWindowReadsTheServersLog() {
        BIRTHDESK_SERVER_DATABASE(database);
        ServerDesk a(database.connection(), QStringLiteral("超级用户"), QStringLiteral("管理员"));
        QVERIFY(a.opened);
        a.context.globals.operatorName = QStringLiteral("甲员");
        QVERIFY2(app::logAction(a.context, app::action::login), qPrintable(a.store.lastError()));
        a.retype(kName, QStringLiteral("甲一"));
        a.platform.answer(ui::Answer::Ok);
        a.click(QStringLiteral("保存"));
        QCOMPARE(a.platform.takeBoxes().value(0).text, QStringLiteral("修改成功！"));

        ServerDesk b(database.connection(), QStringLiteral("超级用户"), QStringLiteral("管理员"));
        QVERIFY(b.opened);
        record::ChangeLogWindow window(b.context);
        window.search();
        QStringList seen;
        for (const store::LogEntry& e : window.page())
            seen << e.operatorName + u' ' + e.action + u' ' + e.childName;
        QCOMPARE(seen,
                 (QStringList{QStringLiteral("甲员 修改记录 甲一"), QStringLiteral("甲员 登录 ")}));
        QVERIFY(b.platform.boxes().isEmpty());
        record::RecordHistoryWindow history(b.context, b.store.current()->id(),
                                            QStringLiteral("甲一"));
        QVERIFY(history.table()->rowCount() >= 1);
        for (const ServerDesk* desk : {&a, &b})
            QVERIFY(!QFileInfo::exists(desk->context.paths.log()));
    }

    // The server drops the desk's connection and takes no new one for a while: the save says
    // so, the record stays as it was and the typing stays in the form; asked again once the
    // server is back, the save lands once.
    void serverAwayDuringASave() {
        BIRTHDESK_SERVER_DATABASE(database);
        ServerDesk b(database.connection(), QStringLiteral("超级用户"), QStringLiteral("管理员"));
        QVERIFY(b.opened);
        const QStringList before = storedNames(database.connection());
        QString error;
        auto admin = PgConnection::open(test::serverConnection(), &error);
        QVERIFY2(admin, qPrintable(error));
        const QByteArray name = database.name().toLatin1();
        const auto allow = [&](bool on) {
            return admin->run(
                ("ALTER DATABASE " + name + " ALLOW_CONNECTIONS " + (on ? "true" : "false"))
                    .constData(),
                &error);
        };
        QVERIFY2(allow(false), qPrintable(error));
        QVERIFY2(admin->exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                             "datname = $1 AND pid <> pg_backend_pid()",
                             {name}, &error),
                 qPrintable(error));

        b.retype(kName, QStringLiteral("乙方"));
        b.platform.answer(ui::Answer::Ok);
        b.click(QStringLiteral("保存"));
        const auto failed = b.platform.takeBoxes();
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed[0].text.startsWith(QStringLiteral("修改记录失败！原因为“")) &&
                     failed[0].text.contains(b.context.serverName),
                 qPrintable(failed[0].text));
        QCOMPARE(b.mode(), QStringLiteral("修改"));
        QCOMPARE(b.shownName(), QStringLiteral("乙方"));

        QVERIFY2(allow(true), qPrintable(error));
        QCOMPARE(storedNames(database.connection()), before);
        b.platform.answer(ui::Answer::Ok);
        b.click(QStringLiteral("保存"));
        QCOMPARE(b.platform.takeBoxes().value(0).text, QStringLiteral("修改成功！"));
        QCOMPARE(storedNames(database.connection()), QStringList{QStringLiteral("乙方")});
        // The desk listens again and follows the other desks' writes.
        ServerDesk a(database.connection(), QStringLiteral("超级用户"), QStringLiteral("管理员"));
        QVERIFY(a.opened);
        QVERIFY(a.store.append(desk::birth({{kName, QStringLiteral("丙")}})));
        QTRY_COMPARE_WITH_TIMEOUT(b.listRows(), 2, 10000);
        QCOMPARE(b.listName(1), QStringLiteral("丙"));
    }

    // What another desk writes while this desk cannot reach the server reaches it once the
    // server takes its connections again, though no desk writes after that.
    void writesMissedWhileCutOffArriveLater() {
        BIRTHDESK_SERVER_DATABASE(database);
        ServerDesk a(database.connection(), QStringLiteral("超级用户"), QStringLiteral("管理员"));
        QVERIFY(a.opened);
        ServerDesk b(database.connection(), QStringLiteral("超级用户"), QStringLiteral("管理员"));
        QVERIFY(b.opened);
        QString error;
        auto admin = PgConnection::open(test::serverConnection(), &error);
        QVERIFY2(admin, qPrintable(error));
        const QByteArray name = database.name().toLatin1();
        QVERIFY2(
            admin->run(("ALTER DATABASE " + name + " ALLOW_CONNECTIONS false").constData(), &error),
            qPrintable(error));
        // Every connection but desk A's own.
        QVERIFY2(admin->exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                             "datname = $1 AND pid <> pg_backend_pid() AND pid <> $2",
                             {name, QByteArray::number(a.context.server->serverPid())}, &error),
                 qPrintable(error));
        QVERIFY(a.store.append(desk::birth({{kName, QStringLiteral("丙")}})));
        // B finds the server away at least once meanwhile.
        QTest::qWait(1000);
        QCOMPARE(b.listRows(), 1);
        QVERIFY2(
            admin->run(("ALTER DATABASE " + name + " ALLOW_CONNECTIONS true").constData(), &error),
            qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(b.listRows(), 2, 10000);
        QCOMPARE(b.listName(1), QStringLiteral("丙"));
        QCOMPARE(b.window->statusPane(0), QStringLiteral(" 记录数：1/2"));
        QVERIFY(b.platform.boxes().isEmpty());
    }
};

QTEST_MAIN(ServerDesksTest)
#include "tst_serverdesks.moc"
