#pragma once

#include "printing/PrintService.h"
#include "printing/core/PrintSink.h"

#include <functional>
#include <memory>

#include <QPainter>

class QBuffer;
class QIODevice;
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
    // Whether the system has a printer; unset asks the print service.
    std::function<bool()> printerInstalled;
    // The print service jobs go to; unset is the system's.
    std::shared_ptr<PrintService> service;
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

// Prints on the default printer, or writes a PDF file. Without any printer installed it says so
// and offers to save the certificate as a PDF file instead. A printed job is the same PDF the
// file path writes, handed to the print service, which is asked before the job whether the
// queue takes it and followed after it until it has the job or refuses it: a refusal is told
// and the job reports failure.
class PrinterSink : public PrintSink {
public:
    explicit PrinterSink(ui::Platform& platform, PrinterSinkOptions options = {});
    ~PrinterSink() override;

    void setTitle(const QString& title) override { m_title = title; }
    bool ready(const JobStart& start) override;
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
    // The named queue (empty: the default) and whether it can take this job's paper, whose
    // name for the service goes to media.
    QueueState queueOf(const JobStart& start, const QString& name, QString* media = nullptr) const;
    static QString defaultQueue(const JobStart& start);
    bool startPdf(const QString& path, const JobStart& start);
    bool startPrinter(const JobStart& start, const QString& queue, const QString& media);
    bool writePdf(QIODevice& device, const JobStart& start);
    bool endPrinterJob();
    bool beginPainting(double dotsPerInch);
    void reset();

    ui::Platform& m_platform;
    PrinterSinkOptions m_options;
    QString m_title;
    QString m_pdfPath;
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<QBuffer> m_buffer;  // the PDF of a printer job
    QString m_queue;
    QString m_media;
    int m_copies = 1;
    std::unique_ptr<QPdfWriter> m_pdf;
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<PainterSink> m_target;
    bool m_confirmSaved = false;
};

}  // namespace printing
