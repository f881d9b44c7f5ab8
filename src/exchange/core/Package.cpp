#include "exchange/core/Package.h"

#include "store/core/DataFolder.h"
#include "store/core/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <zlib.h>

#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace exchange {
namespace {

// What the entries read into memory may inflate to before the package counts as hostile (a few
// bytes of zlib can claim gigabytes); only readPackage holds entries in memory.
constexpr qint64 kMaxInMemoryBytes = qint64(4) << 30;
// Room left on the disk after an unpack, for the program's own writes.
constexpr qint64 kSpareBytes = qint64(64) << 20;
constexpr qint64 kMaxValueBytes = std::numeric_limits<quint32>::max();
// A stored name is a short path; a longer one is damage.
constexpr quint32 kMaxNameBytes = 4096;
constexpr qsizetype kChunk = 1 << 16;

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}
QString capitals(const QString& path) {
    return shown(path).toUpper();
}

QString readFailed(const QString& path) {
    return QStringLiteral("读取文件") + capitals(path) + QStringLiteral("失败！");
}
QString writeFailed(const QString& path) {
    return QStringLiteral("写出文件") + capitals(path) + QStringLiteral("失败！");
}
QString folderFailed(const QString& path) {
    return QStringLiteral("创建文件夹") + capitals(path) + QStringLiteral("失败！");
}
QString createFailed(const QString& path) {
    return QStringLiteral("创建文件") + capitals(path) + QStringLiteral("失败！");
}
QString alreadyThere(const QString& path) {
    return QStringLiteral("文件") + shown(path) + QStringLiteral("已经存在。");
}

// Writes the file's bytes, zlib-compressed, as one value: a length of 0 first, the stream a piece
// at a time, then the real length over the 0. Memory stays small whatever the file's size.
bool writeCompressed(QFileDevice& out, QFile& file) {
    const qint64 at = out.pos();
    const char zero[4] = {0, 0, 0, 0};
    if (out.write(zero, 4) != 4)
        return false;
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    QByteArray in(kChunk, Qt::Uninitialized);
    QByteArray packed(kChunk, Qt::Uninitialized);
    bool ok = true;
    int rc = Z_OK;
    while (ok && rc != Z_STREAM_END) {
        int flush = Z_NO_FLUSH;
        if (z.avail_in == 0) {
            const qint64 got = file.read(in.data(), in.size());
            if (got < 0) {
                ok = false;
                break;
            }
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = static_cast<uInt>(got);
            if (got == 0)
                flush = Z_FINISH;
        }
        // Once the file is read through, every call finishes the stream.
        if (file.atEnd())
            flush = Z_FINISH;
        z.next_out = reinterpret_cast<Bytef*>(packed.data());
        z.avail_out = static_cast<uInt>(packed.size());
        rc = deflate(&z, flush);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            ok = false;
            break;
        }
        const qsizetype produced = packed.size() - static_cast<qsizetype>(z.avail_out);
        ok = out.write(packed.constData(), produced) == produced;
    }
    const qint64 total = static_cast<qint64>(z.total_out);
    deflateEnd(&z);
    // The value's length is 32 bits: a file that packs larger cannot be stored.
    if (!ok || total > kMaxValueBytes || file.error() != QFileDevice::NoError)
        return false;
    const auto n = static_cast<quint32>(total);
    const char length[4] = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                            static_cast<char>((n >> 16) & 0xff), static_cast<char>(n >> 24)};
    const qint64 end = out.pos();
    return out.seek(at) && out.write(length, 4) == 4 && out.seek(end);
}

bool writeValue(QIODevice& device, const QByteArray& value) {
    if (value.size() > kMaxValueBytes)
        return false;
    const auto n = static_cast<quint32>(value.size());
    const char length[4] = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                            static_cast<char>((n >> 16) & 0xff), static_cast<char>(n >> 24)};
    return device.write(length, 4) == 4 && device.write(value) == value.size();
}

using Sink = std::function<bool(const char* data, qsizetype size)>;

