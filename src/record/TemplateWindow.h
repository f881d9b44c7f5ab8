#pragma once

#include <QDialog>

class QRadioButton;

namespace app {
class Context;
}

namespace record {

class FieldEdit;

// Edits the one record of the default template ("mr") that new records start from.
class TemplateWindow : public QDialog {
    Q_OBJECT
public:
    explicit TemplateWindow(app::Context& context, QWidget* parent = nullptr);

    // 修　改: writes the seven template fields; closes on success.
    bool saveTemplate();
    void done(int result) override;

private:
    // A box for a template field; typing stops at the field's width.
    FieldEdit* addBox(QWidget* parent, const QString& name, const QString& field, int x, int y,
                      int w);

    app::Context& m_context;
    QRadioButton* m_male = nullptr;
    QRadioButton* m_female = nullptr;
};

}  // namespace record
