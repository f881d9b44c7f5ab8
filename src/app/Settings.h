#pragma once

#include <QString>

namespace app {

// Deployment settings, read from the environment with their built-in defaults.
QString initialPassword();  // BIRTHDESK_INITIAL_PASSWORD, "pass"
QString homeUrl();          // BIRTHDESK_HOME_URL
QString suggestMail();      // BIRTHDESK_SUGGEST_MAIL

}  // namespace app
