#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The data folder as a whole: who may read it, what a killed process left in it, and
// replacing its files all or nothing.
namespace store {

// Creates the folder when missing; the folder and its subfolders become 0700 and every file
// in them 0600 (links are not followed). False with the reason when that fails.
bool secureDataFolder(const QString& root, QString* error);

// Moves the SQLite side files that the program never leaves (see foreignSideFiles) beside the
// record files of the folder aside as <name>.bad-<yyyyMMddhhmmss>, so that none is rolled back
// blindly. Answers the paths they were moved to.
QStringList setAsideForeignSideFiles(const QString& root, const QDateTime& now);

// Removes the temporary files and work folders that a process killed in the middle of a write
// left in the folder. Run after recoverReplacements.
void removeLeftovers(const QString& root);
// A temporary file of the store's or the package's writes (<name>.new-<id>, <name>.unpack-<id>):
// never part of the data, so never packed.
bool isTemporaryName(const QString& name);

// Removes the query result files cx.qh and cx1.qh. They are rebuilt by every query and not
// flushed to disk, so after a run that did not end normally they may be incomplete.
void removeResultFiles(const QString& root);

// Replacing files of the data folder all or nothing. The new files wait, checked, in
// <work>/new/<name>; <work> is a private folder ".replace-*" inside the folder, made by
// makeReplacementFolder. Before the first file is replaced, the files it replaces are linked
// into <work>/old and a plan is written, so that a replacement cut short by a kill is finished
// at the next start (recoverReplacements).
QString makeReplacementFolder(const QString& root);
bool commitReplacement(const QString& root, const QString& work, const QStringList& names,
                       QString* error);
// After a commit: the files of before come back, and files that were not there go.
bool undoReplacement(const QString& root, const QString& work, const QStringList& names);
// After a commit or when nothing was committed: the work folder goes.
void finishReplacement(const QString& work);
// At start: finishes every replacement whose plan was written, undoes one that was being
// undone, and removes the work folders.
void recoverReplacements(const QString& root);

// Marks the folder in use until endUse: a marker, in a hidden subfolder that no backup packs,
// made durable before any record file is opened and removed at an ordinary end. A marker
// still there at the next start says the last use ended otherwise (killed, crashed, power
// lost): `endedNormally` tells which. False with the reason when the marker cannot be made.
bool beginUse(const QString& root, bool* endedNormally, QString* error);
void endUse(const QString& root);

// Removes a folder and everything in it without following any link; a link itself is
// refused.
bool removeTree(const QString& path);

}  // namespace store
