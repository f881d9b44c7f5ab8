#pragma once

#include "printing/core/PrintSink.h"

#include <functional>
#include <memory>

#include <QPainter>

class QPageLayout;
class QPainter;
class QPdfWriter;
class QPrinter;
class QSaveFile;

namespace ui {
class Platform;
}

namespace printing {

class PainterSink;

struct PrinterSinkOptions {
    // Whether the system has a printer; unset asks the print system.
    std::function<bool()> printerInstalled;
    // When set, the job is written to this PDF file instead of a printer.
    QString pdfPath;
    // The name the save dialog proposes when there is no printer.
    QString proposedPdfName;
};

// The name a saved certificate is proposed under: 出生医学证明-<出生编号>-<新生儿姓名>.pdf, with
// characters no file name may hold replaced and empty parts left out.
QString proposedPdfName(const QString& birthNumber, const QString& childName);
// The page of a job: the chosen paper (a named size where there is one, so the printer is
// asked for it by name), its orientation, no margins.
QPageLayout pageLayoutOf(const JobStart& start);
// Where the save dialog opens: the user's documents folder, or home when there is none.
QString pdfFolder();

// Prints through QPrinter on the default printer, or writes a PDF file. Without any printer
// installed it says so and offers to save the certificate as a PDF file instead.
class PrinterSink : public PrintSink {
public:
    explicit PrinterSink(ui::Platform& platform, PrinterSinkOptions options = {});
    ~PrinterSink() override;

    void setTitle(const QString& title) override { m_title = title; }
    bool start(const JobStart& start) override;
    void setMode(int) override {}
    void setTextSize(int points) override;
    void write(int x, int y, const QStringList& values) override;
    bool end() override;
    // The PDF file the last job went to; empty when it went to a printer.
    QString pdfPath() const { return m_pdfPath; }
    QRectF printableArea(const JobStart& start) const override;
    // The painter of the started job, in PainterSink units (1/7200 inch from the paper's
    // corner), for sheets that draw more than text; null outside a job.
    QPainter* painter() const {
        return m_painter && m_painter->isActive() ? m_painter.get() : nullptr;
    }

private:
    bool startPdf(const QString& path, const JobStart& start);
    bool startPrinter(const JobStart& start);
    bool beginPainting(double dotsPerInch);
    void reset();

    ui::Platform& m_platform;
    PrinterSinkOptions m_options;
    QString m_title;
    QString m_pdfPath;
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<QPdfWriter> m_pdf;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<PainterSink> m_target;
    bool m_confirmSaved = false;
};

}  // namespace printing
