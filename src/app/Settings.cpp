#include "app/Settings.h"

#include <QtGlobal>

namespace app {
namespace {

QString setting(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

}  // namespace

QString initialPassword() {
    return setting("BIRTHDESK_INITIAL_PASSWORD", QStringLiteral("pass"));
}

QString homeUrl() {
    return setting("BIRTHDESK_HOME_URL", QStringLiteral("https://www.example.com/birthdesk/"));
}

QString suggestMail() {
    return setting("BIRTHDESK_SUGGEST_MAIL", QStringLiteral("suggest@example.com"));
}

}  // namespace app
