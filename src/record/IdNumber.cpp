/*
 * Reads the birth year and month from an identity number to give an age in whole years, and checks
 * a number's length.
 */
#include "record/IdNumber.h"

#include "store/core/Text.h"

namespace record {
namespace {

// The number at the start of the text, as the classic text-to-number conversion reads it.
std::optional<int> leadingNumber(const QString& text) {
    int value = 0;
    int digits = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = value * 10 + (c.unicode() - '0');
        ++digits;
    }
    // Tells a text without leading digits from one that reads as 0.
    if (digits == 0)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<int> ageFromIdNumber(const QString& idNumber, const QDate& reference) {
    if (idNumber.isEmpty() || !reference.isValid())
        return std::nullopt;
    const bool old15 = store::gbkLength(idNumber) == 15;
    const auto read = leadingNumber(idNumber.mid(6, old15 ? 4 : 6));
    if (!read)
        return std::nullopt;
    // A 15-character number has a two-digit year: 8003 becomes 198003.
    const int birth = old15 ? 190000 + *read : *read;
    // Born 198003, March 2004 gives 200403 - 198003 = 2400, age 24; February gives 2399, age 23.
    const int difference = reference.year() * 100 + reference.month() - birth;
    if (difference < 0)
        return std::nullopt;
    return difference / 100;
}

bool idNumberLengthAccepted(const QString& idNumber) {
    if (idNumber.isEmpty())
        return true;
    const int length = store::gbkLength(idNumber);
    return length == 15 || length == 18 || length == 10;
}

}  // namespace record
