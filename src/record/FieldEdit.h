#pragma once

#include <QLineEdit>

namespace record {

// A single-line box of the record form. Typing is limited in GBK bytes (a Chinese character
// counts two) without cutting texts that the program puts in; reports typed characters and
// the loss of focus, and can select its whole text when it gets the focus.
class FieldEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit FieldEdit(QWidget* parent = nullptr);

    // 0 means unlimited.
    void setByteLimit(int bytes);
    int byteLimit() const { return m_limit; }
    void setDigitsOnly(bool digitsOnly) { m_digitsOnly = digitsOnly; }
    void setSelectAllOnFocus(bool select) { m_selectAllOnFocus = select; }
    // Puts a text in from the program; it stays whole even when longer than the typing limit.
    void setValue(const QString& text);

    // Whether typing may turn the box's text into this one.
    bool acceptsTyped(const QString& after) const;

    // Marks the box as holding a faulty value: a red frame, and the problem as its tooltip.
    // An empty problem gives the box its own look back.
    void setProblem(const QString& problem);
    QString problem() const { return m_problem; }

signals:
    // A key that produces a character (Backspace included) or an input method commit.
    void characterTyped();
    void focusLost();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_limit = 0;
    int m_allowance = 0;  // bytes typing may reach: the limit, or a longer text the program put in
    bool m_digitsOnly = false;
    bool m_selectAllOnFocus = false;
    bool m_programSet = false;
    QString m_problem;
    QString m_ownToolTip;
};

}  // namespace record
