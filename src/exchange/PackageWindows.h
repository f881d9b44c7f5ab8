#pragma once

#include "ui/Platform.h"

#include <QDialog>

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace app {
class Context;
}
namespace record {
class MainWindow;
}

namespace exchange {

// The layout the three package windows share: a path box with its file dialog, a progress
// bar, an action button and a close button.
class PackageWindow : public QDialog {
    Q_OBJECT
public:
    QString path() const;
    void setPath(const QString& path);
    int progress() const;
    // The pick button: the file dialog's answer goes into the path box, whatever it is.
    void pickFile();

protected:
    struct Names {
        const char* window;
        const char* caption;
        const char* outerBox;
        const char* innerBox;
        const char* innerCaption;
        const char* pathBox;
        const char* pickButton;
        const char* progressBar;
        const char* actionButton;
        const char* actionCaption;
        const char* closeButton;
    };
    PackageWindow(app::Context& context, record::MainWindow& window, const Names& names,
                  ui::FileDialogRequest dialog, QWidget* parent);

    void setProgress(int value);
    // Stops the buttons while an operation runs (pending events are let through).
    void setBusy(bool busy);
    // Opens bb, mr, id, yh and sj again, in that order; sj is current afterwards.
    bool reopenDataFiles(QString* error);
    // True when a file at `path` would be the data folder or lie inside it (links followed).
    bool insideDataFolder(const QString& path) const;
    // "共有" + count + "条记录！" under the record form.
    void showRecordTotal();
    QString workingFolder() const;
    void pump();
    // True when the shared records are on a database server rather than in the data folder.
    bool onServer() const;
    // Packs the desk's data as a backup of the data folder holds it: the desk's own files of
    // the folder beside the shared tables, read from the server in one snapshot as the same
    // record files. Empty on success, otherwise the message.
    QString packServerData(const QString& packagePath);
    // The shared tables read anew, "sj" current afterwards. False with the reason.
    bool refreshSharedTables(QString* error);

    app::Context& m_context;
    record::MainWindow& m_window;

private:
    ui::FileDialogRequest m_dialog;
    QLineEdit* m_path = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_pick = nullptr;
    QPushButton* m_action = nullptr;
    QPushButton* m_close = nullptr;
};

class BackupWindow : public PackageWindow {
    Q_OBJECT
public:
    BackupWindow(app::Context& context, record::MainWindow& window, QWidget* parent = nullptr);
    // 按钮17: packs the data folder into the chosen file and checks what was written.
    void BackupData();
};

class RestoreWindow : public PackageWindow {
    Q_OBJECT
public:
    RestoreWindow(app::Context& context, record::MainWindow& window, QWidget* parent = nullptr);
    // 按钮21: unpacks and checks the package beside the data, keeps the current data in a
    // package beside the data folder, then replaces the data files all or nothing.
    void RestoreData();
    // The package the last restore kept the replaced data in.
    QString safetyPackage() const { return m_safetyPackage; }

private:
    // The restore when the records are on a database server: administrators only, after a
    // question naming the server; the shared tables are replaced in one server transaction.
    void restoreOnServer(const QString& package);
    // A new file beside the data folder for the data a restore replaces.
    QString safetyPackagePath() const;
    // Shows the data as it is now, however the restore ended; true when the package could not
    // be read at all, which it has then told.
    bool showDataAfterRestore(const QString& refused, bool unreadable);
    QString m_safetyPackage;
};

class MergeWindow : public PackageWindow {
    Q_OBJECT
public:
    MergeWindow(app::Context& context, record::MainWindow& window, QWidget* parent = nullptr);
    // 按钮21: appends every birth record of the package to "sj".
    void MergeData();
};

}  // namespace exchange
