#pragma once

namespace app {
class Context;
}
namespace record {
class MainWindow;
}

namespace exchange {

// Wires backup, restore, merge and the spreadsheet export into the context's commands.
void install(app::Context& context, record::MainWindow& window);

// 数据库导出为EXCL: every record of "sj" into a spreadsheet file the user names.
void ExportSpreadsheet(app::Context& context, record::MainWindow& window);

}  // namespace exchange