// Reads the framed values of a package from its file, a piece at a time: memory stays small
// whatever the package claims.
class PackageReader {
public:
    explicit PackageReader(const QString& path) : m_file(path) {}
    bool open() {
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        m_size = m_file.size();
        return true;
    }
    qint64 remaining() const { return m_size - m_file.pos(); }
    bool atEnd() const { return remaining() == 0; }

    bool small(QByteArray* value, quint32 max) {
        quint32 n = 0;
        if (!length(&n) || n > max)
            return false;
        *value = m_file.read(n);
        return value->size() == static_cast<qsizetype>(n);
    }

    // Inflates the next value into `sink`; the zlib stream must end exactly with the value,
    // its check value must match and it may not give more than `budget` bytes (-1: as much as
    // zlib can give for its length).
    bool inflateNext(qint64 budget, const Sink& sink) {
        quint32 n = 0;
        if (!length(&n))
            return false;
        // No budget: what zlib can give at most for that many bytes (1032 to 1), so any real
        // stream passes and a hostile one costs no more than its own size in work.
        if (budget < 0)
            budget = static_cast<qint64>(n) * 1032 + kChunk;
        qint64 left = n;
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            return false;
        QByteArray in(kChunk, Qt::Uninitialized);
        QByteArray out(kChunk, Qt::Uninitialized);
        qint64 total = 0;
        bool ok = false;
        while (true) {
            if (z.avail_in == 0 && left > 0) {
                const qint64 got = m_file.read(in.data(), std::min<qint64>(left, kChunk));
                if (got <= 0)
                    break;
                left -= got;
                z.next_in = reinterpret_cast<Bytef*>(in.data());
                z.avail_in = static_cast<uInt>(got);
            }
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            const qsizetype produced = out.size() - static_cast<qsizetype>(z.avail_out);
            total += produced;
            if (total > budget || (produced > 0 && !sink(out.constData(), produced)))
                break;
            if (rc == Z_STREAM_END) {
                ok = z.avail_in == 0 && left == 0;
                break;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                break;
            // No progress and nothing more to read: the stream is cut short.
            if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0)
                break;
        }
        inflateEnd(&z);
        return ok;
    }

private:
    bool length(quint32* n) {
        unsigned char b[4];
        if (remaining() < 4 || m_file.read(reinterpret_cast<char*>(b), 4) != 4)
            return false;
        *n = b[0] | (b[1] << 8) | (b[2] << 16) | (quint32(b[3]) << 24);
        return static_cast<qint64>(*n) <= remaining();
    }
    QFile m_file;
    qint64 m_size = 0;
};

// The relative path of a stored name, or nothing when the name could lead outside the
// target folder or is not a clean GBK path.
std::optional<QString> safeRelativePath(const QByteArray& stored) {
    if (stored.isEmpty() || stored.contains('\0'))
        return std::nullopt;
    const QString text = store::fromGbk(stored);
    const auto back = store::toGbk(text);
    if (!back || *back != stored)
        return std::nullopt;
    const QStringList parts = text.split(QLatin1Char('\\'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            part.contains(QLatin1Char('/')) || part.contains(QLatin1Char(':'))) {
            return std::nullopt;
        }
    }
    return parts.join(QLatin1Char('/'));
}

// Reads the count and the names; false for a damaged or hostile package.
bool readNames(PackageReader& reader, QStringList* paths, QList<QByteArray>* stored = nullptr) {
    QByteArray countText;
    if (!reader.small(&countText, 9) || countText.isEmpty())
        return false;
    for (char c : countText) {
        if (c < '0' || c > '9')
            return false;
    }
    const qint64 count = countText.toLongLong();
    // Every value takes at least its four length bytes.
    if (count * 8 > reader.remaining())
        return false;
    QSet<QString> names;
    for (qint64 i = 0; i < count; ++i) {
        QByteArray name;
        if (!reader.small(&name, kMaxNameBytes))
            return false;
        const auto path = safeRelativePath(name);
        if (!path || names.contains(*path))
            return false;
        names.insert(*path);
        paths->append(*path);
        if (stored)
            stored->append(name);
    }
    // A file may not stand where another file needs a folder.
    for (const QString& path : *paths) {
        for (qsizetype at = path.indexOf(QLatin1Char('/')); at >= 0;
             at = path.indexOf(QLatin1Char('/'), at + 1)) {
            if (names.contains(path.left(at)))
                return false;
        }
    }
    return true;
}

