#include "record/FieldEdit.h"

#include "store/core/Text.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QValidator>

namespace record {
namespace {

class TypingValidator : public QValidator {
public:
    explicit TypingValidator(FieldEdit* edit) : QValidator(edit), m_edit(edit) {}
    State validate(QString& input, int&) const override {
        return m_edit->acceptsTyped(input) ? Acceptable : Invalid;
    }

private:
    FieldEdit* m_edit;
};

}  // namespace

FieldEdit::FieldEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new TypingValidator(this));
}

void FieldEdit::setByteLimit(int bytes) {
    m_limit = bytes;
    m_allowance = bytes;
}

void FieldEdit::setValue(const QString& text) {
    m_allowance = m_limit > 0 ? std::max(m_limit, store::gbkLength(text)) : 0;
    // Showing a record shows every box again; a box that already shows this text untouched
    // (no typing to forget, nothing selected) is left alone, so it is not painted again.
    if (text == this->text() && !isUndoAvailable() && !isRedoAvailable() && !isModified() &&
        !hasSelectedText()) {
        setCursorPosition(0);
        return;
    }
    m_programSet = true;
    setText(text);
    m_programSet = false;
    // Show a long text from its start, as a reader expects.
    setCursorPosition(0);
}

bool FieldEdit::acceptsTyped(const QString& after) const {
    if (m_programSet)
        return true;
    if (m_digitsOnly) {
        for (const QChar c : after) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
    }
    if (m_limit <= 0)
        return true;
    const int length = store::gbkLength(after);
    // Characters without a GBK form count as too wide: the record could not hold them.
    return length >= 0 && length <= m_allowance;
}

void FieldEdit::keyPressEvent(QKeyEvent* event) {
    if (!event->text().isEmpty())
        emit characterTyped();
    QLineEdit::keyPressEvent(event);
}

void FieldEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty())
        emit characterTyped();
    QLineEdit::inputMethodEvent(event);
}

void FieldEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // A mouse click would clear a selection made now, so select once the click is done.
    if (m_selectAllOnFocus)
        QTimer::singleShot(0, this, &QLineEdit::selectAll);
}

void FieldEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // A message box or another window taking the focus is not the user leaving the box.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        emit focusLost();
    }
}

void FieldEdit::setProblem(const QString& problem) {
    if (problem == m_problem)
        return;
    if (m_problem.isEmpty())
        m_ownToolTip = toolTip();
    m_problem = problem;
    setToolTip(problem.isEmpty() ? m_ownToolTip : problem);
    update();
}

void FieldEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (m_problem.isEmpty())
        return;
    // Drawn over the style's own frame, so the box keeps its size and text margins.
    QPainter painter(this);
    painter.setPen(QPen(QColor(220, 0, 0), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace record
