#pragma once

#include <QMainWindow>
#include <QVector>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;

namespace app {
class Context;
}

namespace record {

// The record form: menus, toolbar, status bar and clock, and the birth record's controls.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(app::Context& context, QWidget* parent = nullptr);
    ~MainWindow() override;

    app::Context& context() const { return m_context; }

    // Toolbar entry n counted from 0, separators included (6, 11, 14, 18).
    QAction* toolbarButton(int index) const;
    // The menu item with this caption in the top-level menu with this title ("文件(&F)").
    QAction* menuItem(const QString& menu, const QString& item) const;
    QMenu* menu(const QString& title) const;
    // Text of status pane n (0 counter, 1 operator, 2 clock).
    QString statusPane(int index) const;
    void setStatusPane(int index, const QString& text);

    // Runs the toolbar entry with this caption, as a click on it would.
    void dispatchToolbar(int index);
    void ExitCommand();

    // Writes the clock pane from the platform's clock.
    void tickClock();

    // The form's refresh operations, used by every feature that changes the records.
    void ShowCurrentRecord();
    void RefreshRecordList();
    void ShowRecordCounter();
    // The label 提示3.
    void setHint(const QString& text);
    // Settles an edited record before the program ends or moves away; false cancels.
    bool ConfirmPendingChanges();

signals:
    // A right button press on the window's own surface (not on a control).
    void surfaceRightClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    bool askExit();
    void runFeature(const char* command);

    app::Context& m_context;
    QToolBar* m_toolbar = nullptr;
    QVector<QAction*> m_toolbarButtons;
    QVector<QLabel*> m_panes;
    QTimer* m_clock = nullptr;
    bool m_exitConfirmed = false;
};

}  // namespace record
