#include "app/InstanceGuard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace app {
namespace {

// What a holder that is only finishing writes into the lock file.
constexpr char kFinishing[] = "finishing\n";

QString reason(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return QStringLiteral("没有权限");
        case ENOENT:
            return QStringLiteral("文件夹不存在");
        case ENOTDIR:
            return QStringLiteral("路径中有一项不是文件夹");
        case EISDIR:
            return QStringLiteral("同名的文件夹已存在");
        case EROFS:
            return QStringLiteral("磁盘只读");
        case ENOSPC:
            return QStringLiteral("磁盘已满");
        case ENOLCK:
        case EINVAL:
        case EBADF:
            return QStringLiteral("该文件系统不支持加锁");
        case ELOOP:
            return QStringLiteral("是一个符号链接");
        default:
            return QString::fromLocal8Bit(std::strerror(error));
    }
}

// A folder below the temporary folder that only this user can write: made when missing,
// refused when it belongs to someone else or is not a plain folder.
QString privateFolder(QString* error) {
    const QString folder =
        QDir::tempPath() + QStringLiteral("/birthdesk-%1").arg(static_cast<qulonglong>(geteuid()));
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("无法建立文件夹“%1”：%2").arg(folder, reason(errno));
        return {};
    }
    struct stat info;
    if (::lstat(path.constData(), &info) != 0) {
        *error = QStringLiteral("无法读取文件夹“%1”：%2").arg(folder, reason(errno));
        return {};
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        *error = QStringLiteral("文件夹“%1”不是当前用户自己的文件夹").arg(folder);
        return {};
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        *error = QStringLiteral("无法设置文件夹“%1”的权限：%2").arg(folder, reason(errno));
        return {};
    }
    return folder;
}

// Tries an exclusive lock on an open descriptor; a lock someone else holds is "Held".
LockState lock(int fd, const QString& what, const QString& path, QString* error) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return LockState::Acquired;
    if (errno == EWOULDBLOCK)
        return LockState::Held;
    *error = QStringLiteral("无法锁定%1“%2”：%3").arg(what, path, reason(errno));
    return LockState::Failed;
}

}  // namespace

QString InstanceGuard::defaultName() {
    const QByteArray name = qgetenv("BIRTHDESK_INSTANCE_NAME");
    return name.isEmpty() ? QStringLiteral("myappname") : QString::fromLocal8Bit(name);
}

InstanceGuard::InstanceGuard() : InstanceGuard(defaultName()) {}

InstanceGuard::InstanceGuard(const QString& name) {
    // The runtime folder belongs to the user alone; so does the fallback.
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = privateFolder(&m_error);
        if (folder.isEmpty())
            return;
    }
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    m_path = folder + QStringLiteral("/") + safe + QStringLiteral(".lock");
    const int fd = ::open(QFile::encodeName(m_path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("无法打开运行标记文件“%1”：%2").arg(m_path, reason(errno));
        return;
    }
    m_state = lock(fd, QStringLiteral("运行标记文件"), m_path, &m_error);
    if (m_state == LockState::Acquired) {
        m_fd = fd;
        // What the last holder said of itself no longer holds. Left uncleared, it would only
        // make a copy started meanwhile wait for this one to end instead of refusing at once.
        const bool cleared = ::ftruncate(fd, 0) == 0;
        Q_UNUSED(cleared);
        return;
    }
    if (m_state == LockState::Held) {
        char said[sizeof kFinishing] = {};
        if (::pread(fd, said, sizeof said - 1, 0) == ssize_t(sizeof said - 1) &&
            std::memcmp(said, kFinishing, sizeof said - 1) == 0) {
            m_state = LockState::Finishing;
        }
    }
    ::close(fd);
}

void InstanceGuard::markFinishing() {
    if (m_fd < 0)
        return;
    // Only a hint to the next copy: unwritten, that copy refuses to start as before.
    const bool told = ::pwrite(m_fd, kFinishing, sizeof kFinishing - 1, 0) > 0;
    Q_UNUSED(told);
}

InstanceGuard::~InstanceGuard() {
    if (m_fd >= 0)
        ::close(m_fd);
}

FolderLock::FolderLock(const QString& folder) {
    // The folder's own inode is locked, so no file is added to what a backup packs.
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_error = QStringLiteral("无法打开数据目录“%1”：%2").arg(folder, reason(errno));
        return;
    }
    m_state = lock(fd, QStringLiteral("数据目录"), folder, &m_error);
    if (m_state == LockState::Acquired) {
        m_fd = fd;
    } else {
        ::close(fd);
    }
}

FolderLock::~FolderLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

}  // namespace app
