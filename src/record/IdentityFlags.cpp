/*
 * Reruns the identity checks of both parents whenever one of the boxes they depend on changes, and
 * marks the number and age boxes with what they find. Focus changes of the number boxes start the
 * same update, because some problems are held back while a number is being typed.
 */
#include "record/IdentityFlags.h"

#include "record/FieldEdit.h"
#include "record/RecordForm.h"
#include "record/core/IdentityCheck.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace record {
namespace {

// Ties a parent's side to the names of that parent's two boxes in the form.
struct Boxes {
    ParentSide side;
    const char16_t* number;
    const char16_t* age;
};
const Boxes kParents[] = {{ParentSide::Mother, u"母亲身份证", u"母亲年龄"},
                          {ParentSide::Father, u"父亲身份证", u"父亲年龄"}};

QString str(const char16_t* text) {
    return QString::fromUtf16(text);
}

}  // namespace

IdentityFlags::IdentityFlags(RecordForm* form) : QObject(form), m_form(form) {
    for (const char16_t* name :
         {u"母亲身份证", u"父亲身份证", u"母亲年龄", u"父亲年龄", u"出生时间", u"签发日期"}) {
        FieldEdit* box = form->edit(str(name));
        connect(box, &QLineEdit::textChanged, this, &IdentityFlags::update);
    }
    // Only the number boxes need watching: their focus decides whether problems are held back.
    for (const Boxes& parent : kParents)
        form->edit(str(parent.number))->installEventFilter(this);
}

bool IdentityFlags::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // The focus has moved only once the event is handled.
        QTimer::singleShot(0, this, &IdentityFlags::update);
    }
    return QObject::eventFilter(watched, event);
}

void IdentityFlags::update() {
    const auto birth = m_form->dateValue(QStringLiteral("出生时间"));
    const auto issued = m_form->dateValue(QStringLiteral("签发日期"));
    for (const Boxes& parent : kParents) {
        FieldEdit* number = m_form->edit(str(parent.number));
        FieldEdit* age = m_form->edit(str(parent.age));
        // While the number has the focus, its length and the age are not judged; its other
        // problems show at once.
        const bool typing = number->hasFocus();
        QStringList numberProblems;
        QStringList ageProblems;
        if (!typing) {
            const QString length = idLengthProblem(parent.side, number->text());
            if (!length.isEmpty())
                numberProblems << length;
        }
        // A date that does not parse is passed on as a null date.
        const auto problems =
            identityProblems({parent.side, number->text(), age->text(),
                              birth ? *birth : QDateTime(), issued ? issued->date() : QDate()});
        for (const IdentityProblem& p : problems) {
            if (p.box == ProblemBox::Number)
                numberProblems << p.text;
            else if (!typing)
                ageProblems << p.text;
        }
        // Several problems share one tooltip, a line each. Without any, the joined text is empty,
        // which clears the mark.
        number->setProblem(numberProblems.join(QLatin1Char('\n')));
        age->setProblem(ageProblems.join(QLatin1Char('\n')));
    }
}

}  // namespace record
