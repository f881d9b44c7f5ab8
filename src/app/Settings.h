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

}  // namespace app
