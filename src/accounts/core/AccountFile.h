#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace store {
class RecordStore;
}

// Operations on the account file "yh" shared by the login and user windows.
namespace accounts {

inline constexpr char16_t kAdministrator[] = u"管理员";
inline constexpr char16_t kOrdinaryUser[] = u"普通用户";

// Field names of the account file.
namespace field {
inline constexpr char16_t name[] = u"用户名";
inline constexpr char16_t password[] = u"密码";
inline constexpr char16_t question[] = u"密码提示问题";
inline constexpr char16_t answer[] = u"密码回答问题";
inline constexpr char16_t type[] = u"类型";
}  // namespace field

inline QString text(const char16_t* s) {
    return QString::fromUtf16(s);
}

// Whether a typed text fits an account field (GBK, at most 8 bytes); if not, the reason in the
// record store's words.
bool fitsAccountField(const QString& fieldName, const QString& typed, QString* error);
// What the account file keeps for a typed secret: an empty one stays empty, any other becomes
// its hash. A secret wider than an account field or outside GBK is refused with a reason naming
// the field, in the record store's words; so is a hash that could not be made.
std::optional<QString> storedSecret(const QString& fieldName, const QString& typed, QString* error);

// Makes "yh" current and goes to the first account with this name; false when there is none.
bool goToAccount(store::RecordStore& store, const QString& name);
// The names of every account, in record order.
// Empty when the file could not be read.
QStringList accountNames(const store::RecordStore& store);
// Administrators in the account file (the current file), deleted records left out; -1 when the
// file could not be read, which every rule that keeps one administrator takes as too few.
int countAdministrators(const store::RecordStore& store);
// Hashes whatever secret of the current account is still stored in clear (an account file
// from an older backup). Answers false when the account could not be rewritten.
bool upgradeClearSecrets(store::RecordStore& store);

}  // namespace accounts
