#pragma once

#include <QString>

// Valid identity numbers made in the tests by the rule of GB 11643, written out here so that
// the numbers do not come from the code under test.
namespace idnumbers {

inline QString withCheck(const QString& first17) {
    const int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    const QString characters = QStringLiteral("10X98765432");
    int sum = 0;
    for (int i = 0; i < 17; ++i)
        sum += first17.mid(i, 1).toInt() * weights[i];
    return first17 + characters[sum % 11];
}

// An 18-character number: area, birth date yyyyMMdd, two sequence digits and the sex digit
// (even for a woman, odd for a man).
inline QString id18(const QString& birth, char sexDigit,
                    const QString& area = QStringLiteral("110105")) {
    return withCheck(area + birth + QStringLiteral("12") + QLatin1Char(sexDigit));
}

}  // namespace idnumbers
