/*
 * Turns one certificate job into a PDF and delivers it either to a file or to the print service.
 * start() settles the destination, opens a save file or a memory buffer, puts a PDF writer on it
 * and a painter on the writer; setTextSize() and write() then pass through to the painting target.
 * end() finishes the PDF and commits the file or submits the buffer. Those objects are members
 * shared by these steps, and reset() takes them down together after success, failure or an
 * abandoned job.
 */
#include "printing/PrinterSink.h"

#include "printing/PainterSink.h"
#include "printing/core/Paper.h"
#include "ui/Platform.h"

#include <QBuffer>
#include <QDir>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace printing {
namespace {

bool systemHasPrinter() {
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

// The printer the job goes to: the default one, else the first one there is.
QString chosenPrinter(const JobStart& start) {
    // value(0) yields an empty name when the list is empty, so callers have to expect an empty
    // result.
    const QString fallback = QPrinterInfo::availablePrinterNames().value(0);
    if (!start.defaultPrinter)
        return fallback;
    const QString name = QPrinterInfo::defaultPrinterName();
    return name.isEmpty() ? fallback : name;
}

void showError(ui::Platform& platform, const QString& text) {
    platform.messageBox(text, ui::MbIconError, QStringLiteral("错误！"));
}

}  // namespace

// Both parts are cleaned before they are joined: "A/1" with an empty name gives 出生医学证明-A_1.pdf,
// with no dangling hyphen.
QString proposedPdfName(const QString& birthNumber, const QString& childName) {
    QStringList parts{QStringLiteral("出生医学证明")};
    for (QString part : {birthNumber, childName}) {
        for (QChar& c : part) {
            if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
                c = QLatin1Char('_');
        }
        // Trimming comes after the replacement, so a part made of spaces is dropped, while a tab
        // has already become "_" and stays.
        part = part.trimmed();
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QLatin1Char('-')) + QStringLiteral(".pdf");
}

// The size is given upright and the orientation turns it: a 297 x 210 mm page becomes 210 x 297
// with Landscape. For A4, B4 and A3 the measured page decides just the orientation; a square page
// counts as portrait.
QPageLayout pageLayoutOf(const JobStart& start) {
    const QSizeF page = start.pageMm();
    const QSizeF portrait(std::min(page.width(), page.height()),
                          std::max(page.width(), page.height()));
    QPageSize size;
    if (start.paper == QLatin1String("A4"))
        size = QPageSize(QPageSize::A4);
    else if (start.paper == QLatin1String("B4"))
        size = QPageSize(QPageSize::B4);
    else if (start.paper == QLatin1String("A3"))
        size = QPageSize(QPageSize::A3);
    else
        size = QPageSize(portrait, QPageSize::Millimeter, start.paper, QPageSize::ExactMatch);
    return QPageLayout(
        size, page.width() > page.height() ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(), QPageLayout::Millimeter);
}

// Home is also used when a documents path is reported but that folder does not exist.
QString pdfFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

PrinterSink::PrinterSink(ui::Platform& platform, PrinterSinkOptions options)
    : m_platform(platform), m_options(std::move(options)) {
    // Filled in once here, because queueOf() and endPrinterJob() use the service without checking
    // it for null.
    if (!m_options.service)
        m_options.service = systemPrintService();
}

// A job that was started but never ended is dropped here; its uncommitted save file is discarded
// and the target stays untouched.
PrinterSink::~PrinterSink() {
    reset();
}

// Users go before what they use: the target refers to the painter, the painter to the writer, the
// writer to the file or buffer. m_pdfPath is deliberately not cleared, so pdfPath() still answers
// after end().
void PrinterSink::reset() {
    m_confirmSaved = false;
    // The painter goes first: it still writes into the device when it ends.
    if (m_painter && m_painter->isActive())
        m_painter->end();
    m_target.reset();
    m_painter.reset();
    m_pdf.reset();
    m_file.reset();
    m_buffer.reset();
    m_queue.clear();
    m_media.clear();
    m_copies = 1;
}

QueueState PrinterSink::queueOf(const JobStart& start, const QString& name, QString* media) const {
    QueueState state;
    // The hook can only rule printers out. When it says there is one, the service is still asked
    // about the queue.
    if (m_options.printerInstalled && !m_options.printerInstalled()) {
        state.kind = QueueState::NoPrinter;
        return state;
    }
    state = m_options.service->queueState(name);
    if (state.kind != QueueState::Ready)
        return state;
    // Paper the printer does not have would come out on some other paper, scaled or cut.
    const std::optional<QString> paper = m_options.service->paper(state.queue, start.paperMm);
    // No value means the printer lacks the paper and the job stops; an empty string means the
    // service cannot tell, and the job goes on under Qt's key for the page size, such as "A4".
    if (!paper) {
        state.kind = QueueState::NoPaper;
        state.reason = paperCaption(start.paper, start.pageMm(), start.orientation);
    } else if (media) {
        *media = paper->isEmpty() ? pageLayoutOf(start).pageSize().key() : *paper;
    }
    return state;
}

QString PrinterSink::defaultQueue(const JobStart& start) {
    // An empty name leaves the choice of the default queue to the service; otherwise the first
    // installed printer is named.
    return start.defaultPrinter ? QString() : chosenPrinter(start);
}

bool PrinterSink::ready(const JobStart& start) {
    // A job with a fixed PDF path never touches a queue, so no queue state can hold it up.
    if (!m_options.pdfPath.isEmpty())
        return true;
    // Without any printer the job offers a PDF file instead.
    const QueueState queue = queueOf(start, defaultQueue(start));
    if (queue.kind == QueueState::Ready || queue.kind == QueueState::NoPrinter)
        return true;
    showError(m_platform, queueProblem(queue));
    return false;
}

bool PrinterSink::start(const JobStart& start) {
    // Cleared before the destination is known, so a printer job reports no path. The reset() after
    // it drops any job still open.
    m_pdfPath.clear();
    reset();
    if (!m_options.pdfPath.isEmpty())
        return startPdf(m_options.pdfPath, start);
    QString media;
    const QueueState queue = queueOf(start, defaultQueue(start), &media);
    if (queue.kind == QueueState::Ready)
        return startPrinter(start, queue.queue, media);
    // A service that cannot be reached says nothing about printers: it is not "no printer".
    if (queue.kind != QueueState::NoPrinter) {
        showError(m_platform, queueProblem(queue));
        return false;
    }

    const auto answer = m_platform.messageBox(
        QStringLiteral("系统中没有安装打印机，无法打印！\r\n要把出生医学证明保存为PDF文件吗？"),
        ui::MbYesNo | ui::MbIconInformation, QStringLiteral("提示！"));
    if (answer != ui::Answer::Yes)
        return false;
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Save;
    request.title = QStringLiteral("保存为PDF文件");
    request.filter = QStringLiteral("PDF文件(*.pdf)|*.pdf");
    request.defaultSuffix = QStringLiteral("pdf");
    request.directory = pdfFolder();
    request.fileName = m_options.proposedPdfName;
    const QString path = m_platform.fileDialog(request);
    if (path.isEmpty())
        return false;
    // A file the user chose is confirmed once it is complete on disk.
    if (!startPdf(path, start))
        return false;
    // Set on this route alone: a file from the pdfPath option or from the print dialog is
    // completed without a message.
    m_confirmSaved = true;
    return true;
}

bool PrinterSink::startPdf(const QString& path, const JobStart& start) {
    // Stored first, since the error messages of later steps name this path.
    m_pdfPath = path;
    // Written beside the target and renamed at the end, so a failed job leaves no half file.
    m_file = std::make_unique<QSaveFile>(path);
    if (!m_file->open(QIODevice::WriteOnly)) {
        showError(m_platform, QStringLiteral("无法写入文件“%1”：%2")
                                  .arg(QDir::toNativeSeparators(path), m_file->errorString()));
        // The message above has to be built before this, as reset() destroys the file that holds
        // the error text.
        reset();
        return false;
    }
    return writePdf(*m_file, start);
}

bool PrinterSink::writePdf(QIODevice& device, const JobStart& start) {
    m_pdf = std::make_unique<QPdfWriter>(&device);
    m_pdf->setTitle(m_title);
    m_pdf->setCreator(ui::programCaption());
    // The resolution fixes the dots the page is divided into: 210 mm is about 2976 dots at 360 per
    // inch and 9921 at 1200. It is read back from the writer below, so the painting target scales
    // by the same figure.
    m_pdf->setResolution(start.kindCode == 10 ? 1200 : 360);
    m_pdf->setPageLayout(pageLayoutOf(start));
    return beginPainting(m_pdf->resolution());
}

// The QPrinter here just carries settings into the dialog and choices out of it; nothing is
// painted on it. The output file, copy count and printer name are read back, while the page still
// comes from the job.
bool PrinterSink::startPrinter(const JobStart& start, const QString& queue, const QString& media) {
    const QPageLayout layout = pageLayoutOf(start);
    m_queue = queue;
    m_media = media;
    if (start.showPrinterDialog) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(queue);
        printer.setDocName(m_title);
        printer.setFullPage(true);
        printer.setPageSize(layout.pageSize());
        printer.setPageOrientation(layout.orientation());
        if (!m_platform.printDialog(printer)) {
            reset();
            return false;
        }
        // 打印到文件 in the dialog: the same PDF, into the file chosen there.
        if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
            return startPdf(printer.outputFileName(), start);
        m_copies = std::max(1, printer.copyCount());
        // Another printer chosen in the dialog has not been checked yet, and may know the paper by
        // another name, so queueOf() runs again and replaces m_media.
        if (printer.printerName() != queue) {
            const QueueState chosen = queueOf(start, printer.printerName(), &m_media);
            if (chosen.kind != QueueState::Ready) {
                showError(m_platform, queueProblem(chosen));
                reset();
                return false;
            }
            m_queue = chosen.queue;
        }
    }
    // The job is the PDF the file path writes; the print service gets it whole at the end.
    m_buffer = std::make_unique<QBuffer>();
    // The buffer's presence is what tells end() that this is a printer job.
    m_buffer->open(QIODevice::WriteOnly);
    return writePdf(*m_buffer, start);
}

