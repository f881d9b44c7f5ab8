#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Restoring a package over the data folder, all or nothing, also when the process is killed.
namespace exchange {

// The names of the data folder that a backup holds and a restore writes: the record files, the
// register layout and the damaged files moved aside beside them.
bool isRestorableName(const QString& name);
// The change log and logs kept aside: carried by a backup, never written by a restore.
bool isChangeLogName(const QString& name);

class DataRestore {
public:
    explicit DataRestore(QString dataRoot);
    ~DataRestore();
    DataRestore(const DataRestore&) = delete;
    DataRestore& operator=(const DataRestore&) = delete;

    // Unpacks the package into a private folder inside the data folder and checks every file
    // (each record file opens read-only, passes the integrity check and has its own fields).
    // The data folder is unchanged. Empty on success, otherwise the reason; `unreadable` tells
    // a package that cannot be read at all.
    QString prepare(const QString& packagePath, bool* unreadable);
    // Replaces the data files by the checked ones; the next start finishes it after a kill.
    QString commit();
    // After a commit: the data files of before come back.
    bool undo();
    // The restore is over (done, undone or refused): the work folder goes.
    void finish();
    QStringList names() const { return m_names; }
    // After prepare: the checked file of that name, waiting to replace the data folder's.
    QString stagedFile(const QString& name) const;
    // After prepare: the names that `elsewhere` takes are left out of the data folder's
    // replacement (their records go somewhere else) and answered; the rest stay.
    QStringList setAside(const std::function<bool(const QString&)>& elsewhere);

private:
    QString m_root;
    QString m_work;
    QStringList m_names;
};

}  // namespace exchange
