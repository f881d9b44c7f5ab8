#pragma once

#include <QObject>

namespace record {

class RecordForm;

// Keeps the parents' identity and age boxes flagged while their text does not check: a red
// frame and the problem as tooltip, updated with every change of the number, the age, the
// birth time or the issue date. A number still being typed is judged by its length only once
// the user leaves the box, and the age only once the number's box is left (leaving it derives
// the age).
class IdentityFlags : public QObject {
    Q_OBJECT
public:
    explicit IdentityFlags(RecordForm* form);

    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RecordForm* m_form;
};

}  // namespace record
