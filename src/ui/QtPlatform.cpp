#include "ui/QtPlatform.h"

#include "ui/PagePreviewDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include <cstdio>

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

int titleBarWidth(const QString& title, const QFont& font) {
    // Window managers draw the caption in a bold face, beside an icon and three buttons.
    QFont bold = font;
    bold.setBold(true);
    constexpr int kDecoration = 120;
    return QFontMetrics(bold).horizontalAdvance(title) + kDecoration;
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

// A box sized to a short text would have its caption elided by the window manager.
void widenForTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const int width = titleBarWidth(box.windowTitle(), box.font());
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

Answer QtPlatform::messageBox(const QString& text, int flags, const QString& title) {
    MessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title.isEmpty() ? programCaption() : title);
    box.setText(text);
    // Also on the error stream: a copy started from a terminal, a script or a scheduled job
    // leaves a trace of why it stopped even where nobody sees the screen.
    const QByteArray line =
        (box.windowTitle() + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
    // Addresses and paths in a message can be selected and copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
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
        widenForTitle(box);
        box.exec();
        return box.clickedButton() == yes ? Answer::Yes : Answer::No;
    }
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    widenForTitle(box);
    box.exec();
    return Answer::Ok;
}

QString QtPlatform::fileDialog(const FileDialogRequest& request) {
    const QString start = request.fileName.isEmpty()
                              ? request.directory
                              : QDir(request.directory).filePath(request.fileName);
    QFileDialog dialog(QApplication::activeWindow(), request.title, start,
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

namespace {

// xdg-open reports success as soon as it starts and fails quietly later when nothing on the
// desktop takes the link, so a handler is looked for first, the way xdg-open itself looks.
bool desktopHasHandler(const QUrl& url) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (url.isLocalFile() || QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return true;  // Qt's own route, which reports failure itself
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!mime.isEmpty()) {
        QProcess query;
        query.start(mime, {QStringLiteral("query"), QStringLiteral("default"),
                           QStringLiteral("x-scheme-handler/") + url.scheme()});
        if (query.waitForFinished(3000) && !query.readAllStandardOutput().trimmed().isEmpty())
            return true;
    }
    if (!qEnvironmentVariableIsEmpty("BROWSER"))
        return true;
    for (const char* browser :
         {"x-www-browser", "firefox", "firefox-esr", "iceweasel", "seamonkey", "mozilla",
          "epiphany", "konqueror", "chromium", "chromium-browser", "google-chrome", "www-browser",
          "links2", "elinks", "links", "lynx", "w3m"}) {
        if (!QStandardPaths::findExecutable(QString::fromLatin1(browser)).isEmpty())
            return true;
    }
    return false;
#else
    Q_UNUSED(url);
    return true;
#endif
}

}  // namespace

bool QtPlatform::openUrl(const QUrl& url) {
    return desktopHasHandler(url) && QDesktopServices::openUrl(url);
}

void QtPlatform::processEvents() {
    QApplication::processEvents();
}

QDateTime QtPlatform::now() const {
    return QDateTime::currentDateTime();
}

}  // namespace ui
