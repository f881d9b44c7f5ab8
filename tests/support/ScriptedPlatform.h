#pragma once

#include "ui/Platform.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <deque>
#include <functional>

class QDialog;

namespace test {

// One message box the program showed.
struct ShownBox {
    QString text;
    QString title;  // as shown: the program's caption when none was given
    int flags = 0;
    QString icon;     // "error", "information", "question" or ""
    QString buttons;  // "ok" or "yesno"
    ui::Answer answer = ui::Answer::Ok;
};

// Answers every modal interaction from a script and records what was shown. A message box or
// dialog that no script answers fails the running test.
class ScriptedPlatform : public ui::Platform {
public:
    ScriptedPlatform();

    // Queues the answer to the next message box.
    void answer(ui::Answer answer) { m_answers.push_back(answer); }
    // Queues the answer to the next file dialog (empty: cancelled), chosen under the filter
    // `filter` (from 0; -1: the one the dialog proposed).
    void answerFile(const QString& path, int filter = -1) { m_files.push_back({path, filter}); }
    void answerFont(std::optional<QFont> font) { m_fonts.push_back(std::move(font)); }
    // Queues what happens when the next window is run modally; the function gets the window
    // and answers the result code. Without one, runModal fails the test.
    void onModal(std::function<int(QDialog&)> run) { m_modals.push_back(std::move(run)); }
    // Queues what happens when the next preview is shown; the function gets the printer, the
    // page count and the page painter. Without one, previewPages fails the test.
    void onPreviewPages(std::function<void(QPrinter&, int, const ui::PagePainter&)> run) {
        m_previews.push_back(std::move(run));
    }
    void answerPrintDialog(bool accept) { m_printDialogs.push_back(accept); }

    void setNow(const QDateTime& now) { m_now = now; }

    const QList<ShownBox>& boxes() const { return m_boxes; }
    QList<ShownBox> takeBoxes();
    QList<ui::FileDialogRequest> fileDialogs;  // every file dialog asked for
    QList<QString> fontDialogTitles;
    QList<QFont> fontDialogInitial;
    QList<QUrl> openedUrls;
    // What openUrl answers: false as on a machine without a browser or mail program.
    bool urlsOpen = true;
    int processEventsCalls = 0;
    // True when every queued answer has been used.
    bool scriptDone() const;

    ui::Answer messageBox(const QString& text, int flags, const QString& title = {}) override;
    QString fileDialog(const ui::FileDialogRequest& request) override;
    std::optional<QFont> fontDialog(const QString& title, const QFont& initial) override;
    int runModal(QDialog& window) override;
    void previewPages(QPrinter& printer, int pageCount, const ui::PagePainter& paintPage) override;
    bool printDialog(QPrinter& printer) override;
    bool openUrl(const QUrl& url) override;
    void processEvents() override;
    QDateTime now() const override { return m_now; }

private:
    std::deque<ui::Answer> m_answers;
    std::deque<std::pair<QString, int>> m_files;
    std::deque<std::optional<QFont>> m_fonts;
    std::deque<std::function<int(QDialog&)>> m_modals;
    std::deque<std::function<void(QPrinter&, int, const ui::PagePainter&)>> m_previews;
    std::deque<bool> m_printDialogs;
    QList<ShownBox> m_boxes;
    QDateTime m_now;
};

}  // namespace test
