/*
 * Runs the data folder's start-up steps in a fixed order: permissions, interrupted replacements,
 * leftovers, then foreign side files. Only the first step can stop the sequence; in that case
 * notice is left untouched.
 */
#include "app/StartUp.h"

#include "store/core/DataFiles.h"
#include "store/core/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace app {

bool prepareDataFolder(const store::DataPaths& paths, const QDateTime& now, QString* notice,
                       QString* error) {
    const QString root = paths.root();
    if (!store::secureDataFolder(root, error))
        return false;
    store::recoverReplacements(root);
    store::removeLeftovers(root);
    // The temporary file of a safety package that a kill cut short, beside the data folder.
    static const QRegularExpression partial(
        QStringLiteral("^data-before-restore-\\d{14}(-\\d+)?\\.cssj\\.[A-Za-z0-9]{6}$"));
    // These files lie in the parent folder, among files of others, so the anchored pattern must
    // match the whole name: "data-before-restore-20240102030405-2.cssj.aB3xY9" is removed, while
    // the same name ending in ".cssj" stays.
    const QString parent = QFileInfo(root).absolutePath();
    for (const QString& name : QDir(parent).entryList(QDir::Files | QDir::Hidden)) {
        if (partial.match(name).hasMatch())
            QFile::remove(parent + QLatin1Char('/') + name);
    }
    const QStringList moved = store::setAsideForeignSideFiles(root, now);
    notice->clear();
    if (!moved.isEmpty()) {
        *notice = QStringLiteral("数据目录中有不是本程序留下的日志文件，已移到一旁，没有使用：\n") +
                  QDir::toNativeSeparators(moved.join(QLatin1Char('\n')));
    }
    return true;
}

}  // namespace app