void walk(const QString& folder, const std::function<void()>& pump, QStringList* paths) {
    if (pump)
        pump();
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QDir dir(base);
    for (const QString& name :
         dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        // A write under way or cut short leaves its temporary file; it is no part of the data.
        if (!store::isTemporaryName(name))
            paths->append(base + name);
    }
    for (const QString& name : dir.entryList(
             QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
        if (!name.startsWith(QLatin1Char('.')))
            walk(base + name, pump, paths);
    }
}

qsizetype prefixLength(const QString& folder) {
    // Paths are relative to the folder's parent, or to the folder itself when it is given
    // with a trailing separator.
    if (folder.endsWith(QLatin1Char('/')))
        return folder.size();
    return folder.lastIndexOf(QLatin1Char('/')) + 1;
}

bool syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// True when the package at `package` holds exactly `paths` (relative from `prefix`) with
// their present contents.
bool holdsFiles(const QString& package, const QStringList& paths, qsizetype prefix) {
    PackageReader reader(package);
    QStringList names;
    if (!reader.open() || !readNames(reader, &names) || names.size() != paths.size())
        return false;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (names[i] != paths[i].mid(prefix))
            return false;
    }
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QByteArray expected;
        const bool same = reader.inflateNext(file.size(), [&](const char* data, qsizetype size) {
            expected = file.read(size);
            return expected.size() == size && memcmp(expected.constData(), data, size) == 0;
        });
        if (!same || !file.atEnd())
            return false;
    }
    return reader.atEnd();
}

// Writes `size` bytes to a descriptor, all of them or fail.
bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

bool isSqliteSideFile(const QString& relativePath) {
    const QString name = relativePath.section(QLatin1Char('/'), -1).toLower();
    for (const char* end : {"-journal", "-wal", "-shm"}) {
        if (name.endsWith(QLatin1String(end)))
            return true;
    }
    return false;
}

QStringList walkFolder(const QString& folder, const std::function<void()>& pump) {
    QStringList paths;
    walk(QDir::fromNativeSeparators(folder), pump, &paths);
    return paths;
}

QString PackFolder(const QString& folder, const QString& packagePath, bool overwrite,
                   const std::function<void()>& pump) {
    const QString package = QDir::fromNativeSeparators(packagePath);
    if (!overwrite && QFileInfo::exists(package))
        return alreadyThere(package);
    const QString from = QDir::fromNativeSeparators(folder);
    // Packing a folder that is not there would give an empty package that looks fine.
    if (!QFileInfo(from).isDir())
        return readFailed(from);

    const qsizetype prefix = prefixLength(from);
    const QStringList paths = walkFolder(from, pump);
    QList<QByteArray> names;
    for (const QString& path : paths) {
        const QString relative = path.mid(prefix);
        const auto name =
            relative.contains(QLatin1Char('\\'))
                ? std::nullopt
                : store::toGbk(QString(relative).replace(QLatin1Char('/'), QLatin1Char('\\')));
        if (!name)
            return readFailed(path);
        names << *name;
    }

    const qsizetype slash = package.lastIndexOf(QLatin1Char('/'));
    const QString packageFolder = slash > 0 ? package.left(slash) : QString();
    if (!packageFolder.isEmpty() && !QFileInfo(packageFolder).isDir() && !MakePath(packageFolder)) {
        return folderFailed(packageFolder);
    }
    if (QFileInfo(package).isDir())
        return createFailed(package);
    // Written beside the target (a private 0600 file), flushed, read back and checked; only
    // then does it replace the target, so a failure leaves any earlier package as it was.
    QTemporaryFile out(package + QStringLiteral(".XXXXXX"));
    if (!out.open())
        return createFailed(package);
    bool ok = writeValue(out, QByteArray::number(paths.size()));
    for (const QByteArray& name : names)
        ok = ok && writeValue(out, name);
    for (const QString& path : paths) {
        if (!ok)
            break;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return readFailed(path);
        ok = writeCompressed(out, file);
        if (file.error() != QFileDevice::NoError)
            return readFailed(path);
    }
    ok = ok && out.flush() && ::fsync(out.handle()) == 0;
    out.close();
    ok = ok && out.error() == QFileDevice::NoError && holdsFiles(out.fileName(), paths, prefix);
    if (!ok)
        return writeFailed(package);
    if (std::rename(QFile::encodeName(out.fileName()).constData(),
                    QFile::encodeName(package).constData()) != 0) {
        return writeFailed(package);
    }
    out.setAutoRemove(false);
    syncFolder(packageFolder.isEmpty() ? QStringLiteral(".") : packageFolder);
    return {};
}

