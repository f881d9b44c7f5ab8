#pragma once

#include "printing/PrinterSink.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace app {
class Context;
}

namespace printing {

// Edits the print settings: the page origin, the orientation and the printer kind. The
// print-settings file is current while the window is open; closing it makes the file that
// was current before current again.
class PrintPositionWindow : public QDialog {
    Q_OBJECT
public:
    explicit PrintPositionWindow(app::Context& context, QWidget* parent = nullptr);
    ~PrintPositionWindow() override;

    void done(int result) override;

    // 修　改: saves all four settings.
    void saveSettings();
    // 还原默认: puts the origin back to 220 / 240.
    void restoreDefaultOrigin();
    // 打印测试页: the calibration sheet at the origin, paper and printer options on screen.
    void printTestSheet();
    // Where the test sheet goes (tests write it to a PDF file).
    void setTestSheetOptions(PrinterSinkOptions options) { m_sheetOptions = std::move(options); }

private:
    void restoreCurrentFile();
    // The paper list's captions follow the orientation and the custom size.
    void refreshPapers();

    app::Context& m_context;
    QString m_previousFile;
    bool m_fileRestored = false;
    QLineEdit* m_x = nullptr;
    QLineEdit* m_y = nullptr;
    QRadioButton* m_landscape = nullptr;
    QRadioButton* m_portrait = nullptr;
    QRadioButton* m_dotMatrix = nullptr;
    QRadioButton* m_inkjet = nullptr;
    QComboBox* m_paper = nullptr;
    QLineEdit* m_paperWidth = nullptr;
    QLineEdit* m_paperHeight = nullptr;
    PrinterSinkOptions m_sheetOptions;
};

// Runs the window modally through the platform.
void openPrintPositionWindow(app::Context& context, QWidget* parent);

}  // namespace printing