QRectF PrinterSink::printableArea(const JobStart& start) const {
    const QRectF page = PrintSink::printableArea(start);
    const bool installed =
        m_options.printerInstalled ? m_options.printerInstalled() : systemHasPrinter();
    if (!m_options.pdfPath.isEmpty() || !installed)
        return page;
    QPrinter printer;
    const QString name = chosenPrinter(start);
    if (!name.isEmpty())
        printer.setPrinterName(name);
    const QPageLayout layout = pageLayoutOf(start);
    printer.setPageSize(layout.pageSize());
    printer.setPageOrientation(layout.orientation());
    // The printer's own margins for this paper, as its driver reports them.
    QPageLayout used = printer.pageLayout();
    // Margins come in the layout's current units, so millimetres are set before they are read.
    used.setUnits(QPageLayout::Millimeter);
    // The area is in tenths of a millimetre: a 5 mm margin moves its edge inwards by 50.
    const QMarginsF m = used.minimumMargins() * 10;
    return page.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
}

bool PrinterSink::beginPainting(double dotsPerInch) {
    m_painter = std::make_unique<QPainter>();
    // On failure m_file tells which message fits, so reset() has to wait until it is shown.
    if (!m_painter->begin(m_pdf.get())) {
        showError(
            m_platform,
            m_file
                ? QStringLiteral("无法生成PDF文件“%1”！").arg(QDir::toNativeSeparators(m_pdfPath))
                : QStringLiteral("打印机无法开始打印，请检查打印机！"));
        reset();
        return false;
    }
    m_painter->setPen(Qt::black);
    m_target = std::make_unique<PainterSink>(*m_painter, dotsPerInch);
    return true;
}

