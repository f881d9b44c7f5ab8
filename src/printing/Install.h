#pragma once

namespace app {
class Context;
}
namespace record {
class MainWindow;
}

namespace printing {

// Provides 打印 (toolbar) and 定位设置 (menu 设置) to the main window.
void install(app::Context& context, record::MainWindow& window);

}  // namespace printing
