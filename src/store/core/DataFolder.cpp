/*
 * Guards the data folder around the record store by setting private permissions, clearing what an
 * interrupted process left, and replacing a group of files as one unit. A replacement moves
 * through a work folder inside the root: new files wait in "new", earlier ones are linked into
 * "old", and a small plan file records which way to go. Writing that plan is the turning point,
 * because recovery at start acts on it alone. Recovery has to come before the leftover cleanup,
 * which deletes work folders without reading their plans. A separate marker file shows whether the
 * previous use reached its ordinary end.
 */
#include "store/core/DataFolder.h"

#include "store/core/RecordStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {
namespace {

// Shared by creation, recovery and cleanup, so a changed prefix would leave folders made under the
// old one unnoticed. The leading dot also matters: readPlan refuses names starting with one, so a
// plan cannot name a work folder.
const char kWorkPrefix[] = ".replace-";
const char kUseFolder[] = "/.session";
const char kUseMarker[] = "/.session/in-use";

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Flushing a file does not make its name durable. A rename, link or unlink can still be lost in a
// power cut until the folder holding the entry is flushed too.
bool syncFolder(const QString& folder) {
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Uses lstat, so a link counts as existing even when its target is gone.
bool exists(const QString& path) {
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

bool tighten(const QString& path, bool folder) {
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0)
        return false;
    // chmod would follow the link and change a target that may lie outside the data folder, so
    // links count as done.
    if (S_ISLNK(st.st_mode))
        return true;
    const mode_t wanted = folder ? 0700 : 0600;
    // The mask keeps the setuid, setgid and sticky bits in the comparison: a folder at 02700
    // differs from 0700 and is changed, while one already at 0700 needs no chmod.
    return (st.st_mode & 07777) == wanted || ::chmod(native(path).constData(), wanted) == 0;
}

// A plan: the mode ("forward" or "back") and the names, one a line.
bool writePlan(const QString& work, const QString& mode, const QStringList& names) {
    // The text is written beside the plan and renamed over it, so a reader finds the previous plan
    // or the new one, never a mixture. This lets undoReplacement turn "forward" into "back" in one
    // step.
    const QString temp = work + QStringLiteral("/plan.new");
    const QString plan = work + QStringLiteral("/plan");
    const QByteArray text = (QStringList{mode} + names).join(QLatin1Char('\n')).toUtf8() + '\n';
    const int fd = ::open(native(temp).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Flushed before the rename, so that the final name cannot become durable ahead of its
    // contents. A short write counts as failure.
    bool ok = ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size() &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(native(temp).constData(), native(plan).constData()) == 0;
    return ok && syncFolder(work);
}

bool readPlan(const QString& work, QString* mode, QStringList* names) {
    QFile file(work + QStringLiteral("/plan"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The closing newline proves completeness: "forward\nsj.qh\nmr.qh\n" splits into four parts,
    // the last one empty. Without that empty part the text was cut off and is refused.
    if (lines.size() < 2 || !lines.last().isEmpty())
        return false;  // a plan is whole or it was never written
    lines.removeLast();
    *mode = lines.takeFirst();
    for (const QString& name : lines) {
        // Only plain names of files in the data folder itself.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
            return false;
    }
    *names = lines;
    return *mode == QLatin1String("forward") || *mode == QLatin1String("back");
}

// Can be repeated after an interruption: a name no longer present in "new" has already been moved
// into place and is passed over.
void rollForward(const QString& root, const QString& work, const QStringList& names) {
    for (const QString& name : names) {
        const QString fresh = work + QStringLiteral("/new/") + name;
        if (exists(fresh))
            std::rename(native(fresh).constData(), native(root + '/' + name).constData());
    }
    syncFolder(root);
}

void rollBack(const QString& root, const QString& work, const QStringList& names) {
    for (const QString& name : names) {
        const QString kept = work + QStringLiteral("/old/") + name;
        const QString live = root + '/' + name;
        if (exists(kept))
            std::rename(native(kept).constData(), native(live).constData());
        else
            ::unlink(native(live).constData());
    }
    syncFolder(root);
}

}  // namespace

bool secureDataFolder(const QString& root, QString* error) {
    // A direct mkdir makes the folder private from the start. mkpath is the fallback when parent
    // folders are missing too, and the tighten call below then sets the mode.
    if (!QFileInfo(root).isDir() && ::mkdir(native(root).constData(), 0700) != 0 &&
        !QDir().mkpath(root)) {
        *error = QStringLiteral("无法创建数据目录“%1”").arg(root);
        return false;
    }
    bool ok = tighten(root, true);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        // tighten stands before "&& ok" so that one failure does not stop the remaining entries
        // from being tightened.
        ok = tighten(info.filePath(), info.isDir() && !info.isSymLink()) && ok;
    }
    if (!ok)
        *error = QStringLiteral("无法把数据目录“%1”设为仅本用户可读写").arg(root);
    return ok;
}

QStringList setAsideForeignSideFiles(const QString& root, const QDateTime& now) {
    QStringList moved;
    const QString stamp = now.toString(QStringLiteral("yyyyMMddhhmmss"));
    for (const QString& name : QDir(root).entryList({QStringLiteral("*.qh")}, QDir::Files)) {
        for (const QString& side : foreignSideFiles(root + '/' + name)) {
            QString target = side + QStringLiteral(".bad-") + stamp;
            // Two moves within the same second would share a stamp, and rename would silently
            // overwrite the first. The second therefore ends in "-2", the next in "-3".
            for (int n = 2; exists(target); ++n)
                target = side + QStringLiteral(".bad-%1-%2").arg(stamp).arg(n);
            if (std::rename(native(side).constData(), native(target).constData()) == 0)
                moved << target;
        }
    }
    return moved;
}

bool isTemporaryName(const QString& name) {
    // The end anchor and exactly 32 lowercase hex digits keep ordinary names out: "sj.qh.new-1"
    // does not match.
    static const QRegularExpression temporary(QStringLiteral("\\.(new|unpack)-[0-9a-f]{32}$"));
    return temporary.match(name).hasMatch();
}

void removeLeftovers(const QString& root) {
    const QDir dir(root);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (isTemporaryName(name))
            QFile::remove(root + '/' + name);
    }
    // Work folders of restore, merge, unpack and a backup from a server.
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (name.startsWith(QLatin1String(kWorkPrefix)) ||
            name.startsWith(QLatin1String(".merge-")) ||
            name.startsWith(QLatin1String(".backup-")) ||
            name.startsWith(QLatin1String(".unpack-"))) {
            // removeTree refuses links, so a link with one of these prefixes stays where it is.
            removeTree(root + '/' + name);
        }
    }
}

void removeResultFiles(const QString& root) {
    for (const char* name : {"/cx.qh", "/cx1.qh"})
        ::unlink(native(root + QLatin1String(name)).constData());
}

QString makeReplacementFolder(const QString& root) {
    // Placed inside the root so that the links and renames of a commit stay on one file system,
    // where a rename swaps a name in one step. The "new" subfolder is left for the caller to make.
    QTemporaryDir work(root + QLatin1Char('/') + QLatin1String(kWorkPrefix) +
                       QStringLiteral("XXXXXX"));
    if (!work.isValid())
        return {};
    // The folder must outlive this local object, whose destructor would otherwise delete it.
    work.setAutoRemove(false);
    return work.path();
}

// A failure before the plan is written leaves the live files untouched. The work folder remains
// after success as well as failure, so the caller can still undo and must end with
// finishReplacement.
bool commitReplacement(const QString& root, const QString& work, const QStringList& names,
                       QString* error) {
    const QString old = work + QStringLiteral("/old");
    // Fails when "old" already exists, so a work folder serves for one commit only.
    if (::mkdir(native(old).constData(), 0700) != 0) {
        *error = QStringLiteral("无法创建文件夹“%1”").arg(old);
        return false;
    }
    // The files of before stay reachable, without a copy, until the replacement is done.
    for (const QString& name : names) {
        const QString live = root + '/' + name;
        // The link is a second name for the same contents, which survive when the live name is
        // later taken over. A file that did not exist gets no link, and that absence tells
        // rollBack to delete the new one.
        if (exists(live) &&
            ::link(native(live).constData(), native(old + '/' + name).constData()) != 0) {
            *error = QStringLiteral("无法保留文件“%1”").arg(live);
            return false;
        }
    }
    // The links must be durable before the plan that relies on them.
    if (!syncFolder(old) || !writePlan(work, QStringLiteral("forward"), names)) {
        *error = QStringLiteral("无法写出文件“%1”").arg(work + QStringLiteral("/plan"));
        return false;
    }
    // From here on the replacement is finished, if not now then at the next start.
    for (const QString& name : names) {
        const QString fresh = work + QStringLiteral("/new/") + name;
        if (std::rename(native(fresh).constData(), native(root + '/' + name).constData()) != 0) {
            *error = QStringLiteral("无法写出文件“%1”").arg(root + '/' + name);
            undoReplacement(root, work, names);
            return false;
        }
    }
    syncFolder(root);
    return true;
}

bool undoReplacement(const QString& root, const QString& work, const QStringList& names) {
    // The plan changes direction before any file moves; a start that still read "forward" would
    // put the remaining new files in place.
    if (!writePlan(work, QStringLiteral("back"), names))
        return false;
    rollBack(root, work, names);
    return true;
}

void finishReplacement(const QString& work) {
    // Without its plan a work folder is only scratch, whatever else it holds.
    ::unlink(native(work + QStringLiteral("/plan")).constData());
    // The plan's removal is made durable before the tree goes. If a "back" plan outlived part of
    // "old", recovery would take the missing links for files that were new and delete the live
    // ones.
    syncFolder(work);
    removeTree(work);
}

void recoverReplacements(const QString& root) {
    const QDir dir(root);
    for (const QString& name :
         dir.entryList({QLatin1String(kWorkPrefix) + QLatin1Char('*')},
                       QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        const QString work = root + '/' + name;
        QString mode;
        QStringList names;
        if (readPlan(work, &mode, &names)) {
            if (mode == QLatin1String("forward"))
                rollForward(root, work, names);
            else
                rollBack(root, work, names);
        }
        // Runs for folders without a readable plan too; those never reached the point of replacing
        // a live file.
        finishReplacement(work);
    }
}

bool beginUse(const QString& root, bool* endedNormally, QString* error) {
    const QString folder = root + QLatin1String(kUseFolder);
    const QString marker = root + QLatin1String(kUseMarker);
    *endedNormally = !exists(marker);
    // An existing folder is normal, since endUse removes only the marker inside it.
    if (::mkdir(native(folder).constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("无法创建文件夹“%1”").arg(folder);
        return false;
    }
    // Opened without O_EXCL, so a marker left by a killed run is reused; its presence was noted
    // above, before this call could create it.
    const int fd =
        ::open(native(marker).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Durable before the first write to a record file, or a power cut could hide that the
    // files were in use.
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    ok = (fd < 0 || ::close(fd) == 0) && ok;
    // Two folders are flushed because two entries may be new: the marker in its subfolder, and the
    // subfolder in the root.
    if (!ok || !syncFolder(folder) || !syncFolder(root)) {
        *error = QStringLiteral("无法写入文件“%1”").arg(marker);
        return false;
    }
    return true;
}

// Belongs after the last record write. If the removal is lost in a power cut, the next start
// merely treats the use as not ended normally.
void endUse(const QString& root) {
    ::unlink(native(root + QLatin1String(kUseMarker)).constData());
    syncFolder(root + QLatin1String(kUseFolder));
}

bool removeTree(const QString& path) {
    const QFileInfo info(path);
    // isDir follows links, so a link to a folder needs its own test. A missing path also answers
    // false.
    if (info.isSymLink() || !info.isDir())
        return false;
    // QDir::removeRecursively removes links inside as links, never what they point to.
    return QDir(path).removeRecursively();
}

}  // namespace store
