/*
 * Keeps the rules for what may be stored in the account file and finds or counts its records.
 * Typed secrets pass a GBK width check and are then hashed, while secrets already stored in clear
 * are hashed in place. Apart from goToAccount, which selects "yh" itself, the functions taking a
 * store expect it to be current already.
 */
#include "accounts/core/AccountFile.h"

#include "accounts/core/Secrets.h"
#include "store/core/DataFiles.h"
#include "store/core/RecordStore.h"
#include "store/core/Text.h"

#include <QVariantList>

#include <utility>

namespace accounts {

bool fitsAccountField(const QString& fieldName, const QString& typed, QString* error) {
    const int width = store::gbkLength(typed);
    // A negative width means the text cannot be written in GBK; it must be caught first, as it
    // would pass the upper limit below.
    if (width < 0) {
        *error = QStringLiteral("字段“%1”含有无法保存的字符").arg(fieldName);
        return false;
    }
    if (width > store::kAccountTypedWidth) {
        *error = QStringLiteral("字段“%1”最多%2字节").arg(fieldName).arg(store::kAccountTypedWidth);
        return false;
    }
    return true;
}

std::optional<QString> storedSecret(const QString& fieldName, const QString& typed,
                                    QString* error) {
    if (typed.isEmpty())
        return QString();
    if (!fitsAccountField(fieldName, typed, error))
        return std::nullopt;
    const QString hash = hashSecret(typed);
    // An empty hash would be stored as if no secret were set, so it counts as a failure.
    if (hash.isEmpty()) {
        *error = QStringLiteral("字段“%1”无法加密保存").arg(fieldName);
        return std::nullopt;
    }
    return hash;
}

bool goToAccount(store::RecordStore& store, const QString& name) {
    if (!store.select(QStringLiteral("yh")))
        return false;
    // Starts the search from the top, whatever record was current.
    store.first();
    const QString nameField = text(field::name);
    return store.find([&](const store::Record& r) { return r.text(nameField) == name; });
}

QStringList accountNames(const store::RecordStore& store) {
    QStringList names;
    const QString nameField = text(field::name);
    if (!store.scan([&](int, const store::Record& r) {
            names << r.text(nameField);
            return true;
        })) {
        // Drops the names gathered before the failure, so a partial list is not taken for a whole
        // one.
        return {};
    }
    return names;
}

int countAdministrators(const store::RecordStore& store) {
    int count = 0;
    const QString typeField = text(field::type);
    const QString admin = text(kAdministrator);
    const bool read = store.scan([&](int, const store::Record& r) {
        if (!r.isDeleted() && r.text(typeField) == admin)
            ++count;
        return true;
    });
    return read ? count : -1;
}

// Already hashed values are skipped, so repeated calls do not hash a hash. With a clear password
// and a hashed answer, only position 1 is filled and the four invalid values leave their fields
// alone. A failed hash returns before modify, so nothing is half upgraded.
bool upgradeClearSecrets(store::RecordStore& store) {
    // Field order of the account file: name, password, question, answer, type.
    QVariantList values(5);
    bool changed = false;
    const std::pair<const char16_t*, int> secrets[] = {{field::password, 1}, {field::answer, 3}};
    for (const auto& [name, position] : secrets) {
        const QString stored = store.readText(text(name));
        if (stored.isEmpty() || isHashed(stored))
            continue;
        const QString hash = hashSecret(stored);
        if (hash.isEmpty())
            return false;
        values[position] = hash;
        changed = true;
    }
    return !changed || store.modify(values);
}

}  // namespace accounts
