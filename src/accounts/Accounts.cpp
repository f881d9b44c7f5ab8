/*
 * Carries an operator's session from the login window through the main window's work to the
 * log-out entry. LoginWindow leaves the operator's name and type in the context's globals; the
 * rights, the status pane, the log check and the user window all go by these. The store's selected
 * file is shared state as well: the login works on "yh", and "sj" must be selected again before
 * the main window reads records. runSession drives this order, while install connects the user
 * window to its command.
 */
#include "accounts/Accounts.h"

#include "accounts/LoginWindow.h"
#include "accounts/UserWindow.h"
#include "accounts/core/AccountFile.h"
#include "app/Audit.h"
#include "app/Context.h"
#include "record/ChangeLogWindow.h"
#include "record/MainWindow.h"
#include "store/core/RecordStore.h"
#include "ui/Platform.h"

#include <QAction>
#include <QMenu>

#include <optional>

namespace accounts {

bool runLogin(app::Context& context, record::MainWindow& window) {
    store::RecordStore& store = context.store;
    store.select(QStringLiteral("yh"));
    store.first();
    {
        // The block destroys the login window, with whatever was typed in it, before the main
        // window is filled.
        LoginWindow login(context);
        if (context.platform.runModal(login) != QDialog::Accepted)
            return false;
    }
    // Comes after the accepted login, because the globals it reads are set there.
    applyRights(context, window);
    app::logAction(context, app::action::login);
    // The login leaves "yh" selected. Without this the form, the count and the list below would be
    // taken from the accounts.
    store.select(QStringLiteral("sj"));
    window.ShowCurrentRecord();
    window.setHint(QStringLiteral("共有%1条记录！").arg(store.recordCount()));
    window.RefreshRecordList();
    window.ShowRecordCounter();
    return true;
}

bool runSession(app::Context& context, record::MainWindow& window, app::ChainCheck& startCheck,
                const std::function<void()>& work) {
    if (!runLogin(context, window))
        return false;
    // Stays empty unless an administrator logs in on local files and the start's check found no
    // break.
    std::optional<app::ChainCheck> whole;
    if (context.globals.userType == text(kAdministrator)) {
        const std::optional<qint64> broken = startCheck.result();
        record::reportChainCheck(context, broken);
        // The server's log was checked whole at the start already.
        if (!broken && !context.server) {
            whole.emplace(context.store.changeLogPath(), store::ChainScope::Whole,
                          [&window, &context](std::optional<qint64> found) {
                              if (!found)
                                  return;
                              // The queued call runs the report from the event loop of the
                              // window's thread, whichever thread delivers the answer.
                              QMetaObject::invokeMethod(
                                  &window,
                                  [&context, found] { record::reportChainCheck(context, found); },
                                  Qt::QueuedConnection);
                          });
        }
    }
    window.show();
    work();
    // Destroys the check, if there is one, before the log-out is logged and before anything its
    // callback refers to can go.
    whole.reset();
    if (!app::logAction(context, app::action::logout))
        qWarning("log-out not logged: %s", qPrintable(context.store.lastError()));
    return true;
}

// This only takes rights away: calling it later for an administrator does not bring hidden menus
// or disabled buttons back. A type other than the administrator's exact text, even an empty one,
// is restricted.
void applyRights(app::Context& context, record::MainWindow& window) {
    const QString& name = context.globals.operatorName;
    if (context.globals.userType == text(kAdministrator)) {
        window.setStatusPane(1, QStringLiteral(" 操作员：") + name);
        return;
    }
    for (const char* title : {"设置(&S)", "工具(&G)", "报表(&B)"}) {
        // Menus are found by their full title including the access key, and a title that is not
        // found is passed over silently.
        if (QMenu* menu = window.menu(QString::fromUtf8(title)))
            menu->menuAction()->setVisible(false);
    }
    for (int button : {15, 16, 17}) {
        if (QAction* action = window.toolbarButton(button))
            action->setEnabled(false);
    }
    window.setStatusPane(1, QStringLiteral("操作员：") + name);
}

void runUserWindow(app::Context& context, record::MainWindow& window) {
    // The menu and the button are out of reach for anyone else; this keeps it so.
    if (context.globals.userType != text(kAdministrator))
        return;
    UserWindow users(context, &window);
    context.platform.runModal(users);
}

void install(app::Context& context, record::MainWindow& window) {
    // The command keeps references, so context and window must outlive its registration.
    context.setCommand(QString::fromLatin1(app::command::users),
                       [&context, &window] { runUserWindow(context, window); });
}

}  // namespace accounts
