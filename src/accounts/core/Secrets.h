#pragma once

#include <QString>

namespace accounts {

// An Argon2id hash string of the secret (libsodium's crypto_pwhash_str); empty on failure.
QString hashSecret(const QString& secret);
// True when the stored value is a hash made by hashSecret.
bool isHashed(const QString& stored);
// Compares a typed secret with a stored one, exactly and case-sensitively. A stored value that
// is not a hash (an account file from before hashing) is compared as clear text.
bool verifySecret(const QString& stored, const QString& typed);

}  // namespace accounts
