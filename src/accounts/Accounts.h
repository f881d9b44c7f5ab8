#pragma once

#include <functional>

namespace app {
class ChainCheck;
class Context;
}  // namespace app
namespace record {
class MainWindow;
}

namespace accounts {

// Shows the login window modally before the main window is shown. After a login the operator
// and user type are set, the account's rights are applied to the window, "sj" is current and
// the form shows its record. False when the user chose 退出: the program then ends.
bool runLogin(app::Context& context, record::MainWindow& window);

// One operator's session: the login, then for an administrator the answer of the start's check
// of the change log (a break is told, work goes on) and the whole chain read again behind the
// work, telling a break when found; `work` runs the shown main window until it closes; the
// log-out is logged. False when the login window was left.
bool runSession(app::Context& context, record::MainWindow& window, app::ChainCheck& startCheck,
                const std::function<void()>& work);

// Applies the current user type's rights to the main window: anyone but an administrator loses
// the menus 设置, 工具 and 报表 and the toolbar buttons 参数设置, 报表设置 and 用户设置.
void applyRights(app::Context& context, record::MainWindow& window);

// Registers the command that opens the user window.
void install(app::Context& context, record::MainWindow& window);

// Opens the user window modally (administrators only).
void runUserWindow(app::Context& context, record::MainWindow& window);

}  // namespace accounts
