#include "printing/PrintJob.h"

#include "app/Audit.h"
#include "app/Context.h"
#include "printing/CertificateSource.h"
#include "printing/PrintPositionWindow.h"
#include "printing/PrinterSink.h"
#include "printing/core/CertificateLayout.h"
#include "printing/core/PrintSettingsFile.h"
#include "store/core/RecordStore.h"
#include "ui/Platform.h"

#include <QWidget>

namespace printing {
namespace {

// Keeps the file the form works on current when the job is done, however it ends.
class KeepCurrentFile {
public:
    explicit KeepCurrentFile(store::RecordStore& store)
        : m_store(store), m_alias(store.currentAlias()) {}
    ~KeepCurrentFile() { restore(); }
    void restore() {
        const bool back = !m_alias.isEmpty() && m_alias.toLower() != kPrintSettingsAlias;
        m_store.select(back ? m_alias : QStringLiteral("sj"));
    }
    KeepCurrentFile(const KeepCurrentFile&) = delete;
    KeepCurrentFile& operator=(const KeepCurrentFile&) = delete;

private:
    store::RecordStore& m_store;
    QString m_alias;
};

}  // namespace

void PrintCertificate(app::Context& context, QWidget& form, const SinkFactory& makeSink) {
    store::RecordStore& store = context.store;
    KeepCurrentFile keep(store);

    if (!selectPrintSettings(store)) {
        context.platform.messageBox(QStringLiteral("无法读取打印设置：") + store.lastError(),
                                    ui::MbIconError, QStringLiteral("错误！"));
        return;
    }
    if (readPrintSettings(store).firstPrintDone == 0) {
        const auto answer = context.platform.messageBox(
            QStringLiteral("首次打印为避免打印出废证，请先用普通纸试好打印的准确位置，如有偏移请在"
                           "\r\n系统设置里调整好！要调整吗？如果已调整请按否！"),
            ui::MbYesNo | ui::MbIconInformation, QStringLiteral("提示！"));
        if (answer == ui::Answer::Yes) {
            openPrintPositionWindow(context, &form);
            return;
        }
        selectPrintSettings(store);
        writePrintSettings(store, {{QStringLiteral("dyxz"), 1}});
    }

    selectPrintSettings(store);
    const PrintSettingsRecord stored = readPrintSettings(store);
    const auto x = parseOrigin(stored.x);
    const auto y = parseOrigin(stored.y);
    if (!x || !y) {
        context.platform.messageBox(QStringLiteral("打印位置设置有误，请在定位设置里重新设置！"),
                                    ui::MbIconInformation, QStringLiteral("提示！"));
        return;
    }
    PrintSettings settings;
    settings.x = *x;
    settings.y = *y;
    settings.orientation = stored.orientation;
    settings.printerKind = stored.printerKind;

    // The certificate is read from the file the form works on.
    keep.restore();
    const CertificateValues values = certificateValues(store, form);
    const std::unique_ptr<PrintSink> sink = makeSink(values);
    if (!printCertificateJob(*sink, values, settings))
        return;
    // What went out on paper or into a file is logged against the record the form shows.
    const auto* printer = dynamic_cast<const PrinterSink*>(sink.get());
    const QString pdf = printer ? printer->pdfPath() : QString();
    QString details = QStringLiteral("补发：%1；打印原点：%2,%3")
                          .arg(values.reissue ? QStringLiteral("是") : QStringLiteral("否"))
                          .arg(settings.x)
                          .arg(settings.y);
    if (!pdf.isEmpty())
        details += QStringLiteral("；文件：") + pdf;
    if (!app::logRecordAction(context, pdf.isEmpty() ? app::action::print : app::action::savePdf,
                              details)) {
        context.platform.messageBox(
            QStringLiteral("已打印，但操作日志未能记录：") + store.lastError(), ui::MbIconError,
            QStringLiteral("错误！"));
    }
}

SinkFactory printerSinkFactory(app::Context& context, PrinterSinkOptions options) {
    return [&context, options](const CertificateValues& values) -> std::unique_ptr<PrintSink> {
        PrinterSinkOptions job = options;
        job.proposedPdfName = proposedPdfName(values.birthNumber, values.childName);
        return std::make_unique<PrinterSink>(context.platform, job);
    };
}

}  // namespace printing
