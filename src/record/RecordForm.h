#pragma once

#include "record/RecordListView.h"

#include <QHash>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;

namespace record {

class FieldEdit;
class RecordListModel;

// The controls of the birth record form, placed as the window definition gives them, and the
// two maps between a birth record and the controls.
class RecordForm : public QWidget {
    Q_OBJECT
public:
    explicit RecordForm(QWidget* parent = nullptr);

    FieldEdit* edit(const QString& name) const { return m_edits.value(name); }
    QComboBox* combo(const QString& name) const { return m_combos.value(name); }
    QRadioButton* radio(const QString& name) const { return m_radios.value(name); }
    const QHash<QString, FieldEdit*>& edits() const { return m_edits; }
    const QHash<QString, QComboBox*>& combos() const { return m_combos; }
    const QHash<QString, QRadioButton*>& radios() const { return m_radios; }
    FieldEdit* categoryBox() const { return m_edits.value(QStringLiteral("出生地点分类")); }
    QPlainTextEdit* remarks() const { return m_remarks; }
    QCheckBox* voidBox() const { return m_voidBox; }
    QCheckBox* reissueBox() const { return m_reissueBox; }
    QLabel* operatorLine() const { return m_operatorLine; }
    QLabel* hint() const { return m_hint; }
    RecordListView* list() const { return m_list; }
    RecordListModel* listModel() const { return m_listModel; }

    // The field a combo box holds.
    static QString comboField(const QString& combo);
    // The edit box that holds a field (the identity boxes carry shorter names).
    static QString editForField(const QString& field);

    // Record to form: applies the show rule of every field but the operator line and the void
    // checkbox, reading stored values by field name.
    void showValues(const std::function<QVariant(const QString&)>& stored);
    // The birth-place category as a stored value shows it: a known place checks its radio and
    // hides the box; anything else checks "其它" and shows the box holding the value.
    void showCategory(const QString& stored);
    // A click on one of the three named places: hides the box and writes the place into it.
    void choosePlace(QRadioButton* place);
    // A click on "其它": shows, empties and focuses the box unless it is already visible.
    void chooseOtherPlace();

    // Form to record: the 48 values in field order. 健康状况 is "" when no health radio is
    // checked, 该记录操作员 is left out (invalid), 是否作废 is the void checkbox, and the two
    // date fields hold their parsed value (the empty date-time for an empty box, the text
    // itself when it does not parse, so that the store refuses it).
    QVariantList values() const;
    // The parsed value of a date box: the empty date-time when the box is empty, nothing when
    // the text is not a date-time.
    std::optional<QDateTime> dateValue(const QString& editName) const;

private:
    // Where values() reads each field, found once: every save reads all 48.
    struct ValueSource {
        enum Kind { Date, Choice, Health, None, Void, Remarks, Reissue, Edit, Combo } kind = None;
        FieldEdit* edit = nullptr;
        QComboBox* combo = nullptr;
        // Choice: the first radio gives the first value, else the second. Health: the three
        // radios in order.
        QRadioButton* radios[3] = {};
        QString values[3];
    };

    void build();
    void showRemarks(const QString& text);
    std::vector<ValueSource> valueSources() const;
    static std::optional<QDateTime> dateIn(const FieldEdit& box);

    QHash<QString, FieldEdit*> m_edits;
    QHash<QString, QComboBox*> m_combos;
    QHash<QString, QRadioButton*> m_radios;
    QPlainTextEdit* m_remarks = nullptr;
    QCheckBox* m_voidBox = nullptr;
    QCheckBox* m_reissueBox = nullptr;
    QLabel* m_operatorLine = nullptr;
    QLabel* m_hint = nullptr;
    RecordListView* m_list = nullptr;
    RecordListModel* m_listModel = nullptr;
    mutable std::vector<ValueSource> m_valueSources;
};

}  // namespace record
