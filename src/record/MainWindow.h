#pragma once

#include "app/Context.h"
#include "record/RecordListModel.h"
#include "record/core/RecordOperations.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMainWindow>
#include <QSet>
#include <QVector>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;

namespace store {
class Record;
}
namespace store::server {
class PgConnection;
class PgListener;
}  // namespace store::server

namespace record {

class RecordForm;

// The record form: menus, toolbar, status bar and clock, and the birth record's controls.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class Parent { Mother, Father };

    explicit MainWindow(app::Context& context, QWidget* parent = nullptr);
    ~MainWindow() override;

    app::Context& context() const { return m_context; }
    RecordForm* form() const { return m_form; }

    // Toolbar entry n counted from 0, separators included (6, 11, 14, 18).
    QAction* toolbarButton(int index) const;
    // The menu item with this caption in the top-level menu with this title ("文件(&F)").
    QAction* menuItem(const QString& menu, const QString& item) const;
    QMenu* menu(const QString& title) const;
    // Text of status pane n (0 counter, 1 operator, 2 clock).
    QString statusPane(int index) const;
    void setStatusPane(int index, const QString& text);

    // Runs the toolbar entry n as a click on it would; the entry's caption decides what runs.
    void dispatchToolbar(int index);
    void ExitCommand();

    // Writes the clock pane from the platform's clock.
    void tickClock();

    // The form's refresh operations, used by every feature that changes the records.
    void ShowCurrentRecord();
    void RefreshRecordList();
    // The list after a change the caller knows: only the row concerned is read again.
    void RefreshRecordList(RecordListModel::Change change, int row);
    void ShowRecordCounter();
    // The label 提示3.
    void setHint(const QString& text);
    QString hint() const;
    // Settles an edited or new record before the caller moves away: asks whether to save it.
    // False when the user chose to save and the save was refused; the caller then stays.
    bool ConfirmPendingChanges();

    // Editing.
    void EnterModifyMode();
    // The current operator may change the shown record (enters it, or is an administrator).
    bool MayChangeRecord();
    void SaveCommand();
    bool AddRecord();
    bool SaveModifiedRecord();
    void DeriveParentAge(Parent parent);
    bool CheckIdNumberLength(Parent parent);

    // Moving and removing.
    void GoFirst();
    void GoPrevious();
    void GoNext();
    void GoLast();
    // A click on row r of the record list (record r + 1).
    void listRowChosen(int row);
    void DeleteCommand(bool fromMenu);
    void DeleteCurrentRecord();
    void UndoEdit();

    // Adding: settles pending changes and prepares the form from the template; false when the
    // pending changes could not be saved. StartAdding then sets the mode "新增".
    bool BeginNewRecord();
    void StartAdding();
    void openTemplateWindow();
    void openAboutWindow();
    // 操作日志 and the history of the shown record: administrators only.
    void openChangeLog();
    void openRecordHistory();

    // Pane 1 while query results are shown.
    QString resultsMarker() const;
    // Query results are browsed instead of all records.
    bool inResults() const { return m_operations.resultsMode(); }
    // Enters or leaves results mode; pane 1 shows the marker or the operator.
    void setResultsMode(bool on);
    RecordOperations& operations() { return m_operations; }

    // On a shared server: takes in the tables other desks changed, as far as the form allows
    // now (not while a dialog is open, and the birth records not while a record is modified);
    // what waits is taken in at a later tick.
    void takeInServerChanges();

signals:
    // A right button press on the window's own surface (not on a control).
    void surfaceRightClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool datesParse();
    void moveBy(RecordOperations::Move to, const QString& edgeText);
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void connectChangeTracking();
    bool askExit();
    void runFeature(const char* command);
    static bool administratorOnly(const char* command);
    bool mayRunAdministratorCommand();

    app::EditMode mode() const;
    void setMode(app::EditMode mode);
    bool idle() const { return mode() == app::EditMode::Idle; }
    // Enables the editing, moving and print commands as the column of this mode says.
    void applyCommands(app::EditMode column);
    QString storedText(const QString& field) const;
    Operator currentOperator() const;
    void afterRecordAdded();
    // The idle form after adding or modifying ends.
    void endEditing();
    // Highlights the list row of the store's current record when the list holds its file.
    void showListHighlight();
    void endResultsTexts();
    void enterIfDiffers(const QString& field, const QString& value);
    void typed();
    void categoryBoxLeft();
    void voidBoxClicked();
    void reissueBoxClicked();
    void showMessage(const QString& text, int flags, const QString& title = {});
    // Following other desks on a shared server.
    void followServer();
    void listenToServer();
    void followTick();
    // The list, the counter and (when idle) the form after the birth records changed elsewhere.
    void showOtherDesksChanges(int count, int number, bool recordChanged);
    static QVariantList recordState(const store::Record* record);
    // After a write refused because another desk changed the record: the form shows the record
    // as stored now, idle.
    void showChangedElsewhere();

    app::Context& m_context;
    RecordForm* m_form = nullptr;
    QToolBar* m_toolbar = nullptr;
    QVector<QAction*> m_toolbarButtons;
    // The toolbar button and 文件 menu item of each command whose state the edit mode sets.
    QHash<int, QAction*> m_commandButtons;
    QHash<int, QAction*> m_commandItems;
    QVector<QLabel*> m_panes;
    QTimer* m_clock = nullptr;
    RecordOperations m_operations;
    QString m_listAlias;  // the file the record list was filled from
    int m_listRow = -1;   // the highlighted row: the record the form shows
    int m_filling = 0;    // the program is setting controls: no edit to detect
    bool m_exitConfirmed = false;
    std::unique_ptr<store::server::PgConnection> m_listenLink;
    std::unique_ptr<store::server::PgListener> m_listener;
    bool m_listenBroken = false;
    QDeadlineTimer m_nextServerTry;  // after a failure, the server is not asked again before
    QSet<QString> m_pendingTables;   // changed elsewhere, not yet taken in
    QTimer* m_followTimer = nullptr;
    QDeadlineTimer m_nextSettleTry;  // the change log is not tried again before
};

}  // namespace record
