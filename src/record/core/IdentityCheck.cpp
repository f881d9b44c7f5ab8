/*
 * Checks one parent's identity number in steps that build on each other: length, digits, check
 * character, birth date, sex digit, then the ages worked out from that date. Wrong characters end
 * the check, since the later steps calculate with the digits; the other problems are collected
 * together. Each problem carries the box to look at and whether it came from the number alone,
 * which the save warnings use to decide what to raise again.
 */
#include "record/core/IdentityCheck.h"

#include "record/core/IdNumber.h"
#include "store/core/Text.h"

#include <optional>

namespace record {
namespace {

constexpr int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
constexpr char kCheckCharacters[] = "10X98765432";
// Both bounds are allowed ages: 12 and 70 pass, 11 and 71 are reported.
constexpr int kYoungest = 12;
constexpr int kOldest = 70;

// Accepts ASCII digits only. QChar::isDigit would also take full-width ones, whose code minus '0'
// is not their value.
bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The caller must have checked that the range lies inside the text and holds digits; from counts
// from 0.
int number(QStringView text, int from, int count) {
    int value = 0;
    for (int i = from; i < from + count; ++i)
        value = value * 10 + (text[i].unicode() - '0');
    return value;
}

// Whole years from one date to a later one.
int yearsBetween(const QDate& born, const QDate& at) {
    int years = at.year() - born.year();
    // The last year counts once its birthday is reached: born 1990-06-15, the age on 2020-06-14 is
    // 30 - 1 = 29.
    if (at.month() < born.month() || (at.month() == born.month() && at.day() < born.day()))
        --years;
    return years;
}

}  // namespace

QString parentName(ParentSide side) {
    return side == ParentSide::Mother ? QStringLiteral("母亲") : QStringLiteral("父亲");
}

// The weighted sum modulo 11 picks the character. A 1 followed by sixteen zeros sums to 7, and
// place 7 holds '5'; a remainder of 2 gives 'X'. The input must be digits already.
QChar idCheckCharacter(QStringView first17) {
    int sum = 0;
    for (int i = 0; i < 17 && i < first17.size(); ++i)
        sum += (first17[i].unicode() - '0') * kWeights[i];
    return QLatin1Char(kCheckCharacters[sum % 11]);
}

QString idLengthProblem(ParentSide side, const QString& number) {
    if (number.isEmpty())
        return {};
    const int length = store::gbkLength(number);
    if (length == 10 || length == 15 || length == 18)
        return {};
    return parentName(side) +
           QStringLiteral("身份证号位数不对（现为%1位，应为18位或15位）").arg(length);
}

QList<IdentityProblem> identityProblems(const ParentIdentity& identity) {
    const QString& text = identity.number;
    const int length = store::gbkLength(text);
    if (length != 15 && length != 18)
        return {};
    const bool mother = identity.side == ParentSide::Mother;
    const QString who = parentName(identity.side);
    const QString id = who + QStringLiteral("身份证号");
    const bool longForm = length == 18;
    QList<IdentityProblem> problems;
    const auto problem = [&problems](ProblemBox box, const QString& what, bool numberOnly = true) {
        problems.append({box, what, numberOnly});
    };

    // A character wider than one byte makes the text shorter than its byte length.
    bool digits = text.size() == length;
    // The 18th character is left out because it may be an X.
    for (int i = 0; digits && i < (longForm ? 17 : 15); ++i)
        digits = isDigit(text[i]);
    if (!digits) {
        problem(ProblemBox::Number, id + (longForm ? QStringLiteral("前17位应为数字")
                                                   : QStringLiteral("应为15位数字")));
        return problems;
    }
    if (longForm) {
        const QChar expected = idCheckCharacter(QStringView(text).left(17));
        // A small x is accepted as X.
        if (text[17].toUpper() != expected)
            problem(ProblemBox::Number, id + QStringLiteral("校验位不正确，应为") + expected);
    }

    // The short form has a two-digit year, always in the 1900s: 900615 is read as 1990-06-15. An
    // impossible date gives an invalid QDate, which also turns off the age checks below.
    const QDate born =
        longForm ? QDate(number(text, 6, 4), number(text, 10, 2), number(text, 12, 2))
                 : QDate(1900 + number(text, 6, 2), number(text, 8, 2), number(text, 10, 2));
    if (!born.isValid()) {
        problem(ProblemBox::Number, id + (longForm ? QStringLiteral("第7至14位的出生日期不存在")
                                                   : QStringLiteral("第7至12位的出生日期不存在")));
    }
    const int sexPlace = longForm ? 17 : 15;
    // An odd digit means male. sexPlace counts from 1 for the message, hence the - 1.
    const bool male = (text[sexPlace - 1].unicode() - '0') % 2 == 1;
    if (mother == male) {
        problem(ProblemBox::Number,
                id + QStringLiteral("第%1位表示%2")
                         .arg(sexPlace)
                         .arg(male ? QStringLiteral("男性") : QStringLiteral("女性")));
    }

    std::optional<int> ageAtBirth;
    const QDate child = identity.childBirth.date();
    if (born.isValid() && identity.childBirth.isValid() && child.year() >= 1900) {
        if (born > child) {
            problem(ProblemBox::Number, id + QStringLiteral("中的出生日期晚于新生儿出生时间"),
                    false);
        } else {
            ageAtBirth = yearsBetween(born, child);
            if (*ageAtBirth < kYoungest || *ageAtBirth > kOldest) {
                problem(ProblemBox::Number,
                        id + QStringLiteral("表明生育时年龄为%1岁，不在%2至%3岁之间")
                                 .arg(*ageAtBirth)
                                 .arg(kYoungest)
                                 .arg(kOldest),
                        false);
            }
        }
    }

    // The form proposes the age from year and month at the issue date; that proposal and the
    // exact age at the birth are both right. -1: not known.
    const QString typed = identity.typedAge.trimmed();
    const int exact = ageAtBirth.value_or(-1);
    // Born 1990-06-15, child born 2020-06-10, issued 2020-06-20: the exact age is 29, while the
    // months give (202006 - 199006) / 100 = 30. Either may be typed.
    const int derived = born.isValid() ? ageFromIdNumber(text, identity.issued).value_or(-1) : -1;
    if (!typed.isEmpty() && (exact >= 0 || derived >= 0)) {
        bool ok = false;
        const int age = typed.toInt(&ok);
        // Text that is not a whole number is a mismatch too. The message names the exact age when
        // it is known, else the derived one.
        if (!ok || (age != exact && age != derived)) {
            problem(ProblemBox::Age,
                    who + QStringLiteral("年龄%1岁与身份证号不符，应为%2岁")
                              .arg(typed)
                              .arg(exact >= 0 ? exact : derived),
                    false);
        }
    }
    return problems;
}

}  // namespace record