bool readPackage(const QString& packagePath, QList<PackageEntry>* entries) {
    PackageReader reader(QDir::fromNativeSeparators(packagePath));
    QStringList names;
    if (!reader.open() || !readNames(reader, &names))
        return false;
    QList<PackageEntry> out;
    qint64 budget = kMaxInMemoryBytes;
    for (const QString& name : names) {
        PackageEntry entry{name, {}};
        if (!reader.inflateNext(budget, [&](const char* data, qsizetype size) {
                entry.content.append(data, size);
                return true;
            })) {
            return false;
        }
        budget -= entry.content.size();
        out.append(std::move(entry));
    }
    if (!reader.atEnd())
        return false;
    *entries = std::move(out);
    return true;
}

bool matchesFolder(const QString& packagePath, const QString& folder) {
    const QString package = QFileInfo(packagePath).absoluteFilePath();
    const QString from = QDir::fromNativeSeparators(folder);
    QStringList paths = walkFolder(from);
    paths.removeIf(
        [&](const QString& path) { return QFileInfo(path).absoluteFilePath() == package; });
    return holdsFiles(QDir::fromNativeSeparators(packagePath), paths, prefixLength(from));
}

QString stagePackage(const QString& packagePath, const QString& folder, const EntryFilter& filter,
                     bool flush, QStringList* written, QString* refused) {
    const QString package = QDir::fromNativeSeparators(packagePath);
    PackageReader reader(package);
    QStringList names;
    if (!reader.open() || !readNames(reader, &names))
        return readFailed(package);
    QList<EntryUse> uses;
    for (const QString& name : names) {
        uses << (filter ? filter(name) : EntryUse::Write);
        if (uses.last() == EntryUse::Refuse) {
            if (refused)
                *refused = name;
            return readFailed(package);
        }
    }
    if (!QDir().mkpath(folder))
        return writeFailed(folder);
    // What the disk can take, less room for the program's own work: a package claiming
    // more is refused as soon as it passes that, after writing no more than the bound.
    const QStorageInfo disk(folder);
    qint64 budget = std::max<qint64>(0, disk.bytesAvailable() - kSpareBytes);
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QStringList made;
    const auto fail = [&](const QString& error) {
        for (const QString& path : made)
            QFile::remove(path);
        return error;
    };
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (uses[i] == EntryUse::Skip) {
            if (!reader.inflateNext(-1, [](const char*, qsizetype) { return true; }))
                return fail(readFailed(package));
            continue;
        }
        const QString path = base + names[i];
        if (!QDir().mkpath(QFileInfo(path).path()))
            return fail(writeFailed(path));
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail(writeFailed(path));
        made << path;
        bool writeOk = true;
        qint64 size = 0;
        const bool read = reader.inflateNext(budget, [&](const char* data, qsizetype n) {
            size += n;
            return writeOk = writeAll(fd, data, n);
        });
        writeOk = writeOk && (!flush || ::fsync(fd) == 0);
        writeOk = ::close(fd) == 0 && writeOk;
        if (!writeOk)
            return fail(writeFailed(path));
        if (!read)
            return fail(readFailed(package));
        budget -= size;
    }
    if (!reader.atEnd())
        return fail(readFailed(package));
    if (written) {
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (uses[i] == EntryUse::Write)
                written->append(names[i]);
        }
    }
    return {};
}

