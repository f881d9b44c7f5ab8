/*
 * Hashes secrets with libsodium and checks typed ones against what is stored. The prefix of the
 * stored text picks the path: with it the hash is verified, without it the two strings are
 * compared directly. Hashing and verifying both go through ready() first.
 */
#include "accounts/core/Secrets.h"

#include <sodium.h>

namespace accounts {
namespace {

bool ready() {
    // sodium_init returns 1 when already initialised, so only a negative value counts as failure;
    // the static keeps that first answer without a retry.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

}  // namespace

QString hashSecret(const QString& secret) {
    if (!ready()) return {};
    const QByteArray utf8 = secret.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return {};
    }
    return QString::fromLatin1(out);
}

bool isHashed(const QString& stored) { return stored.startsWith(QLatin1String("$argon2id$")); }

bool verifySecret(const QString& stored, const QString& typed) {
    if (!isHashed(stored)) return stored == typed;
    if (!ready()) return false;
    const QByteArray hash = stored.toLatin1();
    const QByteArray utf8 = typed.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

}  // namespace accounts
