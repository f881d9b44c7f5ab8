#pragma once

#include "printing/PrinterSink.h"
#include "printing/core/CertificateLayout.h"
#include "printing/core/PrintSink.h"

#include <functional>
#include <memory>

class QWidget;

namespace app {
class Context;
}
namespace ui {
class Platform;
}

namespace printing {

// Makes the sink of one job for the certificate about to be printed.
using SinkFactory = std::function<std::unique_ptr<PrintSink>(const CertificateValues&)>;

// 打印: asks about calibration until the first print is confirmed (a print that fails or is not
// made confirms nothing), reads the page origin and
// printer options afresh and prints the certificate of the record the form shows.
void PrintCertificate(app::Context& context, QWidget& form, const SinkFactory& makeSink);

// 预览: the certificate of the record the form shows, as it will print at the stored origin,
// from which the user moves the origin, saves it or prints.
void PreviewCertificate(app::Context& context, QWidget& form, const SinkFactory& makeSink);
// Prints the certificate with these settings after the fit check; true when the job went out.
bool printAt(app::Context& context, const CertificateValues& values, const PrintSettings& settings,
             const SinkFactory& makeSink);

// Before a job: every write of the certificate at the settings' origin and text sizes must lie
// inside the printable area of the sink's paper. When some do not, says which and by how much
// and asks whether to print anyway; false when the answer is No (nothing is printed then).
bool confirmFit(ui::Platform& platform, const PrintSink& sink, const CertificateValues& values,
                const PrintSettings& settings);

// The sink of a real print: the default printer, or a PDF file when there is none, proposed
// under a name from the record. Options not set keep their defaults.
SinkFactory printerSinkFactory(app::Context& context, PrinterSinkOptions options = {});

}  // namespace printing
