/*
 * Carries out Platform's calls with blocking Qt dialogs, desktop services and the system clock.
 */
#pragma once

#include "ui/Platform.h"

namespace ui {

// Real dialogs and the system clock.
class QtPlatform : public Platform {
public:
    // Without MbYesNo the answer is Ok, however the box was closed.
    Answer messageBox(const QString& text, int flags, const QString& title = {}) override;
    // Empty when cancelled, and chosenFilter is then left unwritten.
    QString fileDialog(const FileDialogRequest& request) override;
    std::optional<QFont> fontDialog(const QString& title, const QFont& initial) override;
    int runModal(QDialog& window) override;
    void previewPages(QPrinter& printer, int pageCount, const PagePainter& paintPage) override;
    bool printDialog(QPrinter& printer) override;
    // False, with nothing launched, when no handler for the link is found.
    bool openUrl(const QUrl& url) override;
    void processEvents() override;
    QDateTime now() const override;
};

}  // namespace ui