QString UnpackPackage(const QString& packagePath, const QString& targetFolder, bool overwrite,
                      bool flush) {
    QString target = QDir::fromNativeSeparators(targetFolder);
    if (!target.endsWith(QLatin1Char('/')))
        target += QLatin1Char('/');
    // The package is unpacked into a private folder first, beside the target (on the same
    // disk, so the files can be renamed into place): a refused package leaves no trace.
    QString near = QFileInfo(target).absoluteFilePath();
    while (!QFileInfo(near).isDir() && near.contains(QLatin1Char('/')))
        near = QFileInfo(near).path();
    QTemporaryDir staging(near + QStringLiteral("/.unpack-XXXXXX"));
    if (!staging.isValid())
        return writeFailed(target);
    QStringList names;
    const QString error = stagePackage(
        packagePath, staging.path(),
        [](const QString& name) {
            return isSqliteSideFile(name) ? EntryUse::Refuse : EntryUse::Write;
        },
        flush, &names);
    if (!error.isEmpty())
        return error;

    // Everything that can be checked is checked before the first file is touched.
    for (const QString& name : names) {
        const QFileInfo info(target + name);
        if (info.exists() && !overwrite)
            return alreadyThere(target + name);
        if (info.isDir())
            return writeFailed(target + name);
    }
    // A folder of the target that is a link to elsewhere must not carry a file (or a new
    // folder) out of it: the nearest existing folder of every path must lie inside.
    const QString inside = QFileInfo(target).canonicalFilePath() + QLatin1Char('/');
    const auto leadsOutside = [&](QString folder) {
        while (!QFileInfo::exists(folder) && folder.contains(QLatin1Char('/'))) {
            folder = QFileInfo(folder).path();
        }
        return !(QFileInfo(folder).canonicalFilePath() + QLatin1Char('/')).startsWith(inside);
    };
    for (const QString& name : names) {
        if (QFileInfo::exists(target) && leadsOutside(QFileInfo(target + name).path()))
            return writeFailed(target + name);
    }
    QSet<QString> folders;
    for (const QString& name : names) {
        const QString sub = QFileInfo(target + name).path();
        if (!QFileInfo(sub).isDir() && !MakePath(sub))
            return folderFailed(target);
        folders.insert(sub);
    }
    for (const QString& name : names) {
        // rename() replaces a read-only file as well; the new file is writable.
        if (std::rename(QFile::encodeName(staging.path() + QLatin1Char('/') + name).constData(),
                        QFile::encodeName(target + name).constData()) != 0) {
            return writeFailed(target + name);
        }
    }
    if (flush) {
        for (const QString& sub : folders)
            syncFolder(sub);
    }
    return {};
}

bool MakePath(const QString& path) {
    QString clean = QDir::fromNativeSeparators(path);
    if (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    if (clean.isEmpty())
        return false;
    const QStringList parts = clean.split(QLatin1Char('/'));
    // The first part is the root of an absolute path ("") and is never created; the first
    // folder of a relative path is.
    QString sofar = parts.first();
    if (!sofar.isEmpty() && !QFileInfo(sofar).isDir() && !QDir().mkdir(sofar))
        return false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        sofar += QLatin1Char('/') + parts[i];
        if (parts[i].isEmpty() || QFileInfo(sofar).isDir())
            continue;
        if (!QDir().mkdir(sofar))
            return false;
    }
    return true;
}

}  // namespace exchange
