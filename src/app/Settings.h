#pragma once

#include <QString>

namespace app {

// Deployment settings, read from the environment with their built-in defaults.
QString initialPassword();  // BIRTHDESK_INITIAL_PASSWORD, "pass"
// Why the initial-password setting cannot be used (set but empty, or too long); empty when fine.
QString initialPasswordProblem();
inline constexpr int kMaxInitialPassword = 64;
QString homeUrl();      // BIRTHDESK_HOME_URL
QString suggestMail();  // BIRTHDESK_SUGGEST_MAIL

// The database server the desks share: BIRTHDESK_DATABASE, a libpq connection string, from the
// environment when set there (even empty), else from the line "BIRTHDESK_DATABASE=..." of
// birthdesk.conf in the program's folder. Empty means this desk's own record files. The string
// may hold a secret: it is never shown or logged (PgConnection::describe names the server).
struct DatabaseSetting {
    QString connection;
    QString problem;  // why the settings file could not be read; empty when fine
};
inline constexpr const char* kSettingsFileName = "birthdesk.conf";
DatabaseSetting databaseSetting(const QString& programFolder);

}  // namespace app
