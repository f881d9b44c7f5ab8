#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

namespace test {

TestEnv::TestEnv() : m_previous(QDir::currentPath()) {
    // Without its folder a test would work in, and clear, the folder it was started from.
    if (!m_dir.isValid())
        qFatal("no working folder: %s", qPrintable(m_dir.errorString()));
    QLocale::setDefault(QLocale::c());
    QDir::setCurrent(m_dir.path());
    qputenv("BIRTHDESK_INSTANCE_NAME",
            QStringLiteral("birthdesk-test-%1").arg(QCoreApplication::applicationPid()).toUtf8());
}

TestEnv::~TestEnv() {
    QDir::setCurrent(m_previous);
}

QString TestEnv::dataRoot() const {
    return QDir(m_dir.path()).absoluteFilePath(QStringLiteral("data"));
}

}  // namespace test
