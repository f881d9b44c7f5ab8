/*
 * Decides which folder the program works in and creates it when needed. currentDataRootInputs
 * gathers the process's surroundings into a plain struct, and chooseWorkingFolder picks from that
 * struct, looking at the disk only for existing data files. makeWorkingFolder then turns the
 * chosen path into a folder.
 */
#include "app/core/DataRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <cerrno>

namespace app {

QString desktopEntryName() {
    return QStringLiteral(BIRTHDESK_APP_ID);
}

bool holdsProgramData(const QString& folder) {
    // A "data" folder of something else must not become ours: the program would make every
    // file in it private and add its own files beside them.
    const QDir data(QDir(folder).filePath(QStringLiteral("data")));
    // One of these names as a regular file is enough; a folder of the same name does not count.
    for (const char* name : {"sj.qh", "yh.qh", "mr.qh", "bb.qh", "id.qh", "sjback.qh"}) {
        if (QFileInfo(data.filePath(QString::fromLatin1(name))).isFile())
            return true;
    }
    return false;
}

// The order of the cases is the precedence: the explicit setting, then the current folder when the
// program is not installed or its data is already there, then the user's data folder. A relative
// setting "x" with current folder /srv gives /srv/x.
QString chooseWorkingFolder(const DataRootInputs& inputs) {
    const QDir current(inputs.currentFolder);
    if (!inputs.homeSetting.isEmpty())
        return QDir::cleanPath(current.absoluteFilePath(inputs.homeSetting));
    if (!inputs.installed || holdsProgramData(inputs.currentFolder))
        return QDir::cleanPath(current.absolutePath());
    // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
    QString base = inputs.xdgDataHome;
    // With no usable XDG folder and home /home/u the result is /home/u/.local/share/birthdesk;
    // without an absolute home either, the current folder is used.
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        if (inputs.userHome.isEmpty() || QDir::isRelativePath(inputs.userHome))
            return QDir::cleanPath(current.absolutePath());
        base = inputs.userHome + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(base + QStringLiteral("/birthdesk"));
}

bool isInstalledExecutable(const QString& executable) {
    // Resolving symbolic links first means the real location is judged, not that of a link; a
    // missing file gives an empty path and answers false.
    const QFileInfo program(QFileInfo(executable).canonicalFilePath());
    if (!program.isFile())
        return false;
    QDir bin = program.dir();
    if (bin.dirName() != QLatin1String("bin") || !bin.cdUp())
        return false;
    // After cdUp, bin is the prefix: /usr/bin/prog looks below /usr/share/applications.
    return QFileInfo(bin.filePath(QStringLiteral("share/applications/") + desktopEntryName() +
                                  QStringLiteral(".desktop")))
        .isFile();
}

DataRootInputs currentDataRootInputs() {
    DataRootInputs inputs;
    inputs.currentFolder = QDir::currentPath();
    inputs.installed = isInstalledExecutable(QCoreApplication::applicationFilePath());
    inputs.homeSetting = qEnvironmentVariable("BIRTHDESK_HOME");
    inputs.xdgDataHome = qEnvironmentVariable("XDG_DATA_HOME");
    inputs.userHome = qEnvironmentVariable("HOME");
    return inputs;
}

bool makeWorkingFolder(const QString& folder, QString* error) {
    // An existing folder is accepted as it is, its permissions unchanged.
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    const QByteArray path = QFile::encodeName(folder);
    bool made = QFileInfo(parent).isDir() || QDir().mkpath(parent);
    if (made && ::mkdir(path.constData(), 0700) == 0) {
        // Whatever the umask, the folder of the user's records is the user's alone.
        made = ::chmod(path.constData(), 0700) == 0;
    } else {
        // If made is still true here, mkdir has just failed and errno is its own. EEXIST with a
        // folder in place means another process created it in between, which counts as success.
        made = made && errno == EEXIST && QFileInfo(folder).isDir();
    }
    if (!made)
        *error = QStringLiteral("无法创建工作目录“%1”").arg(QDir::toNativeSeparators(folder));
    return made;
}

}  // namespace app
