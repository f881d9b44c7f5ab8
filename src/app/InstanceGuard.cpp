#include "app/InstanceGuard.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace app {

QString InstanceGuard::defaultName() {
    const QByteArray name = qgetenv("BIRTHDESK_INSTANCE_NAME");
    return name.isEmpty() ? QStringLiteral("myappname") : QString::fromLocal8Bit(name);
}

InstanceGuard::InstanceGuard() : InstanceGuard(defaultName()) {}

InstanceGuard::InstanceGuard(const QString& name) {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QByteArray path =
        QFile::encodeName(folder + QStringLiteral("/") + safe + QStringLiteral(".lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

InstanceGuard::~InstanceGuard() {
    if (m_fd >= 0)
        ::close(m_fd);
}

}  // namespace app
