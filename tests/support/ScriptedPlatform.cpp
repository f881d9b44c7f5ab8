/*
 * Plays the user's part: a dialog the program asks for takes the entry at the front of the queue
 * for its kind. The six queues are independent, so order is kept within one kind of dialog but not
 * checked between kinds. When a queue is empty, the method reports a failure through QTest::qFail
 * and goes on to a fallback such as No, an empty path or Rejected. URLs and event processing need
 * no script and are just recorded.
 */
#include "support/ScriptedPlatform.h"

#include <QCoreApplication>
#include <QDialog>
#include <QTest>

namespace test {

// The clock stands still at this moment until setNow() moves it, so dates in the program's output
// repeat from run to run.
ScriptedPlatform::ScriptedPlatform() : m_now(QDate(2003, 12, 13), QTime(9, 5, 7)) {}

// The swap empties the log, so the next call returns only boxes shown since this one.
QList<ShownBox> ScriptedPlatform::takeBoxes() {
    QList<ShownBox> out;
    out.swap(m_boxes);
    return out;
}

// Looks at the queues alone, not at recorded boxes; a leftover entry means that an expected dialog
// never came up.
bool ScriptedPlatform::scriptDone() const {
    return m_answers.empty() && m_files.empty() && m_fonts.empty() && m_modals.empty() &&
           m_previews.empty() && m_printDialogs.empty();
}

ui::Answer ScriptedPlatform::messageBox(const QString& text, int flags, const QString& title) {
    ShownBox box;
    box.text = text;
    box.title = title.isEmpty() ? ui::programCaption() : title;
    box.flags = flags;
    // The first flag that matches in this order names the icon.
    box.icon = (flags & ui::MbIconError)         ? QStringLiteral("error")
               : (flags & ui::MbIconInformation) ? QStringLiteral("information")
               : (flags & ui::MbIconQuestion)    ? QStringLiteral("question")
                                                 : QString();
    box.buttons = (flags & ui::MbYesNo) ? QStringLiteral("yesno") : QStringLiteral("ok");
    if (m_answers.empty()) {
        QTest::qFail(qPrintable(QStringLiteral("unanswered message box: ") + text), __FILE__,
                     __LINE__);
        box.answer = (flags & ui::MbYesNo) ? ui::Answer::No : ui::Answer::Ok;
    } else {
        box.answer = m_answers.front();
        m_answers.pop_front();
    }
    // Logged once the answer is settled, so the entry carries it, even for an unanswered box.
    m_boxes << box;
    return box.answer;
}

QString ScriptedPlatform::fileDialog(const ui::FileDialogRequest& request) {
    fileDialogs << request;
    if (m_files.empty()) {
        QTest::qFail("unanswered file dialog", __FILE__, __LINE__);
        return {};
    }
    const auto [path, filter] = m_files.front();
    m_files.pop_front();
    // With filterIndex 2 proposed, a queued -1 reports 2 and a queued 0 reports 0; a scripted
    // cancel writes the filter too.
    if (request.chosenFilter)
        *request.chosenFilter = filter >= 0 ? filter : request.filterIndex;
    return path;
}

std::optional<QFont> ScriptedPlatform::fontDialog(const QString& title, const QFont& initial) {
    fontDialogTitles << title;
    fontDialogInitial << initial;
    if (m_fonts.empty()) {
        QTest::qFail("unanswered font dialog", __FILE__, __LINE__);
        return std::nullopt;
    }
    // The entry may itself be nullopt, a scripted cancel: the caller sees the same as in the
    // fallback above, but the test does not fail.
    auto font = m_fonts.front();
    m_fonts.pop_front();
    return font;
}

int ScriptedPlatform::runModal(QDialog& window) {
    if (m_modals.empty()) {
        QTest::qFail(qPrintable(QStringLiteral("unscripted modal window: ") + window.objectName()),
                     __FILE__, __LINE__);
        return QDialog::Rejected;
    }
    // Taken off the queue before it runs, so a function that opens another modal window gets the
    // next entry and not itself again.
    auto run = std::move(m_modals.front());
    m_modals.pop_front();
    return run(window);
}

void ScriptedPlatform::previewPages(QPrinter& printer, int pageCount,
                                    const ui::PagePainter& paintPage) {
    if (m_previews.empty()) {
        QTest::qFail("unscripted print preview", __FILE__, __LINE__);
        return;
    }
    auto run = std::move(m_previews.front());
    m_previews.pop_front();
    run(printer, pageCount, paintPage);
}

bool ScriptedPlatform::printDialog(QPrinter&) {
    if (m_printDialogs.empty()) {
        QTest::qFail("unanswered print dialog", __FILE__, __LINE__);
        return false;
    }
    const bool accept = m_printDialogs.front();
    m_printDialogs.pop_front();
    return accept;
}

bool ScriptedPlatform::openUrl(const QUrl& url) {
    openedUrls << url;
    return urlsOpen;
}

void ScriptedPlatform::processEvents() {
    ++processEventsCalls;
    QCoreApplication::processEvents();
}

}  // namespace test
