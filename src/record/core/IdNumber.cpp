#include "record/core/IdNumber.h"

#include "store/core/Text.h"

namespace record {
namespace {

// The birth digits; a number too short to hold them, or with other characters there, gives
// no birth month rather than a made-up age.
std::optional<int> digits(const QString& text, int count) {
    if (text.size() != count)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

}  // namespace

std::optional<int> ageFromIdNumber(const QString& idNumber, const QDate& reference) {
    if (idNumber.isEmpty() || !reference.isValid())
        return std::nullopt;
    const bool old15 = store::gbkLength(idNumber) == 15;
    const int count = old15 ? 4 : 6;
    const auto read = digits(idNumber.mid(6, count), count);
    if (!read)
        return std::nullopt;
    const int birth = old15 ? 190000 + *read : *read;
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
