#include "exchange/core/Package.h"

#include "store/core/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <zlib.h>

#include <cstdio>
#include <limits>

#include <unistd.h>

namespace exchange {
namespace {

// A decoded package never needs more memory than this; a bigger claim is a damaged or
// malicious package (a few bytes of zlib can claim gigabytes).
constexpr qint64 kMaxUnpackedBytes = qint64(4) << 30;
constexpr qint64 kMaxValueBytes = std::numeric_limits<quint32>::max();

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
QString alreadyThere(const QString& path) {
    return QStringLiteral("文件") + shown(path) + QStringLiteral("已经存在。");
}

bool compress(const QByteArray& in, QByteArray* out) {
    // One deflate call takes at most 4 GiB; a bigger file would be cut short unnoticed.
    if (in.size() >= kMaxValueBytes)
        return false;
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    out->resize(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(in.size()))));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out->data());
    z.avail_out = static_cast<uInt>(out->size());
    const int rc = deflate(&z, Z_FINISH);
    const auto produced = static_cast<qsizetype>(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        return false;
    out->resize(produced);
    return true;
}

// Inflates one whole zlib stream; the stream must end exactly at the end of the input and
// its check value must match.
bool inflateExact(const QByteArray& in, qint64 budget, QByteArray* out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = static_cast<uInt>(in.size());
    qsizetype size = std::max<qsizetype>(4096, in.size() * 4);
    out->resize(std::min<qint64>(size, budget + 1));
    int rc = Z_OK;
    while (true) {
        z.next_out = reinterpret_cast<Bytef*>(out->data()) + z.total_out;
        z.avail_out = static_cast<uInt>(
            std::min<qint64>(out->size() - static_cast<qsizetype>(z.total_out), 1 << 30));
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR))
            break;
        if (z.avail_out > 0)
            break;  // no progress with output room: the input is cut short
        if (static_cast<qint64>(z.total_out) > budget)
            break;
        out->resize(std::min<qint64>(out->size() * 2, budget + 1));
    }
    const bool ok =
        rc == Z_STREAM_END && z.avail_in == 0 && static_cast<qint64>(z.total_out) <= budget;
    out->resize(ok ? static_cast<qsizetype>(z.total_out) : 0);
    inflateEnd(&z);
    return ok;
}

void putValue(QByteArray* out, const QByteArray& value) {
    const auto n = static_cast<quint32>(value.size());
    const char length[4] = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                            static_cast<char>((n >> 16) & 0xff), static_cast<char>(n >> 24)};
    out->append(length, 4);
    out->append(value);
}

bool writeValue(QIODevice& device, const QByteArray& value) {
    if (value.size() > kMaxValueBytes)
        return false;
    QByteArray framed;
    framed.reserve(value.size() + 4);
    putValue(&framed, value);
    return device.write(framed) == framed.size();
}

// Reads the framed values of a package held in memory.
class ValueReader {
public:
    explicit ValueReader(const QByteArray& data) : m_data(data) {}
    bool next(QByteArray* value) {
        if (m_data.size() - m_pos < 4)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(m_data.constData() + m_pos);
        const quint32 n = p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24);
        if (static_cast<qint64>(n) > m_data.size() - m_pos - 4)
            return false;
        *value = m_data.mid(m_pos + 4, n);
        m_pos += 4 + n;
        return true;
    }
    qint64 remaining() const { return m_data.size() - m_pos; }

private:
    const QByteArray& m_data;
    qint64 m_pos = 0;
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

bool decodePackage(const QByteArray& data, QList<PackageEntry>* entries) {
    ValueReader reader(data);
    QByteArray countText;
    if (!reader.next(&countText) || countText.isEmpty() || countText.size() > 9)
        return false;
    for (char c : countText) {
        if (c < '0' || c > '9')
            return false;
    }
    const qint64 count = countText.toLongLong();
    // Every value takes at least its four length bytes.
    if (count * 8 > reader.remaining())
        return false;

    QList<PackageEntry> out;
    out.reserve(count);
    QSet<QString> names;
    for (qint64 i = 0; i < count; ++i) {
        QByteArray stored;
        if (!reader.next(&stored))
            return false;
        const auto path = safeRelativePath(stored);
        if (!path || names.contains(*path))
            return false;
        names.insert(*path);
        out.append({*path, {}});
    }
    // A file may not stand where another file needs a folder.
    for (const auto& entry : out) {
        for (qsizetype at = entry.relativePath.indexOf(QLatin1Char('/')); at >= 0;
             at = entry.relativePath.indexOf(QLatin1Char('/'), at + 1)) {
            if (names.contains(entry.relativePath.left(at)))
                return false;
        }
    }
    qint64 budget = kMaxUnpackedBytes;
    for (auto& entry : out) {
        QByteArray stored;
        if (!reader.next(&stored) || !inflateExact(stored, budget, &entry.content))
            return false;
        budget -= entry.content.size();
    }
    if (reader.remaining() != 0)
        return false;
    *entries = std::move(out);
    return true;
}

