#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace record {

// A parent's age in whole years from the birth year and month inside the identity number,
// measured at the reference month. Nothing for an empty number, a number without digits at
// all the birth positions, an invalid reference or a birth month after the reference month.
std::optional<int> ageFromIdNumber(const QString& idNumber, const QDate& reference);

// An identity number is accepted on save when empty or 15, 18 or 10 GBK bytes long.
bool idNumberLengthAccepted(const QString& idNumber);

}  // namespace record
