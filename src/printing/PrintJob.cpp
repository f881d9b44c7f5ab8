/*
 * Takes the certificate of the record on the form to paper or a PDF file, directly or by way of a
 * preview. Both ways read the print settings first and then make the form's file current again
 * before reading the certificate, because the store has one current file for all its users. The
 * shared last step makes a sink for the values, checks that it is ready, tests the fit with a dry
 * run, prints and logs. A sink that isn't ready, a No to the fit question or a failed print ends
 * the job.
 */
#include "printing/PrintJob.h"

#include "app/Audit.h"
#include "app/Context.h"
#include "printing/CertificatePreview.h"
#include "printing/CertificateSource.h"
#include "printing/PainterSink.h"
#include "printing/PrintPositionWindow.h"
#include "printing/PrinterSink.h"
#include "printing/core/CertificateLayout.h"
#include "printing/core/Paper.h"
#include "printing/core/PrintSettingsFile.h"
#include "printing/core/RecordingSink.h"
#include "store/core/RecordStore.h"
#include "ui/Platform.h"

#include <QWidget>

#include <optional>

namespace printing {
namespace {

// The print settings as a job uses them; nothing (after saying so) when the origin is unusable.
std::optional<PrintSettings> readSettings(app::Context& context) {
    selectPrintSettings(context.store);
    const PrintSettingsRecord stored = readPrintSettings(context.store);
    const auto x = parseOrigin(stored.x);
    const auto y = parseOrigin(stored.y);
    if (!x || !y) {
        context.platform.messageBox(QStringLiteral("打印位置设置有误，请在定位设置里重新设置！"),
                                    ui::MbIconInformation, QStringLiteral("提示！"));
        return std::nullopt;
    }
    PrintSettings settings;
    settings.x = *x;
    settings.y = *y;
    settings.orientation = stored.orientation;
    settings.printerKind = stored.printerKind;
    // The fallback name is set before the page size is worked out, since the size depends on it.
    settings.paper = stored.paper.isEmpty() ? QStringLiteral("A4") : stored.paper;
    settings.paperMm =
        pageSizeMm(settings.paper, stored.paperWidth, stored.paperHeight, stored.orientation);
    return settings;
}

JobStart jobStartOf(const PrintSettings& settings) {
    JobStart start;
    start.kindCode = printerKindCode(settings.printerKind);
    start.orientation = settings.orientation;
    start.paper = settings.paper;
    start.paperMm = settings.paperMm;
    return start;
}

}  // namespace

void PrintCertificate(app::Context& context, QWidget& form, const SinkFactory& makeSink) {
    store::RecordStore& store = context.store;
    // The file to return to is worked out before the settings file is selected; later the store's
    // current file would no longer be the form's.
    store::KeepCurrentFile keep(store, fileToReturnTo(store));

    if (!selectPrintSettings(store)) {
        context.platform.messageBox(QStringLiteral("无法读取打印设置：") + store.lastError(),
                                    ui::MbIconError, QStringLiteral("错误！"));
        return;
    }
    bool confirmCalibration = false;
    if (readPrintSettings(store).firstPrintDone == 0) {
        const auto answer = context.platform.messageBox(
            QStringLiteral("首次打印为避免打印出废证，请先用普通纸试好打印的准确位置，如有偏移请在"
                           "\r\n系统设置里调整好！要调整吗？如果已调整请按否！"),
            ui::MbYesNo | ui::MbIconInformation, QStringLiteral("提示！"));
        // Yes ends this print. The user adjusts the position in the window and then starts
        // printing again.
        if (answer == ui::Answer::Yes) {
            openPrintPositionWindow(context, &form);
            return;
        }
        // The calibration counts as confirmed once a certificate has really printed.
        confirmCalibration = true;
    }

    const auto settings = readSettings(context);
    if (!settings)
        return;
    // The certificate is read from the file the form works on.
    keep.restore();
    if (printAt(context, certificateValues(store, form), *settings, makeSink) &&
        confirmCalibration) {
        // The restore above left the form's file current, so the settings file is selected again
        // before the flag is written. A refused or failed print never gets here, and the question
        // comes back next time.
        selectPrintSettings(store);
        writePrintSettings(store, {{QStringLiteral("dyxz"), 1}});
    }
}

void PreviewCertificate(app::Context& context, QWidget& form, const SinkFactory& makeSink) {
    store::RecordStore& store = context.store;
    store::KeepCurrentFile keep(store, fileToReturnTo(store));
    if (!selectPrintSettings(store)) {
        context.platform.messageBox(QStringLiteral("无法读取打印设置：") + store.lastError(),
                                    ui::MbIconError, QStringLiteral("错误！"));
        return;
    }
    const auto settings = readSettings(context);
    if (!settings)
        return;
    // Must come before the values are read, because the current alias decides whether the form
    // shows a birth record or a query result.
    keep.restore();
    const CertificateValues values = certificateValues(store, form);
    // The callback prints with the settings the window hands it, so a moved origin takes effect
    // without being saved. It holds `makeSink` by reference, which works because the window lives
    // only inside this function.
    CertificatePreviewWindow window(
        context, values, *settings,
        [&context, &makeSink, values](const PrintSettings& shown) {
            printAt(context, values, shown, makeSink);
        },
        &form);
    context.platform.runModal(window);
}

bool printAt(app::Context& context, const CertificateValues& values, const PrintSettings& settings,
             const SinkFactory& makeSink) {
    const std::unique_ptr<PrintSink> sink = makeSink(values);
    // A job that cannot go out is told before anything is asked about it.
    if (!sink->ready(jobStartOf(settings)))
        return false;
    if (!confirmFit(context.platform, *sink, values, settings))
        return false;
    if (!printCertificateJob(*sink, values, settings))
        return false;
    // What went out on paper or into a file is logged against the record the form shows.
    const auto* printer = dynamic_cast<const PrinterSink*>(sink.get());
    // Any other kind of sink gives a null cast and so an empty path, and is logged as a print
    // rather than as a saved PDF.
    const QString pdf = printer ? printer->pdfPath() : QString();
    QString details = QStringLiteral("补发：%1；打印原点：%2,%3")
                          .arg(values.reissue ? QStringLiteral("是") : QStringLiteral("否"))
                          .arg(settings.x)
                          .arg(settings.y);
    if (!pdf.isEmpty())
        details += QStringLiteral("；文件：") + pdf;
    // A log that can't be written is reported but doesn't change the result: the certificate is
    // already out.
    if (!app::logRecordAction(context, pdf.isEmpty() ? app::action::print : app::action::savePdf,
                              details)) {
        context.platform.messageBox(
            QStringLiteral("已打印，但操作日志未能记录：") + context.store.lastError(),
            ui::MbIconError, QStringLiteral("错误！"));
    }
    return true;
}

bool confirmFit(ui::Platform& platform, const PrintSink& sink, const CertificateValues& values,
                const PrintSettings& settings) {
    RecordingSink dryRun;
    // Runs the same layout as the real job into a recorder, so the positions checked are those
    // that will be printed.
    printCertificateJob(dryRun, values, settings);
    const QList<Overflow> outside =
        writesOutside(dryRun.writes(), measureText, sink.printableArea(jobStartOf(settings)));
    if (outside.isEmpty())
        return true;
    const QString question =
        fitQuestion(outside, paperCaption(settings.paper, settings.paperMm, settings.orientation));
    return platform.messageBox(question, ui::MbYesNo | ui::MbIconQuestion,
                               QStringLiteral("询问！")) == ui::Answer::Yes;
}

SinkFactory printerSinkFactory(app::Context& context, PrinterSinkOptions options) {
    // The options are copied for each job, so the file name proposed for one certificate doesn't
    // carry over to the next. The context is held by reference and must outlive the factory.
    return [&context, options](const CertificateValues& values) -> std::unique_ptr<PrintSink> {
        PrinterSinkOptions job = options;
        job.proposedPdfName = proposedPdfName(values.birthNumber, values.childName);
        return std::make_unique<PrinterSink>(context.platform, job);
    };
}

}  // namespace printing