void walk(const QString& folder, const std::function<void()>& pump, QStringList* paths) {
    if (pump)
        pump();
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const QDir dir(base);
    for (const QString& name :
         dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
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

bool writeWhole(const QString& path, const QByteArray& content, bool flush) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool ok = file.write(content) == content.size() && file.flush() &&
                    (!flush || ::fsync(file.handle()) == 0);
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

}  // namespace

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
    QSaveFile out(package);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("创建文件") + capitals(package) + QStringLiteral("失败！");
    bool ok = writeValue(out, QByteArray::number(paths.size()));
    for (const QByteArray& name : names)
        ok = ok && writeValue(out, name);
    for (const QString& path : paths) {
        if (!ok)
            break;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            out.cancelWriting();
            return readFailed(path);
        }
        const QByteArray content = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return readFailed(path);
        }
        QByteArray packed;
        ok = compress(content, &packed) && writeValue(out, packed);
    }
    if (!ok) {
        out.cancelWriting();
        return writeFailed(package);
    }
    return out.commit() ? QString() : writeFailed(package);
}

bool readPackage(const QString& packagePath, QList<PackageEntry>* entries) {
    QFile file(QDir::fromNativeSeparators(packagePath));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    return decodePackage(data, entries);
}

bool matchesFolder(const QString& packagePath, const QString& folder) {
    QList<PackageEntry> entries;
    if (!readPackage(packagePath, &entries))
        return false;
    const QString package = QFileInfo(packagePath).absoluteFilePath();
    const QString from = QDir::fromNativeSeparators(folder);
    const qsizetype prefix = prefixLength(from);
    const auto isPackage = [&](const QString& path) {
        return QFileInfo(path).absoluteFilePath() == package;
    };
    entries.removeIf(
        [&](const PackageEntry& e) { return isPackage(from.left(prefix) + e.relativePath); });
    qsizetype k = 0;
    for (const QString& path : walkFolder(from)) {
        if (isPackage(path))
            continue;
        if (k >= entries.size() || entries[k].relativePath != path.mid(prefix))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != entries[k].content)
            return false;
        ++k;
    }
    return k == entries.size();
}

QString UnpackPackage(const QString& packagePath, const QString& targetFolder, bool overwrite,
                      bool flush) {
    QList<PackageEntry> entries;
    if (!readPackage(packagePath, &entries))
        return readFailed(packagePath);

    QString target = QDir::fromNativeSeparators(targetFolder);
    if (!target.endsWith(QLatin1Char('/')))
        target += QLatin1Char('/');
    // Everything that can be checked is checked before the first file is touched.
    for (const auto& entry : entries) {
        const QFileInfo info(target + entry.relativePath);
        if (info.exists() && !overwrite)
            return alreadyThere(target + entry.relativePath);
        if (info.isDir())
            return writeFailed(target + entry.relativePath);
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
    for (const auto& entry : entries) {
        if (leadsOutside(QFileInfo(target + entry.relativePath).path())) {
            return writeFailed(target + entry.relativePath);
        }
    }
    for (const auto& entry : entries) {
        const QString sub = QFileInfo(target + entry.relativePath).path();
        if (!QFileInfo(sub).isDir() && !MakePath(sub))
            return folderFailed(target);
    }

    // Every file goes to a temporary file beside its target first; only when all are
    // written do they replace their targets.
    QStringList temps;
    const QString tag = QStringLiteral(".unpack-") + QUuid::createUuid().toString(QUuid::Id128);
    for (const auto& entry : entries) {
        const QString full = target + entry.relativePath;
        const QString temp = full + tag;
        if (!writeWhole(temp, entry.content, flush)) {
            QFile::remove(temp);
            for (const QString& t : temps)
                QFile::remove(t);
            return writeFailed(full);
        }
        temps << temp;
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString full = target + entries[i].relativePath;
        // rename() replaces a read-only file as well; the new file is writable.
        if (std::rename(QFile::encodeName(temps[i]).constData(),
                        QFile::encodeName(full).constData()) != 0) {
            for (qsizetype j = i; j < temps.size(); ++j)
                QFile::remove(temps[j]);
            return writeFailed(full);
        }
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
