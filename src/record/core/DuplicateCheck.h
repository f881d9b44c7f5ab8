#pragma once

#include "record/core/IdentityCheck.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace store {
class RecordStore;
}

namespace record {

// What identifies one registration: the certificate's serial, the birth number, the mother and
// the day of birth.
struct RegistrationKeys {
    QString certificate;  // 出生证编号
    QString birthNumber;  // 出生编号
    QString motherNumber;
    QDateTime birthTime;  // invalid or the empty date-time: not known
};

// An earlier record that looks like the same registration.
struct Duplicate {
    int number = 0;
    qint64 id = 0;
    QString childName;
    QDateTime birthTime;
    bool sameCertificate = false;
    bool sameBirthNumber = false;
    bool sameMotherSameDay = false;
};

// Records of the current file (the birth-record file) other than `ownId` that share the
// certificate number, the birth number, or the mother's number with a birth on the same day.
// Empty keys match nothing. Nothing when the file cannot answer (the store's last error).
std::optional<QList<Duplicate>> findDuplicates(const store::RecordStore& store,
                                               const RegistrationKeys& keys, qint64 ownId);

// The question that lists the records found and asks whether to save anyway.
QString duplicateQuestion(const QList<Duplicate>& found);
// The question that lists every identity problem and asks whether to save anyway.
QString identityQuestion(const QList<IdentityProblem>& problems);

}  // namespace record
