#pragma once

namespace app {
class Context;
}
namespace record {
class MainWindow;
}

namespace reports {

// Wires 报表打印预览 and 报表设置 (toolbar and menu 报表 > 参数设置) into the main window.
void install(app::Context& context, record::MainWindow& window);

}  // namespace reports