// Without a started job there is no target, and the call does nothing; write() behaves the same.
void PrinterSink::setTextSize(int points) {
    if (m_target)
        m_target->setTextSize(points);
}

void PrinterSink::write(int x, int y, const QStringList& values) {
    if (m_target)
        m_target->write(x, y, values);
}

bool PrinterSink::end() {
    if (!m_painter)
        return false;
    if (m_buffer)
        return endPrinterJob();
    // Ending the painter writes the rest of the PDF, so it must come before the commit.
    const bool painted = m_painter->end();
    bool ok = painted;
    if (m_file) {
        if (ok) {
            // Only the commit puts the new content under the target name; if it fails, a file
            // already there keeps its old content.
            ok = m_file->commit();
        } else {
            m_file->cancelWriting();
        }
        if (!ok) {
            showError(m_platform, QStringLiteral("出生医学证明未能保存到“%1”！")
                                      .arg(QDir::toNativeSeparators(m_pdfPath)));
        } else if (m_confirmSaved) {
            m_platform.messageBox(QStringLiteral("出生医学证明已保存为PDF文件：\r\n%1")
                                      .arg(QDir::toNativeSeparators(m_pdfPath)),
                                  ui::MbIconInformation, QStringLiteral("提示！"));
        }
    }
    reset();
    return ok;
}

bool PrinterSink::endPrinterJob() {
    // A PDF that could not be finished is not submitted.
    if (!m_painter->end()) {
        showError(m_platform, QStringLiteral("打印未能完成，请检查打印机！"));
        reset();
        return false;
    }
    // The writer is released before the buffer is read, so nothing more can be added to the bytes.
    m_pdf.reset();
    JobRequest job;
    job.queue = m_queue;
    job.title = m_title;
    job.pdf = m_buffer->data();
    job.media = m_media;
    job.copies = m_copies;
    // The callback runs window events while the service follows the job, so the sink must stay
    // alive until print() returns.
    const JobOutcome outcome =
        m_options.service->print(job, [this] { m_platform.processEvents(); });
    const QString problem = jobProblem(m_queue, outcome);
    if (!problem.isEmpty())
        showError(m_platform, problem);
    reset();
    return outcome.kind == JobOutcome::Accepted;
}

}  // namespace printing
