#pragma once

#include <QString>

namespace app {

// What decides which folder holds the program's data folder "data".
struct DataRootInputs {
    QString currentFolder;   // the folder the program was started in
    bool installed = false;  // the program runs from an installed package, not a build tree
    QString homeSetting;     // BIRTHDESK_HOME; empty when unset
    QString xdgDataHome;     // XDG_DATA_HOME; empty when unset
    QString userHome;        // HOME
};

// The working folder, the one folder whose "data" every feature uses: the folder named by
// BIRTHDESK_HOME; else, for an installed program, the folder it was started in when that
// already holds the program's data, otherwise the user's own data folder
// ($XDG_DATA_HOME/birthdesk, ~/.local/share/birthdesk by default); else the folder it was
// started in. Answers an absolute, clean path.
QString chooseWorkingFolder(const DataRootInputs& inputs);

// Whether `folder`/data holds a record file of the program (not just any folder named data).
bool holdsProgramData(const QString& folder);

// Whether `executable` is the installed program: <prefix>/bin/birthdesk with the desktop
// entry installed under the same prefix. A build tree has no such entry beside it.
bool isInstalledExecutable(const QString& executable);

// The file name of the desktop entry (without ".desktop"), also the icon's name.
QString desktopEntryName();

// The inputs of this process: its environment, its current folder and its executable.
DataRootInputs currentDataRootInputs();

// Makes the working folder when it is missing, private to the user (0700) with its parents;
// an existing folder is left as it is. Answers false with the reason in `error`.
bool makeWorkingFolder(const QString& folder, QString* error);

}  // namespace app
