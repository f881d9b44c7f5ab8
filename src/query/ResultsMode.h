#pragma once

#include <QString>

namespace app {
class Context;
}
namespace record {
class MainWindow;
}

namespace query {

// Browses the current file's records as the query's result. False when there are none: the
// main file is browsed again and the query window should stay open for new conditions.
bool ShowQueryResults(app::Context& context, record::MainWindow& window);

// Back to all records after a right click on the main window; nothing outside results mode.
void LeaveQueryResults(app::Context& context, record::MainWindow& window);

// Browses the main file "sj" at the remembered record with the texts of all records.
void showAllRecords(app::Context& context, record::MainWindow& window);

}  // namespace query
