/*
 * Shows a small dialog of centred text lines, the data directory among them, that a left click
 * anywhere inside closes.
 */
#include "record/AboutWindow.h"

#include "ui/Platform.h"

#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace record {

AboutWindow::AboutWindow(const QString& dataRoot, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowTitle(QStringLiteral("关于"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->setSpacing(8);
    const QString lines[] = {
        ui::programCaption(),
        QStringLiteral("版本 v2.05"),
        QStringLiteral("录入、修改、查询出生医学证明记录，"),
        QStringLiteral("打印出生医学证明和登记报表，备份与恢复数据。"),
        QStringLiteral("数据目录：") + QDir::toNativeSeparators(dataRoot),
        QStringLiteral("单击鼠标左键关闭本窗口。"),
    };
    for (const QString& text : lines) {
        auto* label = new QLabel(text, this);
        label->setAlignment(Qt::AlignCenter);
        // Clicks on the text pass through to the dialog, whose mousePressEvent closes it.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label);
    }
    // The window takes the size its lines need, so a long data path widens it, and the user cannot
    // resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        accept();
        return;
    }
    // Other buttons keep QDialog's own handling and do not close the window here.
    QDialog::mousePressEvent(event);
}

}  // namespace record
