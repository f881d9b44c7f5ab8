/*
 * Finds earlier records that share a key with the one being saved, and words the Yes/No questions
 * put before the save. The search turns the keys that are filled in into one batch of lookups,
 * then merges the answers into one entry per record, with a flag for each reason it matched. The
 * question builders only format what they are given. Even an empty list yields text ending in the
 * question, so whether to ask has to be decided before calling them.
 */
#include "record/core/DuplicateCheck.h"

#include "store/core/RecordStore.h"
#include "store/core/Text.h"

#include <algorithm>

namespace record {
namespace {

const QString kAsk = QStringLiteral("仍要保存吗？");
// A question box taller than the screen would hide its buttons.
constexpr int kListed = 10;

}  // namespace

std::optional<QList<Duplicate>> findDuplicates(const store::RecordStore& store,
                                               const RegistrationKeys& keys, qint64 ownId) {
    QList<QList<store::FieldMatch>> wheres;
    // Runs parallel to `wheres`: entry i is the flag to set for matches of condition i, so both
    // lists must grow together.
    QList<bool Duplicate::*> reasons;
    if (!keys.certificate.isEmpty()) {
        wheres.append({{QStringLiteral("出生证编号"), keys.certificate}});
        reasons.append(&Duplicate::sameCertificate);
    }
    if (!keys.birthNumber.isEmpty()) {
        wheres.append({{QStringLiteral("出生编号"), keys.birthNumber}});
        reasons.append(&Duplicate::sameBirthNumber);
    }
    const bool birthKnown = keys.birthTime.isValid() && !store::isEmptyDateTime(keys.birthTime);
    if (!keys.motherNumber.isEmpty() && birthKnown) {
        wheres.append({{QStringLiteral("母亲身份证号"), keys.motherNumber},
                       {QStringLiteral("出生时间"), keys.birthTime.date()}});
        reasons.append(&Duplicate::sameMotherSameDay);
    }
    QList<Duplicate> found;
    // With no usable key the answer is an empty list, meaning no duplicates; nullopt is kept for a
    // failed lookup.
    if (wheres.isEmpty())
        return found;
    const auto answers =
        store.lookUpEach(wheres, {QStringLiteral("新生儿姓名"), QStringLiteral("出生时间")});
    if (!answers)
        return std::nullopt;
    for (qsizetype i = 0; i < answers->size(); ++i) {
        for (const store::FoundRecord& record : answers->at(i)) {
            if (record.id == ownId)
                continue;
            // A record that matches on several keys stays one entry: record 7 found by both
            // certificate and birth number is listed once with two flags set.
            auto it = std::find_if(found.begin(), found.end(),
                                   [&record](const Duplicate& d) { return d.id == record.id; });
            if (it == found.end()) {
                found.append({record.number, record.id, record.values.value(0).toString(),
                              record.values.value(1).toDateTime()});
                // Appending may move the list's storage, so the old iterator cannot be used for
                // the flag below.
                it = found.end() - 1;
            }
            (*it).*reasons[i] = true;
        }
    }
    // Entries arrive grouped by key, so record 9 matched by certificate can precede record 3
    // matched by birth number.
    std::sort(found.begin(), found.end(),
              [](const Duplicate& a, const Duplicate& b) { return a.number < b.number; });
    return found;
}

QString duplicateQuestion(const QList<Duplicate>& found) {
    QStringList lines{QStringLiteral("以下记录可能与本记录重复：")};
    bool twins = false;
    for (int i = 0; i < found.size() && i < kListed; ++i) {
        const Duplicate& d = found[i];
        QStringList why;
        if (d.sameCertificate)
            why << QStringLiteral("出生证编号相同");
        if (d.sameBirthNumber)
            why << QStringLiteral("出生编号相同");
        if (d.sameMotherSameDay)
            why << QStringLiteral("母亲身份证号相同且同日出生");
        twins = twins || d.sameMotherSameDay;
        const QString when = store::isEmptyDateTime(d.birthTime)
                                 ? QStringLiteral("出生时间未填")
                                 : store::formatDateTime(d.birthTime);
        // The three texts go in through one arg call, so a percent sign and digit typed in a
        // child's name is not taken for a placeholder.
        lines << QStringLiteral("第%1条记录：%2，%3（%4）")
                     .arg(d.number)
                     .arg(d.childName.isEmpty() ? QStringLiteral("姓名未填") : d.childName, when,
                          why.join(QStringLiteral("，")));
    }
    // With 12 found, ten are listed and this line counts the other 2.
    if (found.size() > kListed)
        lines << QStringLiteral("……另有%1条记录").arg(found.size() - kListed);
    if (twins)
        lines << QStringLiteral("同一母亲同日出生的，如是双胞胎或多胞胎，请继续保存。");
    lines << kAsk;
    return lines.join(QLatin1Char('\n'));
}

QString identityQuestion(const QList<IdentityProblem>& problems) {
    QStringList lines;
    for (const IdentityProblem& p : problems)
        lines << p.text;
    lines << kAsk;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace record
