#pragma once

#include <QDateTime>
#include <QString>

namespace store {
class DataPaths;
}

namespace app {

// Makes the data folder ready before any record file is opened: created 0700 with every file
// in it 0600; a restore cut short finished or undone; temporary files of killed writes removed;
// SQLite side files the program never leaves moved aside. Answers false with the reason when
// the folder cannot be made private; `notice` gets what the user must be told (empty when
// nothing).
bool prepareDataFolder(const store::DataPaths& paths, const QDateTime& now, QString* notice,
                       QString* error);

}  // namespace app
