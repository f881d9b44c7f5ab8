#include "accounts/Accounts.h"
#include "accounts/core/Secrets.h"
#include "app/Audit.h"
#include "app/Context.h"
#include "app/InstanceGuard.h"
#include "app/KeyFilter.h"
#include "app/Settings.h"
#include "app/Shutdown.h"
#include "app/StartUp.h"
#include "app/core/DataRoot.h"
#include "exchange/Exchange.h"
#include "printing/Install.h"
#include "query/QueryCommand.h"
#include "record/Font.h"
#include "record/MainWindow.h"
#include "reports/Install.h"
#include "store/core/DataFiles.h"
#include "store/core/DataFolder.h"
#include "store/core/RecordStore.h"
#include "store/server/PgConnection.h"
#include "store/server/ServerData.h"
#include "ui/Language.h"
#include "ui/ProgramStyle.h"
#include "ui/QtPlatform.h"
#include "ui/WaitWindow.h"

#include <QApplication>
#include <QDir>

#include <sys/stat.h>

#include <optional>

int main(int argc, char* argv[]) {
    // Without TZ, glibc looks at /etc/localtime on disk for every local time it converts,
    // which makes reading many records' dates several times slower.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // Everything the program creates (data files, packages, exports) is the user's alone.
    ::umask(077);
    QApplication application(argc, argv);
    // Lets the desktop tie the window to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(app::desktopEntryName());
    ui::useChineseLanguage(application);
    ui::QtPlatform platform;

    const QString running = QStringLiteral("程序已在运行中，请勿重复打开！");
    const auto refuse = [&platform](const QString& text) {
        platform.messageBox(text, ui::MbIconError, QStringLiteral("错误！"));
        return 0;
    };
    // A second copy touches no data file.
    std::optional<app::InstanceGuard> guard(std::in_place);
    // The last run still saving its safety copy (seconds on a large file, after its window
    // closed) is waited for rather than refused as a copy nobody can see.
    if (guard->state() == app::LockState::Finishing &&
        !ui::waitSaying(platform, QStringLiteral("程序上次运行正在保存数据，请稍候……"), [&guard] {
            guard.emplace();
            return guard->state() != app::LockState::Finishing;
        })) {
        return 0;
    }
    if (guard->state() == app::LockState::Held) {
        platform.messageBox(running, ui::MbIconInformation, QStringLiteral("提醒！"));
        return 0;
    }
    if (guard->state() == app::LockState::Failed)
        return refuse(QStringLiteral("无法确认程序是否已在运行：") + guard->errorText());
    const QString problem = app::initialPasswordProblem();
    if (!problem.isEmpty())
        return refuse(problem);
    // The shared server first: a desk that cannot reach it writes nothing, and never falls back
    // to files of its own that would split the records.
    const app::DatabaseSetting database =
        app::databaseSetting(QCoreApplication::applicationDirPath());
    if (!database.problem.isEmpty())
        return refuse(database.problem);
    std::shared_ptr<store::server::PgConnection> server;
    if (!database.connection.isEmpty()) {
        QString why;
        server = store::server::PgConnection::open(database.connection, &why);
        if (!server)
            return refuse(why +
                          QStringLiteral("\n请确认数据库服务器已启动、网络通畅后再启动程序。"));
    }
    app::KeyFilter keyFilter;
    application.installEventFilter(&keyFilter);
    ui::useProgramStyle(application);
    record::applyProgramFont(application);

    // Installed, the program keeps its data in the user's own data folder, never beside itself.
    const QString workingFolder = app::chooseWorkingFolder(app::currentDataRootInputs());
    QString error;
    if (!app::makeWorkingFolder(workingFolder, &error))
        return refuse(QStringLiteral("数据文件无法打开：") + error);
    store::RecordStore records;
    app::Context context(records, platform,
                         store::DataPaths(QDir(workingFolder).filePath(QStringLiteral("data"))));
    context.globals.queryDescription = QStringLiteral("全部记录");
    if (server) {
        context.server = server;
        context.serverName = server->where();
    }

    // Another copy may work on the same folder under another guard (another environment,
    // another login): the folder's own lock keeps it to one.
    if (!QDir().mkpath(context.paths.root())) {
        return refuse(
            QStringLiteral("数据文件无法打开：无法创建数据目录“%1”").arg(context.paths.root()));
    }
    app::FolderLock folderLock(context.paths.root());
    if (folderLock.state() == app::LockState::Held) {
        platform.messageBox(running, ui::MbIconInformation, QStringLiteral("提醒！"));
        return 0;
    }
    if (folderLock.state() == app::LockState::Failed)
        return refuse(QStringLiteral("无法确认程序是否已在运行：") + folderLock.errorText());

    store::SeedOptions seed;
    seed.hashSecret = accounts::hashSecret;
    seed.initialPassword = app::initialPassword();
    seed.now = platform.now();
    records.setLogClock([&platform] { return platform.now(); });
    QString notice;
    if (!app::prepareDataFolder(context.paths, platform.now(), &notice, &error))
        return refuse(QStringLiteral("数据文件无法打开：") + error);
    if (!notice.isEmpty())
        platform.messageBox(notice, ui::MbIconInformation, QStringLiteral("提醒！"));
    // Every page of the files is checked only when the last run did not end normally.
    bool endedNormally = false;
    if (!store::beginUse(context.paths.root(), &endedNormally, &error))
        return refuse(QStringLiteral("数据文件无法打开：") + error);
    seed.check = endedNormally ? store::OpenCheck::Header : store::OpenCheck::Whole;
    if (!endedNormally)
        store::removeResultFiles(context.paths.root());
    QStringList notices;
    if (server) {
        if (!store::server::openServerData(records, server, context.paths, seed, &error, &notices))
            return refuse(
                QStringLiteral("数据库服务器（%1）上的数据无法打开：").arg(context.serverName) +
                error);
    } else if (!store::openDataFiles(records, context.paths, seed, &error, &notices)) {
        return refuse(QStringLiteral("数据文件无法打开：") + error);
    }
    for (const QString& text : notices)
        platform.messageBox(text, ui::MbIconInformation, QStringLiteral("提醒！"));

    record::MainWindow window(context);
    accounts::install(context, window);
    printing::install(context, window);
    reports::install(context, window);
    query::install(context, window);
    exchange::install(context, window);

    // The entries of the change log new since the last check are checked while the user logs
    // in; only administrators hear of a break, and work goes on either way.
    std::unique_ptr<app::ChainCheck> chain;
    if (server) {
        chain = std::make_unique<app::ChainCheck>(app::serverChainCheck(server));
    } else {
        chain = std::make_unique<app::ChainCheck>(context.paths.log());
    }
    // The main window appears only after a login; 退出 in the login window ends here.
    accounts::runSession(context, window, *chain, [] { QApplication::exec(); });

    // The check and the safety copy take seconds on a large file: said on screen, and a start
    // meanwhile waits for them.
    guard->markFinishing();
    // Closed on the thread that used them; the work on the other thread only reads files.
    records.closeAll();
    ui::runSayingWait(platform, QStringLiteral("正在保存数据，请稍候……"),
                      [&] { app::finishProgram(records, context.paths, server != nullptr); });
    return 0;
}
