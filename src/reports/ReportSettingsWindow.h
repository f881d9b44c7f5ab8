#pragma once

#include <QDialog>
#include <QFont>

class QLineEdit;

namespace app {
class Context;
}

namespace reports {

// Edits the report-settings record: title, unit, fonts, sizes and margins of the register.
// "bb" is the current file while the window is open; once it is closed, the file that was
// current before it ("sj", or the query results being browsed).
class ReportSettingsWindow : public QDialog {
    Q_OBJECT
public:
    explicit ReportSettingsWindow(app::Context& context, QWidget* parent = nullptr);
    ~ReportSettingsWindow() override;

    // The handlers of 设置字体 (one per group, 0 title, 1 unit, 2 table), 修　改 and 返　回.
    void chooseFont(int group);
    void save();
    void back();

    void done(int result) override;

    // A size picked in the font dialog, in the register's unit (character height, 0.1 mm).
    static int registerSize(const QFont& font);

private:
    void load();
    void restoreCurrentFile();

    app::Context& m_context;
    QString m_previousFile;
    QLineEdit* m_title;
    QLineEdit* m_unit;
    QLineEdit* m_faces[3];
    QLineEdit* m_sizes[3];
    QLineEdit* m_top;
    QLineEdit* m_bottom;
    QLineEdit* m_left;
    QLineEdit* m_right;
    // The font dialog's own current font: it opens on the last choice, not on the boxes.
    QFont m_dialogFont;
};

// Opens the window modally through the platform.
void openReportSettings(app::Context& context, QWidget* parent = nullptr);

}  // namespace reports
