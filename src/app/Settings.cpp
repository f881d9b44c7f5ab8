/*
 * Reads deployment settings afresh from the environment at each call, with built-in fallbacks. The
 * database setting has a second source, a file in the program's folder, which is consulted only
 * when the variable is not set at all.
 */
#include "app/Settings.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QtGlobal>

namespace app {
namespace {

// An empty variable counts as unset here, so an empty initial password would quietly become the
// default; initialPasswordProblem tells the two cases apart.
QString setting(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

}  // namespace

QString initialPassword() {
    return setting("BIRTHDESK_INITIAL_PASSWORD", QStringLiteral("pass"));
}

QString initialPasswordProblem() {
    const char* name = "BIRTHDESK_INITIAL_PASSWORD";
    if (!qEnvironmentVariableIsSet(name))
        return {};
    // Counts code points, not UTF-16 units: a character outside the basic plane counts as one, not
    // two.
    const qsizetype length = qEnvironmentVariable(name).toUcs4().size();
    if (length >= 1 && length <= kMaxInitialPassword)
        return {};
    return QStringLiteral(
               "初始密码设置（环境变量BIRTHDESK_INITIAL_PASSWORD）%1，"
               "请设为1到%2个字符后再启动程序！")
        .arg(length == 0 ? QStringLiteral("为空")
                         : QStringLiteral("超过%1个字符").arg(kMaxInitialPassword))
        .arg(kMaxInitialPassword);
}

QString homeUrl() {
    return setting("BIRTHDESK_HOME_URL", QStringLiteral("https://www.example.com/birthdesk/"));
}

QString suggestMail() {
    return setting("BIRTHDESK_SUGGEST_MAIL", QStringLiteral("suggest@example.com"));
}

DatabaseSetting databaseSetting(const QString& programFolder) {
    const char* name = "BIRTHDESK_DATABASE";
    // Being set is what matters, not being non-empty: an empty variable overrides the file and
    // selects the desk's own files.
    if (qEnvironmentVariableIsSet(name))
        return {qEnvironmentVariable(name).trimmed(), {}};
    QFile file(QDir(programFolder).filePath(QString::fromLatin1(kSettingsFileName)));
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        return {{},
                QStringLiteral("无法读取设置文件“%1”：%2")
                    .arg(QDir::toNativeSeparators(file.fileName()), file.errorString())};
    }
    // "#" starts a comment line; the last line naming the setting wins, as in a shell file.
    const QByteArray key = QByteArray(name) + '=';
    DatabaseSetting setting;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // The name and "=" must be adjacent at the start of the trimmed line, so
        // "BIRTHDESK_DATABASE = x" is ignored. A later "BIRTHDESK_DATABASE=" with nothing after it
        // resets an earlier value to empty.
        if (line.startsWith(key))
            setting.connection = QString::fromUtf8(line.mid(key.size())).trimmed();
    }
    return setting;
}

}  // namespace app
