// Identity numbers of the parents: check character, birth date, sex digit and the parent's age
// at the child's birth, in the words the clerk reads.

#include "IdNumbers.h"
#include "record/core/IdentityCheck.h"

#include <QSet>
#include <QTest>

using record::ParentSide;

namespace {

using idnumbers::id18;
using idnumbers::withCheck;

// The first valid number of a woman born on that day whose check character is X.
QString endingInX(const QString& birth) {
    // At most a hundred numbers are tried: 00 to 99 in places 15 and 16, with the even digit 4 in
    // place 17 for a woman. withCheck adds the 18th character.
    for (int sequence = 0; sequence < 100; ++sequence) {
        const QString number =
            withCheck(QStringLiteral("320102") + birth +
                      QStringLiteral("%1").arg(sequence, 2, 10, QLatin1Char('0')) + u'4');
        if (number.endsWith(u'X'))
            return number;
    }
    // An empty string means that no sequence gave X; problems_data checks for it before the rows
    // use the number.
    return {};
}

// The text comes by value, so the caller's number stays as it was; the index must lie inside the
// string.
QString replaced(QString text, int index, QChar c) {
    text[index] = c;
    return text;
}

// The age limits of 12 and 70 are counted to this day, the child's birth.
const QDateTime kBirth(QDate(2004, 5, 10), QTime(8, 30));
// Ten days after the birth and on the 26th birthday of a mother born 1978-05-20, so her age is 25
// at the birth but 26 at the issue.
const QDate kIssued(2004, 5, 20);

}  // namespace

// Qt Test runs the private slots in order and pairs a slot with its rows by the suffix _data, so
// the two names must change together.
class IdentityTest : public QObject {
    Q_OBJECT
private slots:
    void checkCharacterRule();
    void problems_data();
    void problems();
    void lengthWhileTyping_data();
    void lengthWhileTyping();
};

void IdentityTest::checkCharacterRule() {
    // Every sum modulo 11 is reached; the code's character is the rule's for each.
    QSet<QChar> seen;
    // The prefix has 10 digits and the padded product 7, which makes the 17 digits needed. The
    // largest product, 1999 * 7919 = 15830081, fits an int and is cut to 5830081.
    for (int n = 0; n < 2000; ++n) {
        const QString first17 =
            QStringLiteral("1101051978%1").arg(n * 7919 % 10000000, 7, 10, QLatin1Char('0'));
        const QString number = withCheck(first17);
        QCOMPARE(record::idCheckCharacter(first17), number.back());
        seen.insert(number.back());
    }
    // Eleven characters are possible, 0 to 9 and X; fewer here would mean that a remainder was
    // left untested.
    QCOMPARE(seen.size(), 11);
}

