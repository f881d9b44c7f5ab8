#pragma once

#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QDialog;
class QPainter;
class QPrinter;
class QRectF;

namespace ui {

// Windows message-box flags, as the program's texts use them.
enum MessageFlag : int {
    MbOk = 0x0,
    MbYesNo = 0x4,
    MbIconError = 0x10,
    MbIconQuestion = 0x20,
    MbIconInformation = 0x40,
    MbDefaultButton2 = 0x100,
};

// Buttons a message box answers with (the Windows values).
enum class Answer : int { Ok = 1, Yes = 6, No = 7 };

enum class FileDialogKind { Open, Save };

// Paints page index (from 0) onto the painter, filling the paper rectangle (painter
// coordinates, the whole sheet).
using PagePainter = std::function<void(QPainter& painter, int page, const QRectF& paper)>;

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    QString title;
    QString filter;         // Windows form: "描述(*.ext)|*.ext"
    QString defaultSuffix;  // without the dot; empty for none
    QString directory;
    QString fileName;             // proposed name inside directory (save dialogs); empty for none
    int filterIndex = 0;          // the filter proposed, from 0
    int* chosenFilter = nullptr;  // when set, told the filter of the chosen file
};

// The one seam through which the program meets the user modally and reads the clock.
// The Qt implementation shows real dialogs; tests use a scripted one.
class Platform {
public:
    virtual ~Platform() = default;

    // Shows a message box; without a title the box carries the program's caption.
    virtual Answer messageBox(const QString& text, int flags, const QString& title = {}) = 0;
    // The chosen file, or empty when cancelled.
    virtual QString fileDialog(const FileDialogRequest& request) = 0;
    // The chosen font, or nothing when cancelled.
    virtual std::optional<QFont> fontDialog(const QString& title, const QFont& initial) = 0;
    // Runs the window modally until it is closed and answers its result code.
    virtual int runModal(QDialog& window) = 0;
    // Shows a print preview of pageCount pages on the printer's paper, from which the user
    // prints. Pages are painted only when shown or printed, so a long document opens at once.
    virtual void previewPages(QPrinter& printer, int pageCount, const PagePainter& paintPage) = 0;
    // The printer dialog; false when cancelled.
    virtual bool printDialog(QPrinter& printer) = 0;
    virtual bool openUrl(const QUrl& url) = 0;
    // Lets pending window events run during a long loop.
    virtual void processEvents() = 0;
    virtual QDateTime now() const = 0;
    QDate today() const { return now().date(); }
};

// The program's caption.
QString programCaption();
// The width a window needs for the window manager to show its whole caption.
int titleBarWidth(const QString& title, const QFont& font);
// Converts the Windows filter form "描述(*.a)|*.a" into Qt's "描述(*.a)".
QString qtFileFilter(const QString& windowsFilter);

}  // namespace ui
