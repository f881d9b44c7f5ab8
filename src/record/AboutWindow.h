#pragma once

#include <QDialog>

namespace record {

// The about window, which also says where the data is; a left click anywhere closes it.
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    explicit AboutWindow(const QString& dataRoot, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace record