void IdentityTest::problems_data() {
    QTest::addColumn<ParentSide>("side");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("age");
    QTest::addColumn<QDateTime>("birth");
    // "N" for the number's box, "A" for the age's; "~" when the birth or the age weighs in.
    QTest::addColumn<QStringList>("expected");

    const ParentSide M = ParentSide::Mother;
    const ParentSide F = ParentSide::Father;
    const QString mother = id18(QStringLiteral("19780520"), '2');  // 25 at the birth
    const QString father = id18(QStringLiteral("19760101"), '3');
    const QString x = endingInX(QStringLiteral("19800101"));
    QVERIFY(!x.isEmpty());
    const QChar rightCheck = mother.back();
    // Picks a character that surely differs: 0 becomes 1, and anything else becomes 0.
    const QChar wrongCheck = rightCheck == u'0' ? u'1' : u'0';
    // One digit of the area mistyped: the check character no longer fits.
    const QString mistyped = replaced(mother, 3, mother[3] == u'9' ? u'8' : u'9');
    const QString none;

    QTest::newRow("valid mother") << M << mother << "25" << kBirth << QStringList{};
    QTest::newRow("valid father") << F << father << "28" << kBirth << QStringList{};
    // With no number there is nothing to hold the age against, so 25 raises no problem.
    QTest::newRow("empty") << M << none << "25" << kBirth << QStringList{};
    // A text of 10 characters is left alone: neither its letter nor the age beside it is judged.
    QTest::newRow("10 characters") << M << "A123456789"
                                   << "25" << kBirth << QStringList{};
    QTest::newRow("17 characters, the length rule's")
        << M << mother.left(17) << "" << kBirth << QStringList{};
    QTest::newRow("check X") << M << x << "" << kBirth << QStringList{};
    QTest::newRow("check x lower case") << M << x.toLower() << "" << kBirth << QStringList{};
    QTest::newRow("wrong check character")
        << M << replaced(mother, 17, wrongCheck) << "25" << kBirth
        << QStringList{QStringLiteral("N 母亲身份证号校验位不正确，应为") + rightCheck};
    QTest::newRow("one digit mistyped")
        << M << mistyped << "25" << kBirth
        << QStringList{QStringLiteral("N 母亲身份证号校验位不正确，应为") +
                       withCheck(mistyped.left(17)).back()};
    QTest::newRow("letter in the digits") << F << replaced(father, 4, u'A') << "" << kBirth
                                          << QStringList{"N 父亲身份证号前17位应为数字"};
    // Nine characters of two bytes each count as 18, so the text takes the path of a long number
    // and fails at its digits.
    QTest::newRow("Chinese characters of 18 bytes")
        << M << QStringLiteral("一二三四五六七八九") << "" << kBirth
        << QStringList{"N 母亲身份证号前17位应为数字"};
    QTest::newRow("father's number of a woman")
        << F << id18(QStringLiteral("19760101"), '4') << "28" << kBirth
        << QStringList{"N 父亲身份证号第17位表示女性"};
    QTest::newRow("mother's number of a man")
        << M << id18(QStringLiteral("19780520"), '7') << "25" << kBirth
        << QStringList{"N 母亲身份证号第17位表示男性"};
    QTest::newRow("no such date") << M << id18(QStringLiteral("19780230"), '2') << "" << kBirth
                                  << QStringList{"N 母亲身份证号第7至14位的出生日期不存在"};
    // The tilde is expected because the finding rests on the birth time as well as on the number.
    QTest::newRow("born after the child")
        << M << id18(QStringLiteral("20050101"), '2') << "" << kBirth
        << QStringList{"N~ 母亲身份证号中的出生日期晚于新生儿出生时间"};
    // Born on 11 May 1992, she turns 12 one day after the birth on 10 May 2004; the next row, born
    // a day earlier, is just 12.
    QTest::newRow("11 at the birth")
        << M << id18(QStringLiteral("19920511"), '2') << "" << kBirth
        << QStringList{"N~ 母亲身份证号表明生育时年龄为11岁，不在12至70岁之间"};
    QTest::newRow("12 at the birth")
        << M << id18(QStringLiteral("19920510"), '2') << "12" << kBirth << QStringList{};
    QTest::newRow("70 at the birth")
        << F << id18(QStringLiteral("19340510"), '1') << "70" << kBirth << QStringList{};
    QTest::newRow("71 at the birth")
        << F << id18(QStringLiteral("19330101"), '1') << "" << kBirth
        << QStringList{"N~ 父亲身份证号表明生育时年龄为71岁，不在12至70岁之间"};
    // Both ages pass while the birth time is known: 25 at the birth and 26 at the issue. A
    // refusal, as in the next row, names the age at the birth.
    QTest::newRow("age as derived at the issue month")
        << M << mother << "26" << kBirth << QStringList{};
    QTest::newRow("age typed wrong")
        << M << mother << "30" << kBirth << QStringList{"A~ 母亲年龄30岁与身份证号不符，应为25岁"};
    // An invalid QDateTime stands for a birth time not yet entered; the age is then derived at the
    // issue date, which gives 26.
    QTest::newRow("age without a birth time, as derived")
        << M << mother << "26" << QDateTime() << QStringList{};
    QTest::newRow("age without a birth time, wrong")
        << M << mother << "24" << QDateTime()
        << QStringList{"A~ 母亲年龄24岁与身份证号不符，应为26岁"};
    // One finding does not stop the others. They come in a fixed order: check character, sex
    // digit, age.
    QTest::newRow("several at once")
        << F << replaced(id18(QStringLiteral("19760101"), '4'), 17, u'Z') << "40" << kBirth
        << QStringList{QStringLiteral("N 父亲身份证号校验位不正确，应为") +
                           id18(QStringLiteral("19760101"), '4').back(),
                       "N 父亲身份证号第17位表示女性", "A~ 父亲年龄40岁与身份证号不符，应为28岁"};
    // The short form holds a two-digit year and no check character: 780520 is read as 1978-05-20,
    // and the last digit, 2, marks a woman.
    QTest::newRow("15 digits, valid") << M << "110105780520122"
                                      << "25" << kBirth << QStringList{};
    QTest::newRow("15 digits, father's sex digit even")
        << F << "110105760101124"
        << "28" << kBirth << QStringList{"N 父亲身份证号第15位表示女性"};
    QTest::newRow("15 digits, no such date")
        << M << "110105780231122"
        << "" << kBirth << QStringList{"N 母亲身份证号第7至12位的出生日期不存在"};
    QTest::newRow("15 characters with a letter")
        << M << "11010578052012X"
        << "" << kBirth << QStringList{"N 母亲身份证号应为15位数字"};
}

void IdentityTest::problems() {
    QFETCH(ParentSide, side);
    QFETCH(QString, number);
    QFETCH(QString, age);
    QFETCH(QDateTime, birth);
    QFETCH(QStringList, expected);
    QStringList found;
    for (const auto& p : record::identityProblems({side, number, age, birth, kIssued})) {
        // Builds the notation of the rows: a wrong age gives "A~ " and its text, a wrong check
        // character "N " and its text.
        found << (p.box == record::ProblemBox::Number ? QStringLiteral("N") : QStringLiteral("A")) +
                     (p.numberOnly ? QStringLiteral(" ") : QStringLiteral("~ ")) + p.text;
    }
    // Lists are compared in order, so a changed order of the checks fails here too.
    QCOMPARE(found, expected);
}

void IdentityTest::lengthWhileTyping_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "";
    // Besides an empty box, lengths 10, 15 and 18 bring no message, although the message itself
    // names just 18 and 15.
    QTest::newRow("10") << "1234567890"
                        << "";
    QTest::newRow("15") << "110105780520122"
                        << "";
    QTest::newRow("18") << id18(QStringLiteral("19780520"), '2') << "";
    QTest::newRow("17") << "11010519780520122"
                        << "母亲身份证号位数不对（现为17位，应为18位或15位）";
    QTest::newRow("1") << "1"
                       << "母亲身份证号位数不对（现为1位，应为18位或15位）";
}

void IdentityTest::lengthWhileTyping() {
    QFETCH(QString, number);
    QFETCH(QString, expected);
    QCOMPARE(record::idLengthProblem(ParentSide::Mother, number), expected);
}

// The checks need no window, so this main creates no GUI application.
QTEST_GUILESS_MAIN(IdentityTest)
#include "tst_identity.moc"
