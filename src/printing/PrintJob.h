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

namespace printing {

// Makes the sink of one job for the certificate about to be printed.
using SinkFactory = std::function<std::unique_ptr<PrintSink>(const CertificateValues&)>;

// 打印: asks about calibration until the first print is confirmed, reads the page origin and
// printer options afresh and prints the certificate of the record the form shows.
void PrintCertificate(app::Context& context, QWidget& form, const SinkFactory& makeSink);

// The sink of a real print: the default printer, or a PDF file when there is none, proposed
// under a name from the record. Options not set keep their defaults.
SinkFactory printerSinkFactory(app::Context& context, PrinterSinkOptions options = {});

}  // namespace printing
