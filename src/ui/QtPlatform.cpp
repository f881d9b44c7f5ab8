#include "ui/QtPlatform.h"

#include "ui/PagePreviewDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include <algorithm>

namespace ui {

QString programCaption() {
    return QStringLiteral("出生医学证明管理系统 v2.05");
}

QString qtFileFilter(const QString& windowsFilter) {
    const QStringList parts = windowsFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i < parts.size(); i += 2)
        filters << parts[i];
    return filters.join(QStringLiteral(";;"));
}

namespace {

// A Yes/No question is answered by Yes or No only: Escape and the close box do nothing.
class MessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool question = false;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (question && event->matches(QKeySequence::Cancel))
            return;
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        if (question && !clickedButton()) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }
};

}  // namespace

Answer QtPlatform::messageBox(const QString& text, int flags, const QString& title) {
    MessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title.isEmpty() ? programCaption() : title);
    box.setText(text);
    if (flags & MbIconError) {
        box.setIcon(QMessageBox::Critical);
    } else if (flags & MbIconInformation) {
        box.setIcon(QMessageBox::Information);
    } else if (flags & MbIconQuestion) {
        box.setIcon(QMessageBox::Question);
    }
    if (flags & MbYesNo) {
        QPushButton* yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
        box.setDefaultButton((flags & MbDefaultButton2) ? no : yes);
        box.question = true;
        box.setWindowFlag(Qt::WindowCloseButtonHint, false);
        box.exec();
        return box.clickedButton() == yes ? Answer::Yes : Answer::No;
    }
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
    return Answer::Ok;
}

QString QtPlatform::fileDialog(const FileDialogRequest& request) {
    QFileDialog dialog(QApplication::activeWindow(), request.title, request.directory,
                       qtFileFilter(request.filter));
    const bool save = request.kind == FileDialogKind::Save;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    const QStringList filters = dialog.nameFilters();
    if (request.filterIndex > 0 && request.filterIndex < filters.size())
        dialog.selectNameFilter(filters[request.filterIndex]);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    if (request.chosenFilter)
        *request.chosenFilter = std::max(0, int(filters.indexOf(dialog.selectedNameFilter())));
    return dialog.selectedFiles().constFirst();
}

std::optional<QFont> QtPlatform::fontDialog(const QString& title, const QFont& initial) {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, QApplication::activeWindow(), title);
    if (!ok)
        return std::nullopt;
    return font;
}

int QtPlatform::runModal(QDialog& window) {
    return window.exec();
}

void QtPlatform::previewPages(QPrinter& printer, int pageCount, const PagePainter& paintPage) {
    PagePreviewDialog dialog(*this, printer, pageCount, paintPage, QApplication::activeWindow());
    dialog.exec();
}

bool QtPlatform::printDialog(QPrinter& printer) {
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
}

bool QtPlatform::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void QtPlatform::processEvents() {
    QApplication::processEvents();
}

QDateTime QtPlatform::now() const {
    return QDateTime::currentDateTime();
}

}  // namespace ui
