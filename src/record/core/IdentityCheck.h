#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

namespace record {

enum class ParentSide { Mother, Father };

// The check character of an 18-character identity number (GB 11643) from its first 17 digits.
QChar idCheckCharacter(QStringView first17);

// One parent's identity data as the form holds it, and the birth it is checked against.
struct ParentIdentity {
    ParentSide side = ParentSide::Mother;
    QString number;
    QString typedAge;
    QDateTime childBirth;  // invalid or before 1900: not known
    QDate issued;          // the issue date the form derives the age at; invalid: not known
};

// The box a problem asks the user to look at.
enum class ProblemBox { Number, Age };

struct IdentityProblem {
    ProblemBox box = ProblemBox::Number;
    QString text;
    // Found from the number alone (characters, check character, date, sex digit); otherwise it
    // weighs the number against the birth time or the typed age.
    bool numberOnly = false;
    friend bool operator==(const IdentityProblem&, const IdentityProblem&) = default;
};

// What is wrong with a 15- or 18-character identity number, in the clerk's words: characters,
// check character, birth date, sex digit, the parent's age at the child's birth and the typed
// age. Empty numbers and numbers of any other length give nothing (the length rule of saving
// judges those).
QList<IdentityProblem> identityProblems(const ParentIdentity& identity);

// A number of a length that saving refuses (not empty, not 10, 15 or 18 characters): the
// problem to show once the user has left the box; empty otherwise.
QString idLengthProblem(ParentSide side, const QString& number);

// "母亲" or "父亲".
QString parentName(ParentSide side);

}  // namespace record
