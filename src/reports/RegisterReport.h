#pragma once

#include <QWidget>

namespace app {
class Context;
}

namespace reports {

class ReportGrid;

// The small window that says the register is being put together.
class BusyWindow : public QWidget {
    Q_OBJECT
public:
    explicit BusyWindow(QWidget* parent = nullptr);
};

// Builds the register of the browsed records into the grid and shows its print preview; the
// current file and record are the same afterwards.
void ShowRegisterReport(app::Context& context, ReportGrid& grid, QWidget* parent = nullptr);

}  // namespace reports
