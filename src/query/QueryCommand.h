#pragma once

namespace app {
class Context;
}
namespace record {
class MainWindow;
}

namespace query {

// Provides the query command (查询) and leaving query results with a right click.
void install(app::Context& context, record::MainWindow& window);

// Settles pending changes, then runs the query window modally.
void openQueryWindow(app::Context& context, record::MainWindow& window);

}  // namespace query
