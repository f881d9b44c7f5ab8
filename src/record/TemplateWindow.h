#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;

namespace app {
class Context;
}

namespace record {

// Edits the one record of the default template ("mr") that new records start from.
class TemplateWindow : public QDialog {
    Q_OBJECT
public:
    explicit TemplateWindow(app::Context& context, QWidget* parent = nullptr);

    // 修　改: writes the seven template fields; closes on success.
    bool saveTemplate();
    void done(int result) override;

private:
    QLineEdit* addBox(QWidget* parent, const QString& name, int x, int y, int w);

    app::Context& m_context;
    QRadioButton* m_male = nullptr;
    QRadioButton* m_female = nullptr;
};

}  // namespace record
