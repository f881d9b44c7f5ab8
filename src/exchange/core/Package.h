#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The backup package: every file of a folder and its subfolders in one file.
//
// Byte form: a sequence of values, each a 4-byte little-endian length and that many bytes:
// the file count as decimal text, then one stored name per file (the GBK bytes of the path
// relative to the packed folder's parent, "\" between parts), then one stored content per
// file (the file's bytes, zlib-compressed), in the order of the folder walk.
namespace exchange {

// One file of a package, as read back.
struct PackageEntry {
    QString relativePath;  // "/" between parts
    QByteArray content;
};

// Packs `folder` into `packagePath`; empty on success, otherwise the message. The package is
// written to a private temporary file, flushed, read back and checked against the files, and
// only then renamed into place, so a failed pack leaves any old one as it was.
// `pump` runs once per folder of the walk so that a window stays responsive.
QString PackFolder(const QString& folder, const QString& packagePath, bool overwrite,
                   const std::function<void()>& pump = {});

// Writes every file of the package at targetFolder + relative path; empty on success,
// otherwise the message. The whole package is read, checked and unpacked into a private folder
// before any file of the target is touched; a damaged package, one naming a path outside the
// target or an SQLite side file changes nothing and leaves no trace.
// Each file is flushed to disk before it replaces its target, unless `flush` is off (for a
// scratch folder that is thrown away afterwards).
QString UnpackPackage(const QString& packagePath, const QString& targetFolder, bool overwrite,
                      bool flush = true);

// What to do with one entry of a package being staged.
enum class EntryUse { Write, Skip, Refuse };
using EntryFilter = std::function<EntryUse(const QString& relativePath)>;

// Reads and checks the whole package, writing the entries the filter takes below `folder`
// (a private folder of the caller) as new 0600 files. An entry may inflate to no more than
// the free space of the disk allows; memory stays small whatever the package claims. Empty on
// success (`written` gets the relative paths); otherwise the message, the files written so
// far removed, and `refused` names an entry the filter refused.
QString stagePackage(const QString& packagePath, const QString& folder, const EntryFilter& filter,
                     bool flush, QStringList* written, QString* refused = nullptr);

// An SQLite journal, WAL or shared-memory file: never taken from a package.
bool isSqliteSideFile(const QString& relativePath);

// Reads and decodes a whole package into memory; false for a damaged or hostile one.
bool readPackage(const QString& packagePath, QList<PackageEntry>* entries);

// True when the package holds exactly the files of `folder` as they are now (the package
// itself left aside when it lies inside the folder).
bool matchesFolder(const QString& packagePath, const QString& folder);

// Creates every missing folder of the path.
bool MakePath(const QString& path);

// The files PackFolder would pack, in walk order (absolute paths).
QStringList walkFolder(const QString& folder, const std::function<void()>& pump = {});

}  // namespace exchange
