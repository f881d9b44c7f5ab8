#include "accounts/Accounts.h"
#include "accounts/core/Secrets.h"
#include "app/Context.h"
#include "app/InstanceGuard.h"
#include "app/KeyFilter.h"
#include "app/Settings.h"
#include "app/Shutdown.h"
#include "app/StartUp.h"
#include "exchange/Exchange.h"
#include "printing/Install.h"
#include "query/QueryCommand.h"
#include "record/Font.h"
#include "record/MainWindow.h"
#include "reports/Install.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "ui/QtPlatform.h"

#include <QApplication>
#include <QDir>

#include <sys/stat.h>

int main(int argc, char* argv[]) {
    // Without TZ, glibc looks at /etc/localtime on disk for every local time it converts,
    // which makes reading many records' dates several times slower.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // Everything the program creates (data files, packages, exports) is the user's alone.
    ::umask(077);
    QApplication application(argc, argv);
    ui::QtPlatform platform;

    // A second copy touches no data file.
    app::InstanceGuard guard;
    if (!guard.acquired()) {
        platform.messageBox(QStringLiteral("程序已在运行中，请勿重复打开！"), ui::MbIconInformation,
                            QStringLiteral("提醒！"));
        return 0;
    }
    app::KeyFilter keyFilter;
    application.installEventFilter(&keyFilter);
    record::applyProgramFont(application);

    store::RecordStore records;
    app::Context context(
        records, platform,
        store::DataPaths(QDir::current().absoluteFilePath(QStringLiteral("data"))));
    context.globals.queryDescription = QStringLiteral("全部记录");

    store::SeedOptions seed;
    seed.hashSecret = accounts::hashSecret;
    seed.initialPassword = app::initialPassword();
    seed.now = platform.now();
    QString error;
    QString notice;
    if (!app::prepareDataFolder(context.paths, platform.now(), &notice, &error)) {
        platform.messageBox(QStringLiteral("数据文件无法打开：") + error, ui::MbIconError,
                            QStringLiteral("错误！"));
        return 0;
    }
    if (!notice.isEmpty())
        platform.messageBox(notice, ui::MbIconInformation, QStringLiteral("提醒！"));
    if (!store::openDataFiles(records, context.paths, seed, &error)) {
        platform.messageBox(QStringLiteral("数据文件无法打开：") + error, ui::MbIconError,
                            QStringLiteral("错误！"));
        return 0;
    }

    record::MainWindow window(context);
    accounts::install(context, window);
    printing::install(context, window);
    reports::install(context, window);
    query::install(context, window);
    exchange::install(context, window);

    // The main window appears only after a login; 退出 in the login window ends here.
    if (accounts::runLogin(context, window)) {
        window.show();
        QApplication::exec();
    }

    app::finishProgram(records, context.paths);
    return 0;
}
