/*
 * Puts up to two Yes/No questions before a save: one that joins the identity problems of both
 * parents, then one about the duplicate look-up. Both are narrowed to what differs from the stored
 * record, so an old value that was already accepted is not questioned again. A No returns at once,
 * so a refused identity question skips the look-up. The look-up needs "sj" as the store's current
 * file, which is shared, so the file that was current is selected again before the second
 * question.
 */
#include "record/SaveWarnings.h"

#include "app/Context.h"
#include "record/FieldEdit.h"
#include "record/RecordForm.h"
#include "record/core/DuplicateCheck.h"
#include "record/core/IdentityCheck.h"
#include "store/core/RecordStore.h"
#include "store/core/Text.h"
#include "ui/Platform.h"

namespace record {
namespace {

const QString kTitle = QStringLiteral("询问！");

bool ask(app::Context& context, const QString& question) {
    return context.platform.messageBox(question, ui::MbYesNo | ui::MbIconQuestion, kTitle) ==
           ui::Answer::Yes;
}

// No value in the box becomes an invalid date-time, which both checks take as an unknown birth.
QDateTime birthTime(const RecordForm& form) {
    const auto value = form.dateValue(QStringLiteral("出生时间"));
    return value ? *value : QDateTime();
}

}  // namespace

bool confirmSaveWarnings(app::Context& context, RecordForm& form, const store::Record* stored,
                         qint64 ownId) {
    const auto text = [&form](const char* box) {
        return form.edit(QString::fromUtf8(box))->text();
    };
    // A box that still holds the stored value was checked when it was saved.
    const auto changed = [stored](const QString& field, const QVariant& now) {
        // A new record has nothing stored, so every field counts as changed and gets the full
        // check.
        return !stored || stored->value(field) != now;
    };
    const QDateTime birth = birthTime(form);
    const bool birthChanged = changed(QStringLiteral("出生时间"), birth);

    struct Side {
        ParentSide side;
        const char* numberBox;
        const char* numberField;
        const char* ageBox;
    };
    const Side sides[] = {{ParentSide::Mother, "母亲身份证", "母亲身份证号", "母亲年龄"},
                          {ParentSide::Father, "父亲身份证", "父亲身份证号", "父亲年龄"}};
    QList<IdentityProblem> problems;
    FieldEdit* firstFaulty = nullptr;
    for (const Side& s : sides) {
        const QString number = text(s.numberBox);
        const QString age = text(s.ageBox);
        const bool numberChanged = changed(QString::fromUtf8(s.numberField), number);
        // The parent's age depends on the number, the birth time and the typed age, so a change to
        // one of them brings those problems back. With just the age edited, a mismatch is reported
        // but an old wrong check character is not.
        const bool weighedAgain =
            numberChanged || birthChanged || changed(QString::fromUtf8(s.ageBox), age);
        const auto issued = form.dateValue(QStringLiteral("签发日期"));
        QList<IdentityProblem> found;
        for (const IdentityProblem& p :
             identityProblems({s.side, number, age, birth, issued ? issued->date() : QDate()})) {
            if (p.numberOnly ? numberChanged : weighedAgain)
                found << p;
        }
        for (const IdentityProblem& p : found) {
            if (!firstFaulty) {
                firstFaulty = form.edit(
                    QString::fromUtf8(p.box == ProblemBox::Number ? s.numberBox : s.ageBox));
            }
        }
        problems += found;
    }
    if (!problems.isEmpty() && !ask(context, identityQuestion(problems))) {
        firstFaulty->setFocus(Qt::OtherFocusReason);
        return false;
    }

    // Each look-up runs when its own keys are new to the record.
    RegistrationKeys keys{text("出生证编号"), text("出生编号"), text("母亲身份证"), birth};
    // Clearing a key switches its look-up off, since findDuplicates skips empty keys.
    if (!changed(QStringLiteral("出生证编号"), keys.certificate))
        keys.certificate.clear();
    if (!changed(QStringLiteral("出生编号"), keys.birthNumber))
        keys.birthNumber.clear();
    // The mother's number is matched together with the day of birth, so a change to either keeps
    // it.
    if (!changed(QStringLiteral("母亲身份证号"), keys.motherNumber) && !birthChanged)
        keys.motherNumber.clear();
    if (keys.certificate.isEmpty() && keys.birthNumber.isEmpty() && keys.motherNumber.isEmpty())
        return true;
    store::RecordStore& store = context.store;
    const QString shown = store.currentAlias();
    std::optional<QList<Duplicate>> duplicates;
    if (store.select(QStringLiteral("sj")))
        duplicates = findDuplicates(store, keys, ownId);
    // The error text is taken before select runs again, which may replace it.
    const QString reason = store.lastError();
    store.select(shown);
    if (!duplicates) {
        return ask(context, QStringLiteral("无法检查是否重复登记：") + reason +
                                QStringLiteral("\n仍要保存吗？"));
    }
    return duplicates->isEmpty() || ask(context, duplicateQuestion(*duplicates));
}

}  // namespace record
